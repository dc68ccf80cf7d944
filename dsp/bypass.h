#pragma once
// The power switch: the block's input is kept in two rings (the dry signal survives
// in-place processing) and the output is crossfaded against it over 10 ms.

#include <cstdint>
#include <vector>

struct BypassFader {
    // Largest ring: blocks longer than the ring run as consecutive sub-blocks.
    static constexpr int32_t kMaxRingSize = 1 << 20;

    std::vector<float> dryRing[2];
    int32_t size = 0;  // S, a power of two; 0 until allocate
    int32_t mask = 0;
    int32_t writeIndex = 0;
    int32_t blockStart = 0;
    int32_t dryDelay = 0;
    float fadeStep = 1.0f / 441.0f;
    float fadePosition = 1.0f;  // 1 = processed, 0 = dry

    // Rings of the smallest power of two above max(maxBlockSize, 8192), zero-filled.
    // Out of memory leaves no rings (size 0): the fader then does nothing.
    void allocate(int32_t maxBlockSize);
    void setRate(double fs);
    void reset(bool powerOn);
    // Copies n input frames into the rings; a null channel records silence. n <= size.
    void capture(const float* left, const float* right, int32_t n);
    // Crossfades the outputs of the block last captured toward the dry signal or back.
    void apply(float* const* outputs, int32_t numOutputs, int32_t n, bool powerOn);
};
