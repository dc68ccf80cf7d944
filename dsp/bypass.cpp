#include "dsp/bypass.h"

#include <algorithm>

void BypassFader::allocate() {
    for (auto& ring : dryRing) ring.assign(static_cast<size_t>(kRingSize), 0.0f);
    size = kRingSize;
    mask = kRingSize - 1;
    writeIndex = 0;
    blockStart = 0;
}

void BypassFader::setRate(double fs) {
    const float tenMs = static_cast<float>(fs) * 0.01f;
    fadeStep = 1.0f / std::max(tenMs, 1.0f);
}

void BypassFader::reset(bool powerOn) {
    fadePosition = powerOn ? 1.0f : 0.0f;
    for (auto& ring : dryRing) std::fill(ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
}

void BypassFader::capture(const float* left, const float* right, int32_t n) {
    if (size == 0) return;
    blockStart = writeIndex;
    const float* inputs[2] = {left, right};
    for (int32_t c = 0; c < 2; ++c) {
        float* ring = dryRing[c].data();
        const float* in = inputs[c];
        for (int32_t i = 0; i < n; ++i) ring[(writeIndex + i) & mask] = in ? in[i] : 0.0f;
    }
    writeIndex = (writeIndex + n) & mask;
}

void BypassFader::apply(float* const* outputs, int32_t numOutputs, int32_t n, bool powerOn) {
    if (!outputs || size == 0) return;
    if (powerOn && fadePosition == 1.0f) return;
    const float target = powerOn ? 1.0f : 0.0f;
    const float step = target > fadePosition ? fadeStep : -fadeStep;
    const auto limit = [&](float p) { return step > 0.0f ? std::min(p, target) : std::max(p, target); };
    const int32_t base = blockStart - dryDelay;

    for (int32_t c = 0; c < std::min(numOutputs, int32_t{2}); ++c) {
        float* out = outputs[c];
        if (!out) continue;
        const float* ring = dryRing[c].data();
        if (fadePosition == target) {
            for (int32_t i = 0; i < n; ++i) out[i] = ring[(base + i) & mask];
            continue;
        }
        float p = fadePosition;
        for (int32_t i = 0; i < n; ++i) {
            p = limit(p + step);
            const float dry = ring[(base + i) & mask];
            out[i] = dry + (out[i] - dry) * p;
        }
    }
    if (fadePosition != target) fadePosition = limit(fadePosition + step * static_cast<float>(n));
}
