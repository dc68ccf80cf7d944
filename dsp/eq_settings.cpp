#include "strip/kavrel.h"

void Kavrel::pushEqSettings() {}
