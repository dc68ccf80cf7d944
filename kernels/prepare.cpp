#include "strip/kavrel.h"

void Kavrel::prepare(int32_t, double) { reset(); }
