#include "dsp/bypass.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "dsp/faulty_sample.h"

namespace {

// A sample that the path hears: it compares unequal to 0.0 and is not faulty.
bool isSound(float x) { return x != 0.0f && isAudio(x); }

// True when some sample is sound; the left sample of a frame first.
bool hasSound(const float* left, const float* right, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        if (left && isSound(left[i])) return true;
        if (right && isSound(right[i])) return true;
    }
    return false;
}

#if defined(__arm__) && defined(__ARM_NEON)
// The input into a ring 32 samples per load and store (sixteen doubleword registers each),
// where the C library's copy on 32-bit ARM moves eight bytes per two instructions.
void copySamples(float* to, const float* from, int32_t n) {
    const int32_t blocks = n / 32;
    if (blocks > 0) {
        const float* const end = from + 32 * blocks;
        asm volatile(
            "1:\n\t"
            "vldmia %[from]!, {d16-d31}\n\t"
            "vstmia %[to]!, {d16-d31}\n\t"
            "cmp %[from], %[end]\n\t"
            "bne 1b"
            : [to] "+r"(to), [from] "+r"(from)
            : [end] "r"(end)
            : "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25", "d26", "d27", "d28", "d29",
              "d30", "d31", "cc", "memory");
    }
    std::copy(from, from + n % 32, to);
}
#else
void copySamples(float* to, const float* from, int32_t n) { std::copy(from, from + n, to); }
#endif

// Four, eight and sixteen samples' bits at a time.
using FourWords = uint32_t __attribute__((vector_size(16)));
using EightWords = uint32_t __attribute__((vector_size(32)));
using SixteenWords = uint32_t __attribute__((vector_size(64)));

// The bits of n samples ORed, in one pass with no early exit: two vectors of samples per
// step into two accumulators, so consecutive ORs do not wait for each other.
template <class Words>
[[gnu::always_inline]] inline uint32_t bitsOredBy(const float* x, int32_t n) {
    constexpr int32_t kLanes = sizeof(Words) / sizeof(uint32_t);
    Words even = {};
    Words odd = {};
    int32_t i = 0;
    for (; i + 2 * kLanes <= n; i += 2 * kLanes) {
        Words a;
        Words b;
        std::memcpy(&a, x + i, sizeof a);
        std::memcpy(&b, x + i + kLanes, sizeof b);
        even |= a;
        odd |= b;
    }
    const Words both = even | odd;
    uint32_t bits = 0;
    for (int32_t lane = 0; lane < kLanes; ++lane) bits |= both[lane];
    for (; i < n; ++i) bits |= std::bit_cast<uint32_t>(x[i]);
    return bits;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// A sleeping block's main work: 128-bit vectors on any x86_64, 256 with AVX2, 512 with
// AVX-512, chosen at load time.
__attribute__((target("default"))) uint32_t bitsOred(const float* x, int32_t n) { return bitsOredBy<FourWords>(x, n); }
__attribute__((target("arch=x86-64-v3"))) uint32_t bitsOred(const float* x, int32_t n) {
    return bitsOredBy<EightWords>(x, n);
}
__attribute__((target("arch=x86-64-v4"))) uint32_t bitsOred(const float* x, int32_t n) {
    return bitsOredBy<SixteenWords>(x, n);
}
#else
// 128-bit vectors: SSE2 and NEON.
uint32_t bitsOred(const float* x, int32_t n) { return bitsOredBy<FourWords>(x, n); }
#endif

// True when every sample is +0.0: the bits of all of them ORed are 0.
bool allPositiveZero(const float* left, const float* right, int32_t n) {
    uint32_t bits = 0;
    for (const float* channel : {left, right})
        if (channel) bits |= bitsOred(channel, n);
    return bits == 0;
}

}  // namespace

void BypassFader::allocate() {
    for (auto& ring : dryRing) ring.assign(static_cast<size_t>(kRingSize), 0.0f);
    size = kRingSize;
    // ANDing with a power of two minus one wraps an index in both directions: -1 & 16383 is 16383.
    mask = kRingSize - 1;
    writeIndex = 0;
    blockStart = 0;
    unwrittenSilence = 0;
    lastSpanSilent = false;
}

void BypassFader::setRate(double fs) {
    const float tenMs = static_cast<float>(fs) * 0.01f;
    fadeStep = 1.0f / std::max(tenMs, 1.0f);
}

void BypassFader::reset(bool powerOn) {
    fadePosition = powerOn ? 1.0f : 0.0f;
    for (auto& ring : dryRing) std::fill(ring.begin(), ring.end(), 0.0f);
    writeIndex = 0;
    unwrittenSilence = 0;
    lastSpanSilent = false;
}

bool BypassFader::capture(const float* left, const float* right, int32_t n) {
    if (size == 0) return !hasSound(left, right, n);
    blockStart = writeIndex;
    const auto advance = [&] { writeIndex = (writeIndex + n) & mask; };
    if (lastSpanSilent && allPositiveZero(left, right, n)) {
        unwrittenSilence = std::min(size, unwrittenSilence + n);
        advance();
        return true;
    }
    writeUnwrittenSilence();
    const float* inputs[2] = {left, right};
    const int32_t first = std::min(n, size - writeIndex);  // frames before the ring wraps
    for (int32_t c = 0; c < 2; ++c) {
        float* ring = dryRing[c].data();
        const float* in = inputs[c];
        if (in) {
            copySamples(ring + writeIndex, in, first);
            copySamples(ring, in + first, n - first);
        } else {
            std::fill(ring + writeIndex, ring + writeIndex + first, 0.0f);
            std::fill(ring, ring + (n - first), 0.0f);
        }
    }
    advance();
    const bool silent = !hasSound(left, right, n);
    lastSpanSilent = silent && allPositiveZero(left, right, n);
    return silent;
}

void BypassFader::writeUnwrittenSilence() {
    const int32_t start = (writeIndex - unwrittenSilence) & mask;
    const int32_t first = std::min(unwrittenSilence, size - start);
    for (auto& ring : dryRing) {
        std::fill(ring.begin() + start, ring.begin() + start + first, 0.0f);
        std::fill(ring.begin(), ring.begin() + (unwrittenSilence - first), 0.0f);
    }
    unwrittenSilence = 0;
}

float BypassFader::dryAt(int32_t channel, int32_t position) const {
    // The masked difference is the frame's age, 0 for the newest. With writeIndex 1024 and 512
    // unwritten frames, position 600 has age 423 and reads as 0, while position 511 has age 512
    // and comes from the ring.
    const bool unwritten = ((writeIndex - 1 - position) & mask) < unwrittenSilence;
    return unwritten ? 0.0f : dryRing[channel][static_cast<size_t>(position & mask)];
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
        if (fadePosition == target) {
            for (int32_t i = 0; i < n; ++i) out[i] = dryAt(c, base + i);
            continue;
        }
        float p = fadePosition;
        for (int32_t i = 0; i < n; ++i) {
            p = limit(p + step);
            const float dry = audioOrSilence(dryAt(c, base + i));
            out[i] = dry + (out[i] - dry) * p;
        }
    }
    if (fadePosition != target) fadePosition = limit(fadePosition + step * static_cast<float>(n));
}
