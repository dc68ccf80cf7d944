#pragma once
// The power switch: the block's input is kept in two rings (the dry signal survives
// in-place processing) and the output is crossfaded against it over 10 ms. The rings keep
// the input as it came, so that the power off passes it on bit for bit; the crossfade
// hears a faulty dry sample as silence, as the processed signal it mixes with does.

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
    // Silence is not copied in while it lasts: the frames just before writeIndex that hold
    // +0.0 in both rings without having been written (at most size), and whether the last
    // span was all +0.0, so the next one is looked at before it is written.
    int32_t unwrittenSilence = 0;
    bool lastSpanSilent = false;

    // The zero-filled rings, once, at construction of the owner; throws std::bad_alloc.
    void allocate();
    void setRate(double fs);
    void reset(bool powerOn);
    // Takes n input frames into the rings (a null channel records silence) and tells
    // whether the input is silent: every sample 0.0 or faulty. A span of +0.0 after
    // another is not written; the zeros go in only when sound follows. n <= size.
    bool capture(const float* left, const float* right, int32_t n);
    // Crossfades the outputs of the block last captured toward the dry signal or back.
    void apply(float* const* outputs, int32_t numOutputs, int32_t n, bool powerOn);

private:
    void writeUnwrittenSilence();
    // The dry sample at a ring position of one channel, 0 where silence was not written.
    float dryAt(int32_t channel, int32_t position) const;
};
