#pragma once
// Runs one block of a Kavrel directly, in place, as the host binding would hand it over.
#include <cstdint>

#include "strip/kavrel.h"

inline void processInPlace(Kavrel& strip, float* left, float* right, int32_t frames) {
    float* channels[2] = {left, right};
    ProcessBlock block;
    block.inputs = channels;
    block.outputs = channels;
    block.numInputs = 2;
    block.numOutputs = 2;
    block.numFrames = frames;
    strip.process(block);
}
