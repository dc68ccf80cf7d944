// The section loops of 64-bit ARM (ARMv8-A): Advanced SIMD holds two doubles per register
// and has a fused multiply-add on them, so both channels of a section share one register,
// lane c computing exactly what the portable loop computes for channel c:
//   y = b0 x + s1           vfmaq_f64 (fused, as std::fma(b0, x, s1))
//   s1 = s2 + (b1 x - a1 y)  -(a1 y) as (-a1) y (the same rounding, sign included), then
//                           vfmaq_f64 (fused, as std::fma(b1, x, -(a1 y))), then the add
//   s2 = b2 x - a2 y        the same with a2 and b2
// -ffp-contract=off keeps the compiler from fusing anything else. A run filtered in place
// goes through a stage's sections in groups of up to four in assembly (the same
// operations, without register moves); the pre-roll takes all sections per frame in the
// intrinsics of PairGroup. One channel takes the portable loop, where std::fma is one
// fmadd.
#include <type_traits>

#include "kernels/sections_portable.h"

#if defined(__aarch64__) && defined(__ARM_NEON)

#include <arm_neon.h>

namespace {

using namespace sections;

// A group of N sections in registers: the coefficients packed two to a register, per
// section b0, b1, b2, -a1, -a2 (coefficient j of section k is lane (5k + j) % 2 of
// register (5k + j) / 2, taken by the by-element forms of the multiply and the fused
// multiply-add), and both channels' states. Packed, six sections take 15 registers for
// the coefficients and 12 for the states.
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

// Both channels of history frame i of the pre-roll, as one register.
KAVREL_INLINE float64x2_t loadPair(const HistoryRun& run, int32_t i) {
    const int32_t index = (run.first + i) & historyMask;
    return vcombine_f64(vld1_f64(&run.history[0][index]), vld1_f64(&run.history[1][index]));
}

// A run filtered in place whose input also goes to a stage's history, the two history
// pointers held here.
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

// Up to four sections over a run filtered in place, in assembly: the operations of
// PairGroup::cascade on the same operands in the same order, with a register allocation
// of its own. fmla accumulates into its destination, so compiled code moved each new
// state back into the register the loop expects, two moves per section and frame. Here
// each section owns three registers in turn: on a frame where s1 is in R[p] and s2 in
// R[p + 1], y takes R[p] (fmla onto s1), the new s1 R[p + 1] (s2 + t) and the new s2 R[p + 2]
// (fmla onto -a2 y), so on the next frame s1 is in R[p + 1] and s2 in R[p + 2], and a loop of
// three frames comes back to where it began without a move. A count that is not a
// multiple of three enters the loop at its second or third frame, the states moved there
// first. Registers: the states in v0-v7 and v26-v29 (three per section), the frame's
// input in v30, the coefficients packed as in PairGroup in v16-v25; all caller-saved.
#define KAVREL_A64_STEP(x, s1, s2, t, b0, b1, b2, minusA1, minusA2) \
    "fmla " s1 ".2d, " x ".2d, " b0 "\n\t"                          \
    "fmul " t ".2d, " s1 ".2d, " minusA1 "\n\t"                     \
    "fmla " t ".2d, " x ".2d, " b1 "\n\t"                           \
    "fadd " s2 ".2d, " s2 ".2d, " t ".2d\n\t"                       \
    "fmul " t ".2d, " s1 ".2d, " minusA2 "\n\t"                     \
    "fmla " t ".2d, " x ".2d, " b2 "\n\t"
#define KAVREL_A64_STEP_(...) KAVREL_A64_STEP(__VA_ARGS__)
// Section k's registers on frame p of the loop: s1 (then y), s2 (then the new s1), the
// free one (then the new s2).
#define KAVREL_A64_K0_P0 "v0", "v1", "v2"
#define KAVREL_A64_K0_P1 "v1", "v2", "v0"
#define KAVREL_A64_K0_P2 "v2", "v0", "v1"
#define KAVREL_A64_K1_P0 "v3", "v4", "v5"
#define KAVREL_A64_K1_P1 "v4", "v5", "v3"
#define KAVREL_A64_K1_P2 "v5", "v3", "v4"
#define KAVREL_A64_K2_P0 "v6", "v7", "v26"
#define KAVREL_A64_K2_P1 "v7", "v26", "v6"
#define KAVREL_A64_K2_P2 "v26", "v6", "v7"
#define KAVREL_A64_K3_P0 "v27", "v28", "v29"
#define KAVREL_A64_K3_P1 "v28", "v29", "v27"
#define KAVREL_A64_K3_P2 "v29", "v27", "v28"
// Section k's output y on frame p: its s1 register there.
#define KAVREL_A64_Y0_P0 "v0"
#define KAVREL_A64_Y0_P1 "v1"
#define KAVREL_A64_Y0_P2 "v2"
#define KAVREL_A64_Y1_P0 "v3"
#define KAVREL_A64_Y1_P1 "v4"
#define KAVREL_A64_Y1_P2 "v5"
#define KAVREL_A64_Y2_P0 "v6"
#define KAVREL_A64_Y2_P1 "v7"
#define KAVREL_A64_Y2_P2 "v26"
#define KAVREL_A64_Y3_P0 "v27"
#define KAVREL_A64_Y3_P1 "v28"
#define KAVREL_A64_Y3_P2 "v29"
// Section k's coefficients b0, b1, b2, -a1, -a2: element 5k + j of the packed registers.
#define KAVREL_A64_C0 "v16.d[0]", "v16.d[1]", "v17.d[0]", "v17.d[1]", "v18.d[0]"
#define KAVREL_A64_C1 "v18.d[1]", "v19.d[0]", "v19.d[1]", "v20.d[0]", "v20.d[1]"
#define KAVREL_A64_C2 "v21.d[0]", "v21.d[1]", "v22.d[0]", "v22.d[1]", "v23.d[0]"
#define KAVREL_A64_C3 "v23.d[1]", "v24.d[0]", "v24.d[1]", "v25.d[0]", "v25.d[1]"
// Sections 0 .. n - 1 of frame p, and the register of their output.
#define KAVREL_A64_SECTIONS_1(p) KAVREL_A64_STEP_("v30", KAVREL_A64_K0_P##p, KAVREL_A64_C0)
#define KAVREL_A64_SECTIONS_2(p) \
    KAVREL_A64_SECTIONS_1(p) KAVREL_A64_STEP_(KAVREL_A64_Y0_P##p, KAVREL_A64_K1_P##p, KAVREL_A64_C1)
#define KAVREL_A64_SECTIONS_3(p) \
    KAVREL_A64_SECTIONS_2(p) KAVREL_A64_STEP_(KAVREL_A64_Y1_P##p, KAVREL_A64_K2_P##p, KAVREL_A64_C2)
#define KAVREL_A64_SECTIONS_4(p) \
    KAVREL_A64_SECTIONS_3(p) KAVREL_A64_STEP_(KAVREL_A64_Y2_P##p, KAVREL_A64_K3_P##p, KAVREL_A64_C3)
#define KAVREL_A64_OUTPUT_1(p) KAVREL_A64_Y0_P##p
#define KAVREL_A64_OUTPUT_2(p) KAVREL_A64_Y1_P##p
#define KAVREL_A64_OUTPUT_3(p) KAVREL_A64_Y2_P##p
#define KAVREL_A64_OUTPUT_4(p) KAVREL_A64_Y3_P##p
#define KAVREL_A64_KEEP "st1 {v30.d}[0], [%[left]], #8\n\t" \
                        "st1 {v30.d}[1], [%[right]], #8\n\t"
#define KAVREL_A64_FRAME(n, p, keep)                        \
    "ld1 {v30.2d}, [%[frames]]\n\t" keep                    \
    KAVREL_A64_SECTIONS_##n(p)                              \
    "st1 {" KAVREL_A64_OUTPUT_##n(p) ".2d}, [%[frames]], #16\n\t"
// The states to and from their frame-0 registers: section k's s1 and s2 at st + 32k.
#define KAVREL_A64_STATES(op, n)                                                                  \
    op " q0, q1, [%[st]]\n\t" KAVREL_A64_STATES_MORE_##n(op)
#define KAVREL_A64_STATES_MORE_1(op) ""
#define KAVREL_A64_STATES_MORE_2(op) op " q3, q4, [%[st], #32]\n\t"
#define KAVREL_A64_STATES_MORE_3(op) KAVREL_A64_STATES_MORE_2(op) op " q6, q7, [%[st], #64]\n\t"
#define KAVREL_A64_STATES_MORE_4(op) KAVREL_A64_STATES_MORE_3(op) op " q27, q28, [%[st], #96]\n\t"
// Into frame 1's registers (s1 to R[1], s2 to R[2]) and frame 2's (s1 to R[2], s2 to R[0]).
#define KAVREL_A64_TO_P1(a, b, c) "mov " c ".16b, " b ".16b\n\t" "mov " b ".16b, " a ".16b\n\t"
#define KAVREL_A64_TO_P2(a, b, c) "mov " c ".16b, " a ".16b\n\t" "mov " a ".16b, " b ".16b\n\t"
#define KAVREL_A64_MOVE_(to, ...) to(__VA_ARGS__)
#define KAVREL_A64_MOVES_1(to) KAVREL_A64_MOVE_(to, KAVREL_A64_K0_P0)
#define KAVREL_A64_MOVES_2(to) KAVREL_A64_MOVES_1(to) KAVREL_A64_MOVE_(to, KAVREL_A64_K1_P0)
#define KAVREL_A64_MOVES_3(to) KAVREL_A64_MOVES_2(to) KAVREL_A64_MOVE_(to, KAVREL_A64_K2_P0)
#define KAVREL_A64_MOVES_4(to) KAVREL_A64_MOVES_3(to) KAVREL_A64_MOVE_(to, KAVREL_A64_K3_P0)
#define KAVREL_A64_GROUP(n, keep)                                              \
    "ld1 {v16.2d-v19.2d}, [%[c]]\n\t"                                          \
    "ldp q20, q21, [%[c], #64]\n\t"                                            \
    "ldp q22, q23, [%[c], #96]\n\t"                                            \
    "ldp q24, q25, [%[c], #128]\n\t"                                           \
    KAVREL_A64_STATES("ldp", n)                                                \
    "cmp %w[remainder], #1\n\t"                                                \
    "b.eq 1f\n\t"                                                              \
    "cmp %w[remainder], #2\n\t"                                                \
    "b.eq 2f\n\t"                                                              \
    "cmp %[frames], %[end]\n\t"                                                \
    "b.eq 7f\n\t"                                                              \
    "b 4f\n"                                                                   \
    "1:\n\t" KAVREL_A64_MOVES_##n(KAVREL_A64_TO_P2) "b 6f\n"                   \
    "2:\n\t" KAVREL_A64_MOVES_##n(KAVREL_A64_TO_P1)                            \
    "b 5f\n"                                                                   \
    "4:\n\t" KAVREL_A64_FRAME(n, 0, keep)                                      \
    "5:\n\t" KAVREL_A64_FRAME(n, 1, keep)                                      \
    "6:\n\t" KAVREL_A64_FRAME(n, 2, keep)                                      \
    "cmp %[frames], %[end]\n\t"                                                \
    "b.ne 4b\n"                                                                \
    "7:\n\t" KAVREL_A64_STATES("stp", n)
#define KAVREL_A64_CLOBBERS                                                                                   \
    "v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v16", "v17", "v18", "v19", "v20", "v21", "v22", "v23",   \
        "v24", "v25", "v26", "v27", "v28", "v29", "v30", "cc", "memory"

template <int32_t N, bool Keep>
void runAssemblyGroup(const double* coefficients, double* states, double (*frames)[kernelMaxChannels],
                      int32_t count, double* left, double* right) {
    double* at = frames[0];
    double* const end = frames[count];
    const int32_t remainder = count % 3;
#define KAVREL_A64_RUN(n, keep, ...)                                                                    \
    asm volatile(KAVREL_A64_GROUP(n, keep)                                                              \
                 : [frames] "+r"(at) __VA_OPT__(, ) __VA_ARGS__                                         \
                 : [end] "r"(end), [remainder] "r"(remainder), [c] "r"(coefficients), [st] "r"(states) \
                 : KAVREL_A64_CLOBBERS)
#define KAVREL_A64_HISTORY [left] "+r"(left), [right] "+r"(right)
    if constexpr (Keep) {
        if constexpr (N == 1) KAVREL_A64_RUN(1, KAVREL_A64_KEEP, KAVREL_A64_HISTORY);
        if constexpr (N == 2) KAVREL_A64_RUN(2, KAVREL_A64_KEEP, KAVREL_A64_HISTORY);
        if constexpr (N == 3) KAVREL_A64_RUN(3, KAVREL_A64_KEEP, KAVREL_A64_HISTORY);
        if constexpr (N == 4) KAVREL_A64_RUN(4, KAVREL_A64_KEEP, KAVREL_A64_HISTORY);
    } else {
        (void)left;
        (void)right;
        if constexpr (N == 1) KAVREL_A64_RUN(1, "");
        if constexpr (N == 2) KAVREL_A64_RUN(2, "");
        if constexpr (N == 3) KAVREL_A64_RUN(3, "");
        if constexpr (N == 4) KAVREL_A64_RUN(4, "");
    }
#undef KAVREL_A64_HISTORY
#undef KAVREL_A64_RUN
}

// Sections First .. First + N - 1 over a run filtered in place: the packed coefficients
// and the states through two small arrays.
template <int32_t First, int32_t N, class Run>
KAVREL_INLINE void runWritableGroup(KernelSet& set, const Run& run, int32_t count) {
    static_assert(N <= 4);
    alignas(16) double coefficients[20] = {};
    alignas(16) double states[4][4];
    for (int32_t k = 0; k < N; ++k) {
        const BiquadSection& q = set.sections[First + k];
        coefficients[5 * k + 0] = q.b0;
        coefficients[5 * k + 1] = q.b1;
        coefficients[5 * k + 2] = q.b2;
        coefficients[5 * k + 3] = -q.a1;
        coefficients[5 * k + 4] = -q.a2;
        states[k][0] = q.s1[0];
        states[k][1] = q.s1[1];
        states[k][2] = q.s2[0];
        states[k][3] = q.s2[1];
    }
    if constexpr (std::is_same_v<Run, RememberingPairs>) {
        runAssemblyGroup<N, true>(coefficients, &states[0][0], run.frames, count, run.left, run.right);
    } else {
        runAssemblyGroup<N, false>(coefficients, &states[0][0], run.frames, count, nullptr, nullptr);
    }
    for (int32_t k = 0; k < N; ++k) {
        BiquadSection& q = set.sections[First + k];
        q.s1[0] = states[k][0];
        q.s1[1] = states[k][1];
        q.s2[0] = states[k][2];
        q.s2[1] = states[k][3];
    }
}

template <int32_t First, int32_t N, class Run>
KAVREL_INLINE void runPairGroup(KernelSet& set, const Run& run, int32_t count) {
    if constexpr (Run::writable) {
        runWritableGroup<First, N>(set, run, count);
    } else {
        PairGroup<N> group(set.sections + First);
        for (int32_t i = 0; i < count; ++i) group.cascade(loadPair(run, i));
        group.storeStates(set.sections + First);
    }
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
