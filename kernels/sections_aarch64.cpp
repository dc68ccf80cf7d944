// The section loops of 64-bit ARM (ARMv8-A): Advanced SIMD holds two doubles per register
// and has a fused multiply-add on them, so both channels of a section share one register,
// lane c computing exactly what the portable loop computes for channel c:
//   y = b0 x + s1           vfmaq_f64 (fused, as std::fma(b0, x, s1))
//   s1 = s2 + (b1 x - a1 y)  -(a1 y) as (-a1) y (the same rounding, sign included), then
//                           vfmaq_f64 (fused, as std::fma(b1, x, -(a1 y))), then the add
//   s2 = b2 x - a2 y        the same with a2 and b2
// -ffp-contract=off keeps the compiler from fusing anything else. One channel takes the
// portable loop, where std::fma is one fmadd.
#include "kernels/sections_portable.h"

#if defined(__aarch64__) && defined(__ARM_NEON)

#include <arm_neon.h>

namespace {

using namespace sections;

// A group of N sections in registers: the coefficients packed two to a register, per
// section b0, b1, b2, -a1, -a2 (coefficient j of section k is lane (5k + j) % 2 of
// register (5k + j) / 2, taken by the by-element forms of the multiply and the fused
// multiply-add), and both channels' states. Packed, six sections take 15 registers for
// the coefficients and 12 for the states, so a whole stage fits the 32 registers.
template <int32_t N>
struct PairGroup {
    static constexpr int32_t coefficients = 5 * N;
    float64x2_t c[(coefficients + 1) / 2];
    float64x2_t s1[N], s2[N];

    KAVREL_INLINE PairGroup(const BiquadSection* sections) {
        double packed[2 * ((coefficients + 1) / 2)] = {};
#pragma GCC unroll 6
        for (int32_t k = 0; k < N; ++k) {
            const BiquadSection& q = sections[k];
            packed[5 * k + 0] = q.b0;
            packed[5 * k + 1] = q.b1;
            packed[5 * k + 2] = q.b2;
            packed[5 * k + 3] = -q.a1;
            packed[5 * k + 4] = -q.a2;
            s1[k] = vld1q_f64(q.s1);
            s2[k] = vld1q_f64(q.s2);
        }
#pragma GCC unroll 16
        for (int32_t r = 0; r < (coefficients + 1) / 2; ++r) c[r] = vld1q_f64(&packed[2 * r]);
    }

    KAVREL_INLINE void storeStates(BiquadSection* sections) const {
#pragma GCC unroll 6
        for (int32_t k = 0; k < N; ++k) {
            vst1q_f64(sections[k].s1, s1[k]);
            vst1q_f64(sections[k].s2, s2[k]);
        }
    }

    // acc + x * coefficient I, one rounding; x * coefficient I.
    template <int32_t I>
    KAVREL_INLINE float64x2_t fused(float64x2_t acc, float64x2_t x) const {
        return vfmaq_laneq_f64(acc, x, c[I / 2], I % 2);
    }
    template <int32_t I>
    KAVREL_INLINE float64x2_t product(float64x2_t x) const {
        return vmulq_laneq_f64(x, c[I / 2], I % 2);
    }

    // Sections K .. N - 1 on one frame of both channels.
    template <int32_t K = 0>
    KAVREL_INLINE float64x2_t cascade(float64x2_t x) {
        if constexpr (K == N) {
            return x;
        } else {
            constexpr int32_t at = 5 * K;
            const float64x2_t y = fused<at + 0>(s1[K], x);
            s1[K] = vaddq_f64(s2[K], fused<at + 1>(product<at + 3>(y), x));
            s2[K] = fused<at + 2>(product<at + 4>(y), x);
            return cascade<K + 1>(y);
        }
    }
};

// Both channels of frame i of a run, as one register.
KAVREL_INLINE float64x2_t loadPair(const FrameRun& run, int32_t i) { return vld1q_f64(run.frames[i]); }
KAVREL_INLINE void storePair(const FrameRun& run, int32_t i, float64x2_t y) { vst1q_f64(run.frames[i], y); }
KAVREL_INLINE float64x2_t loadPair(const HistoryRun& run, int32_t i) {
    const int32_t index = (run.first + i) & historyMask;
    return vcombine_f64(vld1_f64(&run.history[0][index]), vld1_f64(&run.history[1][index]));
}
KAVREL_INLINE void storePair(const HistoryRun&, int32_t, float64x2_t) {}

// A run filtered in place whose input also goes to a stage's history, the two history
// pointers held here (read through the piece, they would be reloaded every frame, as the
// history stores might change them).
struct RememberingPairs {
    static constexpr bool writable = true;
    double (*frames)[kernelMaxChannels];
    double* left;
    double* right;
    // Channel by channel, as the portable loops take a run.
    KAVREL_INLINE double load(int32_t i, int32_t c) const {
        const double x = frames[i][c];
        (c == 0 ? left : right)[i] = x;
        return x;
    }
    KAVREL_INLINE void store(int32_t i, int32_t c, double y) const { frames[i][c] = y; }
    KAVREL_INLINE FrameRun inPlace() const { return {frames}; }
};
KAVREL_INLINE float64x2_t loadPair(const RememberingPairs& run, int32_t i) {
    const float64x2_t x = vld1q_f64(run.frames[i]);
    vst1q_lane_f64(run.left + i, x, 0);
    vst1q_lane_f64(run.right + i, x, 1);
    return x;
}
KAVREL_INLINE void storePair(const RememberingPairs& run, int32_t i, float64x2_t y) { vst1q_f64(run.frames[i], y); }

template <int32_t First, int32_t N, class Run>
KAVREL_INLINE void runPairGroup(KernelSet& set, const Run& run, int32_t count) {
    PairGroup<N> group(set.sections + First);
    for (int32_t i = 0; i < count; ++i) storePair(run, i, group.cascade(loadPair(run, i)));
    group.storeStates(set.sections + First);
}

// Up to four sections keep everything in registers; five or six, filtered in place, go
// in two groups, each over the whole run (every section sees the same inputs in the same
// order). The pre-roll cannot store between groups and takes all sections per frame.
constexpr int32_t pairGroupMost = 4;

template <int32_t N, class Run>
KAVREL_INLINE void runSectionPairs(KernelSet& set, const Run& run, int32_t count) {
    if constexpr (Run::writable && N > pairGroupMost) {
        runPairGroup<0, sectionGroupSize>(set, run, count);
        runPairGroup<sectionGroupSize, N - sectionGroupSize>(set, run.inPlace(), count);
    } else {
        runPairGroup<0, N>(set, run, count);
    }
}

template <class Run>
KAVREL_INLINE void runPairs(KernelSet& set, const Run& run, int32_t count, int32_t channels) {
    if (channels != 2) {
        runScalar(set, run, count, channels);
        return;
    }
    switch (set.activeSections) {
    case 1: runSectionPairs<1>(set, run, count); break;
    case 2: runSectionPairs<2>(set, run, count); break;
    case 3: runSectionPairs<3>(set, run, count); break;
    case 4: runSectionPairs<4>(set, run, count); break;
    case 5: runSectionPairs<5>(set, run, count); break;
    case 6: runSectionPairs<6>(set, run, count); break;
    default: runScalar(set, run, count, channels); break;
    }
}

void filterStages(const StagePiece* stages, int32_t, int32_t stageCount, double (*frames)[kernelMaxChannels],
                  int32_t count, int32_t channels) {
    if (channels != 2) {
        runEachStage(stages, stageCount, frames, count, channels);
        return;
    }
    for (int32_t s = 0; s < stageCount; ++s) {
        runPairs(*stages[s].set, RememberingPairs{frames, stages[s].history[0], stages[s].history[1]}, count, 2);
    }
}

void filterSet(KernelSet& set, double (*frames)[kernelMaxChannels], int32_t count, int32_t channels) {
    runPairs(set, FrameRun{frames}, count, channels);
}

void warmSet(KernelSet& set, const double (*history)[kernelHistoryLength], int32_t first, int32_t count,
             int32_t channels) {
    runPairs(set, HistoryRun{history, first}, count, channels);
}

const SectionLoops neonLoops{"aarch64-neon", filterStages, filterSet, warmSet};
const SectionLoops* const aarch64Paths[] = {&neonLoops};

}  // namespace

std::span<const SectionLoops* const> cpuSectionLoops() { return aarch64Paths; }

#else

std::span<const SectionLoops* const> cpuSectionLoops() { return {}; }

#endif
