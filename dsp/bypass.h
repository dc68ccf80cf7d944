#pragma once
// The power switch: the block's input is kept in two rings (the dry signal survives
// in-place processing) and the output is crossfaded against it over 10 ms.

#include <cstdint>
#include <vector>

struct BypassFader {
    // Frames of each ring, a power of two, fixed so that no later call allocates:
    // blocks longer than the ring run as consecutive sub-blocks.
    static constexpr int32_t kRingSize = 1 << 14;

    std::vector<float> dryRing[2];
    int32_t size = 0;  // kRingSize once allocated
    int32_t mask = 0;
    int32_t writeIndex = 0;
    int32_t blockStart = 0;
    int32_t dryDelay = 0;
    float fadeStep = 1.0f / 441.0f;
    float fadePosition = 1.0f;  // 1 = processed, 0 = dry

    // The zero-filled rings, once, at construction of the owner; throws std::bad_alloc.
    void allocate();
    void setRate(double fs);
    void reset(bool powerOn);
    // Copies n input frames into the rings; a null channel records silence. n <= size.
    void capture(const float* left, const float* right, int32_t n);
    // Crossfades the outputs of the block last captured toward the dry signal or back.
    void apply(float* const* outputs, int32_t numOutputs, int32_t n, bool powerOn);
};
