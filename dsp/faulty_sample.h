#pragma once
// A faulty input sample: not a number, infinite, or beyond +-kFaultyLevel, more than 80 dB
// over full scale, which no audio source gives. The signal path takes each one as 0 where
// the input enters it, so every unit after it hears silence there and has no rule of its
// own for it.

#include <bit>
#include <cstdint>
#include <cstring>

inline constexpr float kFaultyLevel = 1.0e4f;

namespace faulty_detail {
// A float's magnitude, its bits without the sign, orders as a non-negative integer, NaN
// above infinity: one integer comparison tells audio from a fault, off the floating-point
// status flags and four lanes at a time in the vector unit.
inline constexpr int32_t kMagnitudeBits = 0x7fffffff;
inline constexpr int32_t kLevelBits = std::bit_cast<int32_t>(kFaultyLevel);
using FourLanes = int32_t __attribute__((vector_size(16)));
}  // namespace faulty_detail

inline bool isAudio(float x) {
    using namespace faulty_detail;
    return (std::bit_cast<int32_t>(x) & kMagnitudeBits) <= kLevelBits;
}

inline float audioOrSilence(float x) { return isAudio(x) ? x : 0.0f; }

// out[i] = audioOrSilence(in[i]) for n samples; in and out do not overlap.
inline void copyAudio(float* __restrict out, const float* __restrict in, int32_t n) {
    using namespace faulty_detail;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        FourLanes x;
        std::memcpy(&x, in + i, sizeof x);
        x &= (x & kMagnitudeBits) <= kLevelBits;  // a lane's comparison is all ones where it holds
        std::memcpy(out + i, &x, sizeof x);
    }
    for (; i < n; ++i) out[i] = audioOrSilence(in[i]);
}
