#include "strip/kavrel.h"

#include <cstring>

void Kavrel::reset() {}

// Until the signal path lands: a straight wire.
void Kavrel::process(const ProcessBlock& block) {
    if (block.numInputs < 2 || block.numOutputs < 2 || !block.inputs || !block.outputs) return;
    for (int c = 0; c < 2; ++c) {
        if (!block.inputs[c] || !block.outputs[c] || block.inputs[c] == block.outputs[c]) continue;
        std::memmove(block.outputs[c], block.inputs[c], sizeof(float) * static_cast<size_t>(block.numFrames));
    }
}
