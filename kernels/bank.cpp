#include "kernels/bank.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "kernels/tables.h"

// The hot paths are fused multiply-adds in double precision. On ARM (VFPv4) std::fma is
// one instruction; a baseline x86_64 has none and std::fma becomes a slow library call,
// so on x86_64 these functions also get an x86-64-v3 clone chosen at load time. Both
// compute the same exactly rounded results. The section loops have two versions of their
// own on x86_64 (function multiversioning): the v3 one keeps both channels in one 128-bit
// register and uses _mm_fmadd_pd and _mm_fmsub_pd, the same fused operations lane by lane.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(KAVREL_NO_CLONES)
#define KAVREL_HOT __attribute__((target_clones("arch=x86-64-v3", "default")))
#define KAVREL_PAIRS 1
#define KAVREL_V3 __attribute__((target("arch=x86-64-v3")))
#define KAVREL_BASELINE __attribute__((target("default")))
#include <immintrin.h>
#else
#define KAVREL_HOT
#define KAVREL_PAIRS 0
#endif
#define KAVREL_INLINE inline __attribute__((always_inline))
// On ARM a cascade's second section group is a function of its own: inlined after the
// first group, GCC kept nine of its coefficients on the stack and reloaded them every
// frame. Elsewhere it stays inline, so the x86-64-v3 clones keep their fused operations.
#if defined(__arm__)
#define KAVREL_SECOND_GROUP __attribute__((noinline))
#else
#define KAVREL_SECOND_GROUP KAVREL_INLINE
#endif

namespace {

constexpr int32_t historyMask = kernelHistoryLength - 1;
constexpr double inversePi = 0.3183098861837907;
constexpr double snapTolerance = 1e-9;
constexpr int32_t sectionGroupSize = 3;

using namespace kerneltables;

// HP, LP, HF, HM, LM, LF for one rate.
const StageDescriptor descriptors44k[StageCount] = {
    {hpTable44k, hpShape.entries, hpShape.points, hpShape.sections, false, nullptr},
    {lpTable44k, lpShape.entries, lpShape.points, lpShape.sections, false, nullptr},
    {hfTable44k, hfShape.entries, hfShape.points, hfShape.sections, false, hfBounds44k},
    {hmTable44k, hmShape.entries, hmShape.points, hmShape.sections, true, hmBounds44k},
    {lmTable44k, lmShape.entries, lmShape.points, lmShape.sections, true, lmBounds44k},
    {lfTable44k, lfShape.entries, lfShape.points, lfShape.sections, true, lfBounds44k},
};
const StageDescriptor descriptors48k[StageCount] = {
    {hpTable48k, hpShape.entries, hpShape.points, hpShape.sections, false, nullptr},
    {lpTable48k, lpShape.entries, lpShape.points, lpShape.sections, false, nullptr},
    {hfTable48k, hfShape.entries, hfShape.points, hfShape.sections, false, hfBounds48k},
    {hmTable48k, hmShape.entries, hmShape.points, hmShape.sections, true, hmBounds48k},
    {lmTable48k, lmShape.entries, lmShape.points, lmShape.sections, true, lmBounds48k},
    {lfTable48k, lfShape.entries, lfShape.points, lfShape.sections, true, lfBounds48k},
};
const StageDescriptor descriptors88k[StageCount] = {
    {hpTable88k, hpShape.entries, hpShape.points, hpShape.sections, false, nullptr},
    {lpTable88k, lpShape.entries, lpShape.points, lpShape.sections, false, nullptr},
    {hfTable88k, hfShape.entries, hfShape.points, hfShape.sections, false, hfBounds88k},
    {hmTable88k, hmShape.entries, hmShape.points, hmShape.sections, true, hmBounds88k},
    {lmTable88k, lmShape.entries, lmShape.points, lmShape.sections, true, lmBounds88k},
    {lfTable88k, lfShape.entries, lfShape.points, lfShape.sections, true, lfBounds88k},
};
const StageDescriptor descriptors96k[StageCount] = {
    {hpTable96k, hpShape.entries, hpShape.points, hpShape.sections, false, nullptr},
    {lpTable96k, lpShape.entries, lpShape.points, lpShape.sections, false, nullptr},
    {hfTable96k, hfShape.entries, hfShape.points, hfShape.sections, false, hfBounds96k},
    {hmTable96k, hmShape.entries, hmShape.points, hmShape.sections, true, hmBounds96k},
    {lmTable96k, lmShape.entries, lmShape.points, lmShape.sections, true, lmBounds96k},
    {lfTable96k, lfShape.entries, lfShape.points, lfShape.sections, true, lfBounds96k},
};

// The rates with stored tables; a host rate within half a hertz of one picks its tables.
struct TableRate {
    double rate;
    const StageDescriptor* descriptors;
};
const TableRate tableRates[] = {
    {48000.0, descriptors48k}, {44100.0, descriptors44k}, {88200.0, descriptors88k}, {96000.0, descriptors96k}};

// NaN goes to 0, so a bad record can never reach a filter.
double clampUnit(double x) {
    if (!(x > 0.0)) return 0.0;
    return x > 1.0 ? 1.0 : x;
}

int32_t limitedEntry(int32_t entry, int32_t entryCount) { return std::clamp(entry, 0, std::max(entryCount - 1, 0)); }

// Where a section loop reads its input and puts its output: a run of interleaved frames
// (filtered in place) or a stage's input history (pre-roll: read only).
struct FrameRun {
    static constexpr bool writable = true;
    double (*frames)[kernelMaxChannels];
    KAVREL_INLINE double load(int32_t i, int32_t c) const { return frames[i][c]; }
    KAVREL_INLINE void store(int32_t i, int32_t c, double y) const { frames[i][c] = y; }
    KAVREL_INLINE FrameRun inPlace() const { return *this; }
#if KAVREL_PAIRS
    KAVREL_V3 KAVREL_INLINE __m128d loadPair(int32_t i) const { return _mm_loadu_pd(frames[i]); }
    KAVREL_V3 KAVREL_INLINE void storePair(int32_t i, __m128d y) const { _mm_storeu_pd(frames[i], y); }
#endif
};

// A run filtered in place whose input also goes to a stage's history as it is read, so
// the history costs no pass of its own: history[c] is the run's first position there, in
// a piece that does not wrap.
struct RememberingRun {
    static constexpr bool writable = true;
    double (*frames)[kernelMaxChannels];
    double* history[kernelMaxChannels];
    KAVREL_INLINE double load(int32_t i, int32_t c) const {
        const double x = frames[i][c];
        history[c][i] = x;
        return x;
    }
    KAVREL_INLINE void store(int32_t i, int32_t c, double y) const { frames[i][c] = y; }
    KAVREL_INLINE FrameRun inPlace() const { return {frames}; }
};

// The `length` frames before `position`, oldest first.
struct HistoryRun {
    static constexpr bool writable = false;
    const double (*history)[kernelHistoryLength];
    int32_t first;
    KAVREL_INLINE double load(int32_t i, int32_t c) const { return history[c][(first + i) & historyMask]; }
    KAVREL_INLINE void store(int32_t, int32_t, double) const {}
#if KAVREL_PAIRS
    KAVREL_V3 KAVREL_INLINE __m128d loadPair(int32_t i) const {
        const int32_t index = (first + i) & historyMask;
        return _mm_set_pd(history[1][index], history[0][index]);
    }
    KAVREL_V3 KAVREL_INLINE void storePair(int32_t, __m128d) const {}
#endif
};

// Runs `count` frames through sections First .. First + N - 1 of a set, transposed direct
// form II, channel by channel, with the coefficients and states held in locals for the
// whole run:
//   y = b0 x + s1;  s1 = s2 + (b1 x - a1 y);  s2 = b2 x - a2 y
// where b0 x + s1, b1 x - (a1 y) and b2 x - (a2 y) are each one fused multiply-add.
template <int32_t First, int32_t N, int32_t Channels, class Run>
KAVREL_INLINE void runSectionGroup(KernelSet& set, const Run& run, int32_t count) {
    double b0[N], b1[N], b2[N], a1[N], a2[N];
    double s1[Channels][N], s2[Channels][N];
#pragma GCC unroll 6
    for (int32_t k = 0; k < N; ++k) {
        const BiquadSection& q = set.sections[First + k];
        b0[k] = q.b0;
        b1[k] = q.b1;
        b2[k] = q.b2;
        a1[k] = q.a1;
        a2[k] = q.a2;
#pragma GCC unroll 2
        for (int32_t c = 0; c < Channels; ++c) {
            s1[c][k] = q.s1[c];
            s2[c][k] = q.s2[c];
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        double x[Channels];
        for (int32_t c = 0; c < Channels; ++c) x[c] = run.load(i, c);
#pragma GCC unroll 6
        for (int32_t k = 0; k < N; ++k) {
#pragma GCC unroll 2
            for (int32_t c = 0; c < Channels; ++c) {
                const double y = std::fma(b0[k], x[c], s1[c][k]);
                s1[c][k] = s2[c][k] + std::fma(b1[k], x[c], -(a1[k] * y));
                s2[c][k] = std::fma(b2[k], x[c], -(a2[k] * y));
                x[c] = y;
            }
        }
        for (int32_t c = 0; c < Channels; ++c) run.store(i, c, x[c]);
    }
#pragma GCC unroll 6
    for (int32_t k = 0; k < N; ++k) {
#pragma GCC unroll 2
        for (int32_t c = 0; c < Channels; ++c) {
            set.sections[First + k].s1[c] = s1[c][k];
            set.sections[First + k].s2[c] = s2[c][k];
        }
    }
}


#if defined(__arm__) && defined(__ARM_FEATURE_FMA) && defined(__ARM_NEON)
// Three sections on both channels, run filtered in place, in the same operations as
// runSectionGroup (the same vfma / vnmul / vadd on the same operands in the same order,
// so the same numbers) but with its own register allocation. vfma accumulates into its
// destination, so y takes the register that held s1, and compiled code moved the new s1
// back into that register every frame; here the new s1 goes to a second register and the
// roles swap on the next frame, so a loop of two frames needs no moves. d16-d30 hold the
// coefficients; per section and channel two registers take s1 in turn and one holds s2.
// Frame A: s1 in d0 d4 d9 (left) and d1 d5 d10 (right), s2 in d2 d6 d11 and d3 d7 d12.
// Frame B: s1 in d8 d31 d13 (left) and d0 d4 d14 (right), s2 where they were. The right
// channel runs one section behind the left in frame A and ahead of it in frame B, where
// each takes registers the other has just freed. An odd count starts at frame B.
//   y = b0 x + s1;  s1 = (b1 x - a1 y) + s2;  s2 = b2 x - a2 y
#define KAVREL_SECTION(x, y, f, s2, b0, b1, b2, a1, a2) \
    "vfma.f64 " y ", " x ", " b0 "\n\t"                 \
    "vnmul.f64 " f ", " a1 ", " y "\n\t"                \
    "vfma.f64 " f ", " x ", " b1 "\n\t"                 \
    "vadd.f64 " f ", " f ", " s2 "\n\t"                 \
    "vnmul.f64 " s2 ", " a2 ", " y "\n\t"               \
    "vfma.f64 " s2 ", " x ", " b2 "\n\t"
#define KAVREL_ARM_SECTION(...) KAVREL_SECTION(__VA_ARGS__)
#define KAVREL_ARM_SECTION_0 "d16", "d17", "d18", "d19", "d20"
#define KAVREL_ARM_SECTION_1 "d21", "d22", "d23", "d24", "d25"
#define KAVREL_ARM_SECTION_2 "d26", "d27", "d28", "d29", "d30"
// Loads a triple's coefficients and states from three consecutive sections at q.
#define KAVREL_ARM_LOAD_TRIPLE                                                          \
    "vldmia %[q]!, {d16-d20}\n\t"                                                       \
    "vldmia %[q]!, {d0-d3}\n\t"                                                         \
    "vldmia %[q]!, {d21-d25}\n\t"                                                       \
    "vldmia %[q]!, {d4-d7}\n\t"                                                         \
    "vldmia %[q]!, {d26-d30}\n\t"                                                       \
    "vldmia %[q], {d9-d12}\n\t"
// Puts the states back; q points at the last section's states.
#define KAVREL_ARM_STORE_TRIPLE                                                         \
    "vstmia %[q], {d9-d12}\n\t"                                                         \
    "sub %[q], %[q], #72\n\t"                                                           \
    "vstmia %[q], {d4-d7}\n\t"                                                          \
    "sub %[q], %[q], #72\n\t"                                                           \
    "vstmia %[q], {d0-d3}"
// The frame loop, with hooks where a section's input is still in a register: the
// inputs after their loads (frame A d14 d15, frame B d9 d10), and after each channel's
// section 1 the inputs of sections 1 and 2 (frame A left d0 d4, right d1 d5; frame B
// right d0 d4, left d8 d31).
#define KAVREL_ARM_TRIPLE_LOOP(input_a, input_b, left_a, right_a, right_b, left_b)      \
    "tst %[count], #1\n\t"                                                              \
    "beq 1f\n\t"                                                                        \
    "vmov.f64 d8, d0\n\t"                                                               \
    "vmov.f64 d31, d4\n\t"                                                              \
    "vmov.f64 d13, d9\n\t"                                                              \
    "vmov.f64 d0, d1\n\t"                                                               \
    "vmov.f64 d4, d5\n\t"                                                               \
    "vmov.f64 d14, d10\n\t"                                                             \
    "b 2f\n"                                                                            \
    "1:\n\t"                                                                            \
    "vldmia %[frames], {d14-d15}\n\t"                                                   \
    input_a                                                                             \
    KAVREL_ARM_SECTION("d14", "d0", "d8", "d2", KAVREL_ARM_SECTION_0)                   \
    KAVREL_ARM_SECTION("d0", "d4", "d31", "d6", KAVREL_ARM_SECTION_1)                   \
    left_a                                                                              \
    KAVREL_ARM_SECTION("d15", "d1", "d0", "d3", KAVREL_ARM_SECTION_0)                   \
    KAVREL_ARM_SECTION("d4", "d9", "d13", "d11", KAVREL_ARM_SECTION_2)                  \
    KAVREL_ARM_SECTION("d1", "d5", "d4", "d7", KAVREL_ARM_SECTION_1)                    \
    right_a                                                                             \
    KAVREL_ARM_SECTION("d5", "d10", "d14", "d12", KAVREL_ARM_SECTION_2)                 \
    "vstmia %[frames]!, {d9-d10}\n"                                                     \
    "2:\n\t"                                                                            \
    "vldmia %[frames], {d9-d10}\n\t"                                                    \
    input_b                                                                             \
    KAVREL_ARM_SECTION("d10", "d0", "d1", "d3", KAVREL_ARM_SECTION_0)                   \
    KAVREL_ARM_SECTION("d0", "d4", "d5", "d7", KAVREL_ARM_SECTION_1)                    \
    right_b                                                                             \
    KAVREL_ARM_SECTION("d9", "d8", "d0", "d2", KAVREL_ARM_SECTION_0)                    \
    KAVREL_ARM_SECTION("d4", "d14", "d10", "d12", KAVREL_ARM_SECTION_2)                 \
    KAVREL_ARM_SECTION("d8", "d31", "d4", "d6", KAVREL_ARM_SECTION_1)                   \
    left_b                                                                              \
    KAVREL_ARM_SECTION("d31", "d13", "d9", "d11", KAVREL_ARM_SECTION_2)                 \
    "vstmia %[frames]!, {d13-d14}\n\t"                                                  \
    "cmp %[frames], %[end]\n\t"                                                         \
    "bne 1b\n\t"
// `remember` stores each frame's input to the two history pointers as well.
#define KAVREL_ARM_TRIPLE(remember_a, remember_b)                                       \
    KAVREL_ARM_LOAD_TRIPLE                                                              \
    KAVREL_ARM_TRIPLE_LOOP(remember_a, remember_b, "", "", "", "")                      \
    KAVREL_ARM_STORE_TRIPLE
// One channel's sample into a history ring through its pointer, which moves on.
#define KAVREL_ARM_KEEP(reg, history) "vstmia %[" history "]!, {" reg "}\n\t"
#define KAVREL_ARM_CLOBBERS                                                                             \
    "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d11", "d12", "d13", "d14", "d15", \
        "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25", "d26", "d27", "d28", "d29", \
        "d30", "d31", "cc", "memory"

// The assembly reads and writes the sections as consecutive doubles.
static_assert(sizeof(BiquadSection) == 72 && offsetof(BiquadSection, s1) == 40 && offsetof(BiquadSection, s2) == 56);

template <class Run>
void runArmTriple(BiquadSection* q, const Run& run, int32_t count) {
    if (count <= 0) return;
    double* frames = run.frames[0];
    double* const end = run.frames[count];
    if constexpr (std::is_same_v<Run, RememberingRun>) {
        double* h0 = run.history[0];
        double* h1 = run.history[1];
        asm volatile(KAVREL_ARM_TRIPLE(KAVREL_ARM_KEEP("d14", "h0") KAVREL_ARM_KEEP("d15", "h1"),
                                       KAVREL_ARM_KEEP("d9", "h0") KAVREL_ARM_KEEP("d10", "h1"))
                     : [q] "+r"(q), [frames] "+r"(frames), [h0] "+r"(h0), [h1] "+r"(h1)
                     : [end] "r"(end), [count] "r"(count)
                     : KAVREL_ARM_CLOBBERS);
    } else {
        asm volatile(KAVREL_ARM_TRIPLE("", "")
                     : [q] "+r"(q), [frames] "+r"(frames)
                     : [end] "r"(end), [count] "r"(count)
                     : KAVREL_ARM_CLOBBERS);
    }
}

// The whole cascade at once: all six stages of the tables' shape, none fading, on both
// channels. Stage by stage, LP and HF and the fourth sections of HM and LM run in the
// compiled groups of one or two sections; taken in order, the 21 sections make seven
// triples for the assembly. Each triple goes over the whole run before the next, like a
// stage's groups, so every section sees the same inputs in the same order. A triple's
// sections may belong to two or three stages, so the assembly gets a pointer to each, and
// a stage that begins inside a triple has its input history written from the registers
// there (at most one such stage per triple with these shapes).
constexpr int32_t cascadeShape[StageCount] = {hpShape.sections, lpShape.sections, hfShape.sections,
                                              hmShape.sections, lmShape.sections, lfShape.sections};
constexpr int32_t cascadeSections = [] {
    int32_t count = 0;
    for (const int32_t sections : cascadeShape) count += sections;
    return count;
}();
constexpr int32_t cascadeTriples = cascadeSections / sectionGroupSize;
static_assert(cascadeTriples * sectionGroupSize == cascadeSections, "the cascade is made of whole triples");

struct CascadePlace {
    int32_t stage;
    int32_t index;
};
constexpr CascadePlace cascadePlace(int32_t g) {
    int32_t stage = 0;
    while (g >= cascadeShape[stage]) g -= cascadeShape[stage++];
    return {stage, g};
}
// Position (1 or 2) in triple t of a stage's first section, or 0 where none begins after its first.
constexpr int32_t innerStart(int32_t t) {
    int32_t position = 0;
    for (int32_t j = 1; j < sectionGroupSize; ++j) {
        if (cascadePlace(sectionGroupSize * t + j).index == 0) position = position == 0 ? j : -1;
    }
    return position;
}
constexpr bool oneInnerStartAtMost() {
    for (int32_t t = 0; t < cascadeTriples; ++t) {
        if (innerStart(t) < 0) return false;
    }
    return true;
}
static_assert(oneInnerStartAtMost(), "a triple holds the first sections of two stages at most");

// A triple's three sections through a pointer each, left at the section's states by the
// loads, so the states go back through the same pointers.
#define KAVREL_ARM_LOAD_SECTIONS   \
    "vldmia %[q0]!, {d16-d20}\n\t" \
    "vldmia %[q0], {d0-d3}\n\t"    \
    "vldmia %[q1]!, {d21-d25}\n\t" \
    "vldmia %[q1], {d4-d7}\n\t"    \
    "vldmia %[q2]!, {d26-d30}\n\t" \
    "vldmia %[q2], {d9-d12}\n\t"
#define KAVREL_ARM_STORE_SECTIONS \
    "vstmia %[q0], {d0-d3}\n\t"   \
    "vstmia %[q1], {d4-d7}\n\t"   \
    "vstmia %[q2], {d9-d12}"
// The hooks of KAVREL_ARM_TRIPLE_LOOP: the triple's input into one stage's history
// (inputLeft, inputRight), the input of its section 1 or 2 into another's (innerLeft,
// innerRight).
#define KAVREL_ARM_NO_INPUT "", ""
#define KAVREL_ARM_INPUT                                                      \
    KAVREL_ARM_KEEP("d14", "inputLeft") KAVREL_ARM_KEEP("d15", "inputRight"), \
        KAVREL_ARM_KEEP("d9", "inputLeft") KAVREL_ARM_KEEP("d10", "inputRight")
#define KAVREL_ARM_NO_INNER "", "", "", ""
#define KAVREL_ARM_INNER_1                                                       \
    KAVREL_ARM_KEEP("d0", "innerLeft"), KAVREL_ARM_KEEP("d1", "innerRight"),     \
        KAVREL_ARM_KEEP("d0", "innerRight"), KAVREL_ARM_KEEP("d8", "innerLeft")
#define KAVREL_ARM_INNER_2                                                       \
    KAVREL_ARM_KEEP("d4", "innerLeft"), KAVREL_ARM_KEEP("d5", "innerRight"),     \
        KAVREL_ARM_KEEP("d4", "innerRight"), KAVREL_ARM_KEEP("d31", "innerLeft")
#define KAVREL_ARM_INPUT_POINTERS [inputLeft] "+r"(inputLeft), [inputRight] "+r"(inputRight)
#define KAVREL_ARM_INNER_POINTERS [innerLeft] "+r"(innerLeft), [innerRight] "+r"(innerRight)
#define KAVREL_ARM_CASCADE_LOOP(...) KAVREL_ARM_TRIPLE_LOOP(__VA_ARGS__)
// `input` and `inner` the hooks, then the history pointers they use.
#define KAVREL_ARM_CASCADE_TRIPLE(input, inner, ...)                                                         \
    asm volatile(KAVREL_ARM_LOAD_SECTIONS KAVREL_ARM_CASCADE_LOOP(input, inner) KAVREL_ARM_STORE_SECTIONS  \
                 : [q0] "+r"(q0), [q1] "+r"(q1), [q2] "+r"(q2), [frames] "+r"(frames) __VA_OPT__(, ) __VA_ARGS__ \
                 : [end] "r"(end), [count] "r"(count)                                                      \
                 : KAVREL_ARM_CLOBBERS)

// The history positions of the stages beginning in a triple: at its first section
// (`input`) and at its section Inner.
struct TripleHistories {
    double* input[kernelMaxChannels];
    double* inner[kernelMaxChannels];
};

template <bool Input, int32_t Inner>
void runCascadeTriple(BiquadSection* q0, BiquadSection* q1, BiquadSection* q2, double* frames, int32_t count,
                      const TripleHistories& histories) {
    double* const end = frames + kernelMaxChannels * count;
    double* inputLeft = histories.input[0];
    double* inputRight = histories.input[1];
    double* innerLeft = histories.inner[0];
    double* innerRight = histories.inner[1];
    if constexpr (Input && Inner == 2) {
        KAVREL_ARM_CASCADE_TRIPLE(KAVREL_ARM_INPUT, KAVREL_ARM_INNER_2, KAVREL_ARM_INPUT_POINTERS,
                                  KAVREL_ARM_INNER_POINTERS);
    } else if constexpr (Input && Inner == 1) {
        KAVREL_ARM_CASCADE_TRIPLE(KAVREL_ARM_INPUT, KAVREL_ARM_INNER_1, KAVREL_ARM_INPUT_POINTERS,
                                  KAVREL_ARM_INNER_POINTERS);
    } else if constexpr (Input) {
        KAVREL_ARM_CASCADE_TRIPLE(KAVREL_ARM_INPUT, KAVREL_ARM_NO_INNER, KAVREL_ARM_INPUT_POINTERS);
    } else if constexpr (Inner == 2) {
        KAVREL_ARM_CASCADE_TRIPLE(KAVREL_ARM_NO_INPUT, KAVREL_ARM_INNER_2, KAVREL_ARM_INNER_POINTERS);
    } else if constexpr (Inner == 1) {
        KAVREL_ARM_CASCADE_TRIPLE(KAVREL_ARM_NO_INPUT, KAVREL_ARM_INNER_1, KAVREL_ARM_INNER_POINTERS);
    } else {
        KAVREL_ARM_CASCADE_TRIPLE(KAVREL_ARM_NO_INPUT, KAVREL_ARM_NO_INNER);
    }
}

KAVREL_INLINE BiquadSection* cascadeSection(KernelStage* stages, CascadePlace place) {
    return &stages[place.stage].current.sections[place.index];
}

KAVREL_INLINE double* historyAt(KernelStage& stage, int32_t channel) {
    return &stage.history[channel][stage.historyPosition];
}

// Triples T onwards over `count` frames.
template <int32_t T>
KAVREL_INLINE void runCascadeTriples(KernelStage* stages, double* frames, int32_t count) {
    if constexpr (T < cascadeTriples) {
        constexpr int32_t first = sectionGroupSize * T;
        constexpr CascadePlace start = cascadePlace(first);
        constexpr int32_t inner = innerStart(T);
        KernelStage& innerStage = stages[cascadePlace(first + inner).stage];
        KernelStage& inputStage = stages[start.stage];
        const TripleHistories histories{{historyAt(inputStage, 0), historyAt(inputStage, 1)},
                                        {historyAt(innerStage, 0), historyAt(innerStage, 1)}};
        runCascadeTriple<start.index == 0, inner>(cascadeSection(stages, start),
                                                  cascadeSection(stages, cascadePlace(first + 1)),
                                                  cascadeSection(stages, cascadePlace(first + 2)), frames, count,
                                                  histories);
        runCascadeTriples<T + 1>(stages, frames, count);
    }
}

bool cascadeOfShape(const KernelStage* stages) {
    for (int32_t s = 0; s < StageCount; ++s) {
        if (stages[s].fading || stages[s].current.activeSections != cascadeShape[s]) return false;
    }
    return true;
}

// A piece of a run that reaches no history's wrap. Out of line: inlined in the loop over
// the pieces, GCC computed every section's address before the first and kept them on the
// stack.
__attribute__((noinline)) void filterCascadePiece(KernelStage* stages, double* frames, int32_t count) {
    runCascadeTriples<0>(stages, frames, count);
    for (int32_t s = 0; s < StageCount; ++s) {
        stages[s].historyPosition = (stages[s].historyPosition + count) & historyMask;
    }
}

// The run in pieces up to the first wrap of any stage's history; the stages advance
// their positions and counters as filterRun does.
void filterCascade(KernelStage* stages, double (*frames)[kernelMaxChannels], int32_t length) {
    for (int32_t done = 0; done < length;) {
        int32_t count = length - done;
        for (int32_t s = 0; s < StageCount; ++s) {
            count = std::min(count, kernelHistoryLength - stages[s].historyPosition);
        }
        filterCascadePiece(stages, frames[done], count);
        done += count;
    }
    for (int32_t s = 0; s < StageCount; ++s) {
        KernelStage& stage = stages[s];
        stage.updateCounter = stage.updateCounter + length >= stage.updateInterval ? 0 : stage.updateCounter + length;
    }
}
#define KAVREL_ARM_TRIPLES 1
#else
#define KAVREL_ARM_TRIPLES 0
#endif

// A group of a run filtered in place; on ARM three sections on both channels take the
// assembly above.
template <int32_t First, int32_t N, int32_t Channels, class Run>
KAVREL_INLINE void runWritableGroup(KernelSet& set, const Run& run, int32_t count) {
#if KAVREL_ARM_TRIPLES
    if constexpr (N == 3 && Channels == 2) {
        runArmTriple(&set.sections[First], run, count);
        return;
    }
#endif
    runSectionGroup<First, N, Channels>(set, run, count);
}

template <int32_t First, int32_t N, int32_t Channels, class Run>
KAVREL_SECOND_GROUP void runSecondGroup(KernelSet& set, const Run& run, int32_t count) {
    runWritableGroup<First, N, Channels>(set, run, count);
}

// All N sections of a set over a run. Where the run is filtered in place, the sections go
// over it in groups of up to three, each group over the whole run before the next: every
// section still sees the same inputs in the same order, so every operation is the same,
// and a group's coefficients and states fit the registers (32 double registers on ARMv7,
// where a six-section cascade on both channels would spill its states and reload its
// coefficients every frame). A read-only run (the pre-roll) takes all sections per frame.
template <int32_t N, int32_t Channels, class Run>
KAVREL_INLINE void runSections(KernelSet& set, const Run& run, int32_t count) {
    static_assert(N <= 2 * sectionGroupSize);
    if constexpr (Run::writable && N > sectionGroupSize) {
        runWritableGroup<0, sectionGroupSize, Channels>(set, run, count);
        runSecondGroup<sectionGroupSize, N - sectionGroupSize, Channels>(set, run.inPlace(), count);
    } else if constexpr (Run::writable) {
        runWritableGroup<0, N, Channels>(set, run, count);
    } else {
        runSectionGroup<0, N, Channels>(set, run, count);
    }
}

#if KAVREL_PAIRS
// A section's coefficients and both channels' states, one channel per lane: lane c
// computes exactly what runSections computes for channel c.
struct SectionPairs {
    __m128d b0, b1, b2, a1, a2, s1, s2;
};

KAVREL_V3 KAVREL_INLINE SectionPairs loadPairs(const BiquadSection& s) {
    return {_mm_set1_pd(s.b0), _mm_set1_pd(s.b1), _mm_set1_pd(s.b2), _mm_set1_pd(s.a1),
            _mm_set1_pd(s.a2), _mm_loadu_pd(s.s1), _mm_loadu_pd(s.s2)};
}

KAVREL_V3 KAVREL_INLINE void storeStates(BiquadSection& s, const SectionPairs& q) {
    _mm_storeu_pd(s.s1, q.s1);
    _mm_storeu_pd(s.s2, q.s2);
}

template <int32_t Begin, int32_t End>
KAVREL_V3 KAVREL_INLINE __m128d cascadeSlice(SectionPairs* q, __m128d x) {
#pragma GCC unroll 6
    for (int32_t j = Begin; j < End; ++j) {
        const __m128d y = _mm_fmadd_pd(q[j].b0, x, q[j].s1);
        q[j].s1 = _mm_add_pd(q[j].s2, _mm_fmsub_pd(q[j].b1, x, _mm_mul_pd(q[j].a1, y)));
        q[j].s2 = _mm_fmsub_pd(q[j].b2, x, _mm_mul_pd(q[j].a2, y));
        x = y;
    }
    return x;
}

template <int32_t N, class Run>
KAVREL_V3 KAVREL_INLINE void runSectionPairs(KernelSet& set, const Run& run, int32_t count) {
    SectionPairs q[N];
    for (int32_t k = 0; k < N; ++k) q[k] = loadPairs(set.sections[k]);
    for (int32_t i = 0; i < count; ++i) run.storePair(i, cascadeSlice<0, N>(q, run.loadPair(i)));
    for (int32_t k = 0; k < N; ++k) storeStates(set.sections[k], q[k]);
}
#endif

// The section count as a template argument, so the loops unroll and the states stay in
// registers; a set without sections passes its input.
template <int32_t Channels, class Run>
KAVREL_INLINE void runScalarChannels(KernelSet& set, const Run& run, int32_t count) {
    switch (set.activeSections) {
    case 1: runSections<1, Channels>(set, run, count); break;
    case 2: runSections<2, Channels>(set, run, count); break;
    case 3: runSections<3, Channels>(set, run, count); break;
    case 4: runSections<4, Channels>(set, run, count); break;
    case 5: runSections<5, Channels>(set, run, count); break;
    case 6: runSections<6, Channels>(set, run, count); break;
    default: break;
    }
}

template <class Run>
KAVREL_INLINE void runScalar(KernelSet& set, const Run& run, int32_t count, int32_t channels) {
    if (channels == 2) {
        runScalarChannels<2>(set, run, count);
    } else if (channels == 1) {
        runScalarChannels<1>(set, run, count);
    }
}

#if KAVREL_PAIRS
template <class Run>
KAVREL_V3 KAVREL_INLINE void runPairs(KernelSet& set, const Run& run, int32_t count, int32_t channels) {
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
    default: break;
    }
}

KAVREL_V3 void filterSet(KernelSet& set, FrameRun run, int32_t count, int32_t channels) {
    runPairs(set, run, count, channels);
}
KAVREL_BASELINE void filterSet(KernelSet& set, FrameRun run, int32_t count, int32_t channels) {
    runScalar(set, run, count, channels);
}
KAVREL_V3 void warmSet(KernelSet& set, HistoryRun run, int32_t count, int32_t channels) {
    runPairs(set, run, count, channels);
}
KAVREL_BASELINE void warmSet(KernelSet& set, HistoryRun run, int32_t count, int32_t channels) {
    runScalar(set, run, count, channels);
}
#else
void filterSet(KernelSet& set, FrameRun run, int32_t count, int32_t channels) {
    runScalar(set, run, count, channels);
}
void filterSet(KernelSet& set, RememberingRun run, int32_t count, int32_t channels) {
    runScalar(set, run, count, channels);
}
void warmSet(KernelSet& set, HistoryRun run, int32_t count, int32_t channels) {
    runScalar(set, run, count, channels);
}
#endif

// Appends a run of a stage's input to its history, in contiguous pieces up to the wrap.
template <int32_t Channels>
KAVREL_INLINE void remember(KernelStage& stage, const double (*frames)[kernelMaxChannels], int32_t length) {
    int32_t position = stage.historyPosition;
    for (int32_t done = 0; done < length;) {
        const int32_t count = std::min(length - done, kernelHistoryLength - position);
        const double (*from)[kernelMaxChannels] = frames + done;
        for (int32_t i = 0; i < count; ++i) {
            for (int32_t c = 0; c < Channels; ++c) stage.history[c][position + i] = from[i][c];
        }
        done += count;
        position = (position + count) & historyMask;
    }
    stage.historyPosition = position;
}

// Frames one processFrames pass filters stage by stage: a few update intervals.
constexpr int32_t passFrames = 256;

#if KAVREL_PAIRS
// Two adjacent settled stages of the tables' shape in one loop, the second working on
// frame t - 1 while the first works on frame t: the two cascades are independent within
// an iteration, so their dependency chains overlap instead of running one after another
// (a single stage is bound by the chain from one frame's output to the next frame's
// state). Every operation on every sample is the one runSectionPairs does, and each
// stage writes its history and advances its counter as filterRun does.
constexpr int32_t shapeSections[StageCount] = {
    kerneltables::hpShape.sections, kerneltables::lpShape.sections, kerneltables::hfShape.sections,
    kerneltables::hmShape.sections, kerneltables::lmShape.sections, kerneltables::lfShape.sections};

template <int32_t First>
KAVREL_V3 void filterStagePair(KernelStage* stages, double (*frames)[kernelMaxChannels], int32_t length) {
    constexpr int32_t na = shapeSections[First];
    constexpr int32_t total = na + shapeSections[First + 1];
    KernelStage& a = stages[First];
    KernelStage& b = stages[First + 1];
    auto section = [&](int32_t j) -> BiquadSection& { return j < na ? a.current.sections[j] : b.current.sections[j - na]; };
    SectionPairs q[total];
    for (int32_t j = 0; j < total; ++j) q[j] = loadPairs(section(j));
    const int32_t positionA = a.historyPosition, positionB = b.historyPosition;
    auto remember = [](KernelStage& stage, int32_t position, int32_t frame, __m128d x) {
        const int32_t index = (position + frame) & historyMask;
        _mm_storel_pd(&stage.history[0][index], x);
        _mm_storeh_pd(&stage.history[1][index], x);
    };
    // The first stage's first frame, both stages on frames t and t - 1, the second's last.
    __m128d x = _mm_loadu_pd(frames[0]);
    remember(a, positionA, 0, x);
    _mm_storeu_pd(frames[0], cascadeSlice<0, na>(q, x));
    for (int32_t t = 1; t < length; ++t) {
        const __m128d xa = _mm_loadu_pd(frames[t]);
        const __m128d xb = _mm_loadu_pd(frames[t - 1]);
        remember(a, positionA, t, xa);
        remember(b, positionB, t - 1, xb);
        _mm_storeu_pd(frames[t], cascadeSlice<0, na>(q, xa));
        _mm_storeu_pd(frames[t - 1], cascadeSlice<na, total>(q, xb));
    }
    x = _mm_loadu_pd(frames[length - 1]);
    remember(b, positionB, length - 1, x);
    _mm_storeu_pd(frames[length - 1], cascadeSlice<na, total>(q, x));

    for (int32_t j = 0; j < total; ++j) storeStates(section(j), q[j]);
    for (KernelStage* stage : {&a, &b}) {
        stage->updateCounter = stage->updateCounter + length >= stage->updateInterval ? 0 : stage->updateCounter + length;
        stage->historyPosition = (stage->historyPosition + length) & historyMask;
    }
}

template <int32_t First>
KAVREL_V3 KAVREL_INLINE void filterPairOrEach(KernelStage* stages, double (*frames)[kernelMaxChannels], int32_t length) {
    const bool settled = [&] {
        for (int32_t s = First; s < First + 2; ++s) {
            if (stages[s].fading || stages[s].current.activeSections != shapeSections[s]) return false;
        }
        return true;
    }();
    if (settled) {
        filterStagePair<First>(stages, frames, length);
        return;
    }
    for (int32_t s = First; s < First + 2; ++s) stages[s].filterRun(frames, length, 2);
}

// All six stages of the tables' shape over one run as a skewed pipeline of 256-bit
// registers. The cascade's 21 sections form four segments; in one iteration segment k
// works on frame t - k, on the output segment k - 1 gave the iteration before, so the
// segments of an iteration do not wait for each other. A register holds a section of
// segment 2p in its low lanes and the section at the same position of segment 2p + 1 in
// its high lanes, both channels each: one operation does the work of four, lane by lane
// the one cascadeSlice does, so the numbers stay the same. At the run's start and end a
// segment without a frame runs on whatever it is given and gets its states back after.
constexpr int32_t segmentCount = 4;
constexpr int32_t segmentPairs = segmentCount / 2;
constexpr int32_t segmentStart[segmentCount + 1] = {0, 6, 11, 16, 21};
constexpr int32_t sectionsOf(int32_t firstStage, int32_t endStage) {
    int32_t count = 0;
    for (int32_t s = firstStage; s < endStage; ++s) count += shapeSections[s];
    return count;
}
static_assert(segmentStart[segmentCount] == sectionsOf(0, StageCount), "the segments cover the cascade");
constexpr int32_t segmentLength(int32_t k) { return segmentStart[k + 1] - segmentStart[k]; }
// Per pair: sections in 256-bit registers, and the low segment's extra ones in 128-bit registers.
constexpr int32_t quadsOf(int32_t p) { return segmentLength(2 * p + 1); }
constexpr int32_t tailOf(int32_t p) { return segmentLength(2 * p) - segmentLength(2 * p + 1); }
constexpr int32_t mostOverPairs(int32_t (*count)(int32_t)) {
    int32_t most = 1;
    for (int32_t p = 0; p < segmentPairs; ++p) most = std::max(most, count(p));
    return most;
}
constexpr int32_t maxQuads = mostOverPairs(quadsOf);
constexpr int32_t maxTail = mostOverPairs(tailOf);
constexpr bool highSegmentsNeverLonger() {
    for (int32_t p = 0; p < segmentPairs; ++p) {
        if (tailOf(p) < 0) return false;
    }
    return true;
}
static_assert(highSegmentsNeverLonger(), "a pair's high segment is never the longer one");
// The shortest run the pipeline takes: every segment gets a frame in some iteration.
constexpr int32_t skewedRunMinimum = segmentCount - 1;
// Below this length the pipeline's fill and drain cost more than the stage pairs' loops:
// runs between update points (16 frames) take the pairs, whole settled calls the pipeline.
constexpr int32_t skewedRunWorthwhile = 24;

// Stage and section of the cascade's section g.
struct SectionPlace {
    int32_t stage;
    int32_t index;
};
constexpr SectionPlace placeOf(int32_t g) {
    int32_t stage = 0;
    while (g >= shapeSections[stage]) {
        g -= shapeSections[stage];
        ++stage;
    }
    return {stage, g};
}

struct SectionQuads {
    __m256d b0, b1, b2, a1, a2, s1, s2;
};

KAVREL_V3 KAVREL_INLINE __m256d lanes(double low, double high) { return _mm256_setr_pd(low, low, high, high); }

KAVREL_V3 KAVREL_INLINE SectionQuads loadQuads(const BiquadSection& low, const BiquadSection& high) {
    return {lanes(low.b0, high.b0),
            lanes(low.b1, high.b1),
            lanes(low.b2, high.b2),
            lanes(low.a1, high.a1),
            lanes(low.a2, high.a2),
            _mm256_set_m128d(_mm_loadu_pd(high.s1), _mm_loadu_pd(low.s1)),
            _mm256_set_m128d(_mm_loadu_pd(high.s2), _mm_loadu_pd(low.s2))};
}

KAVREL_V3 KAVREL_INLINE void storeQuadStates(BiquadSection& low, BiquadSection& high, const SectionQuads& q) {
    _mm_storeu_pd(low.s1, _mm256_castpd256_pd128(q.s1));
    _mm_storeu_pd(low.s2, _mm256_castpd256_pd128(q.s2));
    _mm_storeu_pd(high.s1, _mm256_extractf128_pd(q.s1, 1));
    _mm_storeu_pd(high.s2, _mm256_extractf128_pd(q.s2, 1));
}

KAVREL_V3 KAVREL_INLINE __m256d quadSection(SectionQuads& q, __m256d x) {
    const __m256d y = _mm256_fmadd_pd(q.b0, x, q.s1);
    q.s1 = _mm256_add_pd(q.s2, _mm256_fmsub_pd(q.b1, x, _mm256_mul_pd(q.a1, y)));
    q.s2 = _mm256_fmsub_pd(q.b2, x, _mm256_mul_pd(q.a2, y));
    return y;
}

class SkewedRun {
public:
    KAVREL_V3 KAVREL_INLINE SkewedRun(KernelStage* stages, double (*frames)[kernelMaxChannels])
        : stages(stages), frames(frames) {
        for (int32_t p = 0; p < segmentPairs; ++p) {
            for (int32_t j = 0; j < quadsOf(p); ++j) q[p][j] = loadQuads(section(2 * p, j), section(2 * p + 1, j));
            for (int32_t k = 0; k < tailOf(p); ++k) tail[p][k] = loadPairs(section(2 * p, quadsOf(p) + k));
        }
        for (int32_t s = 0; s < StageCount; ++s) {
            for (int32_t c = 0; c < kernelMaxChannels; ++c) histories[s][c] = &stages[s].history[c][stages[s].historyPosition];
        }
    }

    // length >= skewedRunMinimum, and no stage's history wraps within the run. Iteration t gives segment k frame t - k where that is in the run.
    KAVREL_V3 KAVREL_INLINE void run(int32_t length) {
        fill<0>();
        for (int32_t t = segmentCount - 1; t < length; ++t) iterate<allSegments>(t);
        drain<0>(length);
        for (int32_t p = 0; p < segmentPairs; ++p) {
            for (int32_t j = 0; j < quadsOf(p); ++j) storeQuadStates(section(2 * p, j), section(2 * p + 1, j), q[p][j]);
            for (int32_t k = 0; k < tailOf(p); ++k) storeStates(section(2 * p, quadsOf(p) + k), tail[p][k]);
        }
        for (int32_t s = 0; s < StageCount; ++s) {
            KernelStage& stage = stages[s];
            stage.updateCounter = stage.updateCounter + length >= stage.updateInterval ? 0 : stage.updateCounter + length;
            stage.historyPosition = (stage.historyPosition + length) & historyMask;
        }
    }

private:
    static constexpr unsigned allSegments = (1u << segmentCount) - 1;

    // The first iterations, before the last segment has a frame: t = T gives segments 0 ... T.
    template <int32_t T>
    KAVREL_V3 KAVREL_INLINE void fill() {
        if constexpr (T < segmentCount - 1) {
            iterate<(2u << T) - 1>(T);
            fill<T + 1>();
        }
    }
    // The last iterations, after the first segment's last frame: t = length + D leaves out segments 0 ... D.
    template <int32_t D>
    KAVREL_V3 KAVREL_INLINE void drain(int32_t length) {
        if constexpr (D < segmentCount - 1) {
            iterate<allSegments & ~((2u << D) - 1)>(length + D);
            drain<D + 1>(length);
        }
    }

    BiquadSection& section(int32_t segment, int32_t j) const {
        const SectionPlace place = placeOf(segmentStart[segment] + j);
        return stages[place.stage].current.sections[place.index];
    }

    KAVREL_V3 KAVREL_INLINE void remember(int32_t stage, int32_t frame, __m128d x) {
        _mm_storel_pd(&histories[stage][0][frame], x);
        _mm_storeh_pd(&histories[stage][1][frame], x);
    }

    // Section j of segment k takes x on frame t - k: a stage's first section records its input.
    template <int32_t K, int32_t J>
    KAVREL_V3 KAVREL_INLINE void rememberInput(int32_t t, __m128d x) {
        constexpr SectionPlace place = placeOf(segmentStart[K] + J);
        if constexpr (place.index == 0) remember(place.stage, t - K, x);
    }

    template <unsigned Active>
    KAVREL_V3 KAVREL_INLINE void iterate(int32_t t) {
        constexpr int32_t last = segmentCount - 1;
        __m128d outputs[segmentCount];
        pairs<Active, 0>(t, (Active & 1u) ? _mm_loadu_pd(frames[t]) : _mm_setzero_pd(), outputs);
        if constexpr (((Active >> last) & 1u) != 0) _mm_storeu_pd(frames[t - last], outputs[last]);
        for (int32_t k = 0; k < segmentCount; ++k) carried[k] = outputs[k];
    }

    template <unsigned Active, int32_t P>
    KAVREL_V3 KAVREL_INLINE void pairs(int32_t t, __m128d firstInput, __m128d* outputs) {
        if constexpr (P < segmentPairs) {
            pair<Active, P>(t, P == 0 ? firstInput : carried[2 * P - 1], outputs);
            pairs<Active, P + 1>(t, firstInput, outputs);
        }
    }

    // Segments 2P (input: lowInput) and 2P + 1 (input: segment 2P's output of the iteration before).
    template <unsigned Active, int32_t P>
    KAVREL_V3 KAVREL_INLINE void pair(int32_t t, __m128d lowInput, __m128d* outputs) {
        constexpr bool lowActive = (Active >> (2 * P)) & 1u;
        constexpr bool highActive = (Active >> (2 * P + 1)) & 1u;
        __m256d keptS1[maxQuads];
        __m256d keptS2[maxQuads];
        if constexpr (!(lowActive && highActive)) {
            for (int32_t j = 0; j < quadsOf(P); ++j) {
                keptS1[j] = q[P][j].s1;
                keptS2[j] = q[P][j].s2;
            }
        }
        const __m256d out = quads<lowActive, highActive, P, 0>(t, _mm256_set_m128d(carried[2 * P], lowInput));
        if constexpr (!(lowActive && highActive)) {
            constexpr int keepLanes = (lowActive ? 0 : 0b0011) | (highActive ? 0 : 0b1100);
            for (int32_t j = 0; j < quadsOf(P); ++j) {
                q[P][j].s1 = _mm256_blend_pd(q[P][j].s1, keptS1[j], keepLanes);
                q[P][j].s2 = _mm256_blend_pd(q[P][j].s2, keptS2[j], keepLanes);
            }
        }
        outputs[2 * P + 1] = _mm256_extractf128_pd(out, 1);
        outputs[2 * P] = lowActive ? tailSections<P, 0>(t, _mm256_castpd256_pd128(out)) : _mm_setzero_pd();
    }

    template <bool LowActive, bool HighActive, int32_t P, int32_t J>
    KAVREL_V3 KAVREL_INLINE __m256d quads(int32_t t, __m256d x) {
        if constexpr (J == quadsOf(P)) {
            return x;
        } else {
            if constexpr (LowActive) rememberInput<2 * P, J>(t, _mm256_castpd256_pd128(x));
            if constexpr (HighActive) rememberInput<2 * P + 1, J>(t, _mm256_extractf128_pd(x, 1));
            return quads<LowActive, HighActive, P, J + 1>(t, quadSection(q[P][J], x));
        }
    }

    template <int32_t P, int32_t K>
    KAVREL_V3 KAVREL_INLINE __m128d tailSections(int32_t t, __m128d x) {
        if constexpr (K == tailOf(P)) {
            return x;
        } else {
            rememberInput<2 * P, quadsOf(P) + K>(t, x);
            return tailSections<P, K + 1>(t, cascadeSlice<K, K + 1>(tail[P], x));
        }
    }

    KernelStage* stages;
    double (*frames)[kernelMaxChannels];
    SectionQuads q[segmentPairs][maxQuads];
    SectionPairs tail[segmentPairs][maxTail];
    double* histories[StageCount][kernelMaxChannels];  // each stage's history from the run's first frame on
    __m128d carried[segmentCount] = {};  // each segment's output of the iteration before
};

// In pieces up to the first history wrap of any stage, so the pipeline writes each
// history at a fixed address plus the frame; a piece too short for the pipeline takes
// the stage pairs.
KAVREL_V3 void filterSkewed(KernelStage* stages, double (*frames)[kernelMaxChannels], int32_t length) {
    for (int32_t done = 0; done < length;) {
        int32_t piece = length - done;
        for (int32_t s = 0; s < StageCount; ++s) piece = std::min(piece, kernelHistoryLength - stages[s].historyPosition);
        if (piece >= skewedRunMinimum) {
            SkewedRun(stages, frames + done).run(piece);
        } else {
            filterPairOrEach<StageHp>(stages, frames + done, piece);
            filterPairOrEach<StageHf>(stages, frames + done, piece);
            filterPairOrEach<StageLm>(stages, frames + done, piece);
        }
        done += piece;
    }
}

KAVREL_V3 KAVREL_INLINE bool allOfShape(const KernelStage* stages) {
    for (int32_t s = 0; s < StageCount; ++s) {
        if (stages[s].fading || stages[s].current.activeSections != shapeSections[s]) return false;
    }
    return true;
}
#endif

}  // namespace

// --- KernelSet -------------------------------------------------------------------------

KAVREL_HOT void KernelSet::loadKernel(const KernelStage& stage, int32_t segmentIndex, double control) {
    segment = segmentIndex;
    const int32_t count = stage.sectionCount;
    activeSections = count;
    if (stage.table == nullptr) return;

    const int32_t rowLength = count * coefficientsPerSection;
    if (stage.pointCount < 2) {
        const double* row = stage.table + static_cast<ptrdiff_t>(entry) * rowLength;
        for (int32_t k = 0; k < count; ++k) {
            const double* r = row + k * coefficientsPerSection;
            BiquadSection& s = sections[k];
            s.b0 = r[0];
            s.b1 = r[1];
            s.b2 = r[2];
            s.a1 = r[3];
            s.a2 = r[4];
        }
        return;
    }

    const double w = std::clamp(stage.axisPosition(control) - segmentIndex, 0.0, 1.0);
    const ptrdiff_t lowerRow = 2 * (static_cast<ptrdiff_t>(entry) * (stage.pointCount - 1) + segmentIndex);
    const double* lower = stage.table + lowerRow * rowLength;
    const double* upper = lower + rowLength;
    for (int32_t k = 0; k < count; ++k) {
        const double* lo = lower + k * coefficientsPerSection;
        const double* up = upper + k * coefficientsPerSection;
        BiquadSection& s = sections[k];
        s.b0 = std::fma(w, up[0] - lo[0], lo[0]);
        s.b1 = std::fma(w, up[1] - lo[1], lo[1]);
        s.b2 = std::fma(w, up[2] - lo[2], lo[2]);
        s.a1 = std::fma(w, up[3] - lo[3], lo[3]);
        s.a2 = std::fma(w, up[4] - lo[4], lo[4]);
    }
}

void KernelSet::clearState() {
    for (BiquadSection& s : sections) {
        for (int32_t c = 0; c < kernelMaxChannels; ++c) {
            s.s1[c] = 0.0;
            s.s2[c] = 0.0;
        }
    }
}

// --- KernelStage: configuration ------------------------------------------------------------

void KernelStage::configureStage(const StageDescriptor& descriptor, int32_t interval, double sampleRate) {
    table = descriptor.table;
    entryCount = descriptor.entryCount;
    pointCount = descriptor.pointCount;
    sectionCount = std::clamp(descriptor.sectionCount, 1, kernelMaxSections);
    warped = descriptor.warped;
    boundaryFlags = descriptor.boundaryFlags;
    // The position of 0 is 0 on every axis.
    axisValueBits = 0;
    axisValuePosition = 0.0;

    updateInterval = std::max(interval, 1);
    smoothing = std::exp(-static_cast<double>(updateInterval) / (0.02 * sampleRate));
    switchFade = static_cast<int32_t>(std::lround(0.02 * sampleRate));
    boundaryFade = static_cast<int32_t>(std::lround(0.01 * sampleRate));
    settle();
}

void KernelStage::settle() {
    targetEntry = std::clamp(targetEntry, 0, std::max(entryCount - 1, 0));
    current.entry = targetEntry;
    current.clearState();
    control = target;
    current.loadKernel(*this, segmentOf(control), control);
    deferred = false;
    fading = false;
    fadeLength = switchFade;
    updateCounter = 0;
    fadeProgress = 0;
    std::fill(&history[0][0], &history[0][0] + kernelMaxChannels * kernelHistoryLength, 0.0);
    historyPosition = 0;
}

double KernelStage::axisPosition(double value) const {
    const auto bits = std::bit_cast<uint64_t>(value);
    if (bits == axisValueBits) return axisValuePosition;
    double x = clampUnit(value);
    if (warped) x = std::acos(1.0 - 2.0 * x) * inversePi;
    const double last = static_cast<double>(pointCount - 1);
    axisValueBits = bits;
    axisValuePosition = std::min(x * last, last);
    return axisValuePosition;
}

int32_t KernelStage::segmentOf(double value) const {
    if (pointCount < 2) return 0;
    return std::min(static_cast<int32_t>(axisPosition(value)), pointCount - 2);
}

bool KernelStage::isSettled() const {
    return control == target && current.entry == targetEntry && !fading && !deferred;
}

// --- KernelStage: processing -------------------------------------------------------------

void KernelStage::tickFrame(double* frame, int32_t frameChannels, int32_t& budget) {
    const int32_t channels = std::clamp(frameChannels, 0, kernelMaxChannels);
    channelCount = frameChannels;
    if (updateCounter == 0) updateControl(budget);
    double run[1][kernelMaxChannels] = {};
    for (int32_t c = 0; c < channels; ++c) run[0][c] = frame[c];
    filterRun(run, 1, channels);
    for (int32_t c = 0; c < channels; ++c) frame[c] = run[0][c];
}

KAVREL_HOT void KernelStage::filterRun(double (*frames)[kernelMaxChannels], int32_t length, int32_t channels) {
    updateCounter = updateCounter + length >= updateInterval ? 0 : updateCounter + length;
#if !KAVREL_PAIRS
    // Not fading (the x86-64 pair loops write the history on their own): the first
    // sections append the input to the history while they read it.
    if (!fading && current.activeSections > 0) {
        for (int32_t done = 0; done < length;) {
            const int32_t count = std::min(length - done, kernelHistoryLength - historyPosition);
            const RememberingRun run{frames + done, {&history[0][historyPosition], &history[1][historyPosition]}};
            filterSet(current, run, count, channels);
            done += count;
            historyPosition = (historyPosition + count) & historyMask;
        }
        return;
    }
#endif
    if (channels == 2) {
        remember<2>(*this, frames, length);
    } else if (channels == 1) {
        remember<1>(*this, frames, length);
    } else {
        remember<0>(*this, frames, length);
    }

    // While fading, both sets run on the same input and the output is their blend, with
    // weights 0, 1/L, ..., (L - 1)/L for the new set; from the fade's end on, current alone.
    int32_t done = 0;
    while (fading && done < length) {
        const int32_t count = std::min({length - done, std::max(fadeLength - fadeProgress, 1), passFrames});
        double old[passFrames][kernelMaxChannels];
        std::memcpy(old, frames + done, sizeof(old[0]) * static_cast<size_t>(count));
        filterSet(previous, FrameRun{old}, count, channels);
        filterSet(current, FrameRun{frames + done}, count, channels);
        for (int32_t i = 0; i < count; ++i) {
            const double w = static_cast<double>(fadeProgress) / static_cast<double>(fadeLength);
            for (int32_t c = 0; c < channels; ++c) frames[done + i][c] = (1.0 - w) * old[i][c] + w * frames[done + i][c];
            if (++fadeProgress >= fadeLength) fading = false;
        }
        done += count;
    }
    if (done < length) filterSet(current, FrameRun{frames + done}, length - done, channels);
}

KAVREL_HOT void KernelStage::updateControl(int32_t& budget) {
    double next = target + smoothing * (control - target);
    if (std::fabs(next - target) < snapTolerance) next = target;
    const bool moved = next != control;
    control = next;

    if (!moved && !fading && !deferred) {
        if (current.entry == targetEntry) return;
        if (budget < 1) {
            current.loadKernel(*this, segmentOf(control), control);
            return;
        }
        switchEntry(budget);
        return;
    }

    deferred = false;
    if (fading) {
        // A crossfade never starts while one runs: a new entry waits, both sets track.
        if (current.entry != targetEntry) {
            track();
            return;
        }
        checkBoundary(budget, false);
        return;
    }
    const bool canFade = budget > 0;
    if (current.entry != targetEntry) {
        if (canFade) {
            switchEntry(budget);
        } else {
            current.loadKernel(*this, segmentOf(control), control);
        }
        return;
    }
    checkBoundary(budget, canFade);
}

bool KernelStage::flaggedBetween(int32_t entry, int32_t segmentA, int32_t segmentB) const {
    if (boundaryFlags == nullptr || segmentA == segmentB) return false;
    const uint8_t* flags = boundaryFlags + static_cast<ptrdiff_t>(entry) * (pointCount - 1);
    for (int32_t j = std::min(segmentA, segmentB) + 1; j <= std::max(segmentA, segmentB); ++j) {
        if (flags[j] != 0) return true;
    }
    return false;
}

void KernelStage::checkBoundary(int32_t& budget, bool canFade) {
    const int32_t n = segmentOf(control);
    const int32_t m = current.segment;
    if (flaggedBetween(current.entry, n, m)) {
        if (canFade) {
            crossBoundary(n, budget);
            return;
        }
        // Hold at the near end of the old segment until a pre-roll is free.
        deferred = true;
        current.loadKernel(*this, m, control);
        if (fading) previous.loadKernel(*this, previous.segment, control);
        return;
    }
    if (!fading) {
        current.loadKernel(*this, n, control);
        return;
    }
    track();
}

void KernelStage::switchEntry(int32_t& budget) {
    previous = current;
    current.entry = targetEntry;
    current.clearState();
    current.loadKernel(*this, segmentOf(control), control);
    preroll(budget);
    startFade(switchFade);
    track();
}

void KernelStage::crossBoundary(int32_t segment, int32_t& budget) {
    previous = current;
    current.clearState();
    current.loadKernel(*this, segment, control);
    preroll(budget);
    startFade(boundaryFade);
    track();
}

void KernelStage::startFade(int32_t length) {
    fading = true;
    fadeLength = std::max(length, 1);
    fadeProgress = 0;
}

void KernelStage::track() {
    trackSet(current);
    trackSet(previous);
}

// Follows the control within the set's entry, stopping short of a flagged boundary.
void KernelStage::trackSet(KernelSet& set) const {
    int32_t n = segmentOf(control);
    if (flaggedBetween(set.entry, n, set.segment)) n = set.segment;
    set.loadKernel(*this, n, control);
}

// Warms the fresh current set over the input frames before this one, oldest first, so it
// enters the crossfade in the state it would have had running all along.
void KernelStage::preroll(int32_t& budget) {
    if (prerollLength < 1) return;
    budget -= 1;
    const int32_t channels = std::clamp(channelCount, 0, kernelMaxChannels);
    warmSet(current, HistoryRun{history, historyPosition - prerollLength}, prerollLength, channels);
}

// --- KernelBank ----------------------------------------------------------------------------

bool KernelBank::configureForRate(int32_t updateInterval, double sampleRate) {
    for (const TableRate& t : tableRates) {
        if (std::fabs(t.rate - sampleRate) < 0.5) {
            configureWith(t.descriptors, updateInterval, sampleRate);
            return true;
        }
    }
    return false;
}

void KernelBank::configureWith(const StageDescriptor* descriptors, int32_t updateInterval, double sampleRate) {
    for (int32_t i = 0; i < StageCount; ++i) stages[i].configureStage(descriptors[i], updateInterval, sampleRate);
    mixRampLength = static_cast<int32_t>(std::lround(0.02 * sampleRate));
    setTargets();
    snapToTargets();
}

void KernelBank::applySettings(const EqSettings& record) {
    settings = record;
    setTargets();
}

void KernelBank::setTargets() {
    KernelStage& hp = stages[StageHp];
    hp.target = 0.0;
    hp.targetEntry = limitedEntry(settings.hpEntry, hp.entryCount);
    KernelStage& lp = stages[StageLp];
    lp.target = 0.0;
    lp.targetEntry = limitedEntry(settings.lpEntry, lp.entryCount);

    struct Band {
        StageIndex stage;
        int32_t entry;
        double gain;
    };
    const Band bands[] = {
        {StageHf, settings.hfEntry, settings.hfGain},
        {StageHm, settings.hmEntry, settings.hmGain},
        {StageLm, settings.lmEntry, settings.lmGain},
        {StageLf, settings.lfEntry, settings.lfGain},
    };
    for (const Band& band : bands) {
        KernelStage& stage = stages[band.stage];
        stage.targetEntry = limitedEntry(band.entry, stage.entryCount);
        stage.target = clampUnit(band.gain);
    }
}

void KernelBank::snapToTargets() {
    for (KernelStage& stage : stages) stage.settle();
    mix = settings.eqIn ? 1.0 : 0.0;
}

namespace {

// Every stage over a run of frames without update points, in order.
#if KAVREL_PAIRS
KAVREL_V3 void filterStages(KernelStage* stages, double (*frames)[kernelMaxChannels], int32_t length, int32_t channels) {
    static_assert(StageCount == 6);
    if (channels != 2) {
        for (int32_t s = 0; s < StageCount; ++s) stages[s].filterRun(frames, length, channels);
        return;
    }
    if (length >= skewedRunWorthwhile && allOfShape(stages)) {
        filterSkewed(stages, frames, length);
        return;
    }
    filterPairOrEach<StageHp>(stages, frames, length);
    filterPairOrEach<StageHf>(stages, frames, length);
    filterPairOrEach<StageLm>(stages, frames, length);
}
KAVREL_BASELINE
#endif
void filterStages(KernelStage* stages, double (*frames)[kernelMaxChannels], int32_t length, int32_t channels) {
#if KAVREL_ARM_TRIPLES
    if (channels == 2 && cascadeOfShape(stages)) {
        filterCascade(stages, frames, length);
        return;
    }
#endif
    for (int32_t s = 0; s < StageCount; ++s) stages[s].filterRun(frames, length, channels);
}

// |x| <= kernelInputLimit, read from the bits: shifted out of the sign, a float's
// magnitude orders as an unsigned integer, NaN above infinity. On ARM this takes the
// test off the floating-point status flags.
bool withinInputLimit(float x) {
    return (std::bit_cast<uint32_t>(x) << 1) <= (std::bit_cast<uint32_t>(kernelInputLimit) << 1);
}

// (counter + length) mod interval; by a mask where the interval is a power of two (16 in
// the strip), as 32-bit ARM has no divide instruction and calls a library routine.
int32_t counterAfter(int32_t counter, int32_t length, int32_t interval) {
    const int32_t next = counter + length;
    if ((interval & (interval - 1)) == 0) return next & (interval - 1);
    return next % interval;
}

}  // namespace

template <int32_t Channels>
KAVREL_INLINE void KernelBank::processChannels(float* const* channels, int32_t frameCount, int32_t prerollPeriod) {
    int32_t budget = 1;
    const double mixTarget = settings.eqIn ? 1.0 : 0.0;
    const double step = mixRampLength >= 1 ? 1.0 / mixRampLength : 1.0;
    float* io[Channels];
    for (int32_t c = 0; c < Channels; ++c) io[c] = channels[c];
    // The sanitised input is kept for the mix (dry) and filtered in place (wet), both
    // frame by frame with the channels side by side, so each sample is read and checked once.
    double dry[passFrames][kernelMaxChannels];
    double wet[passFrames][kernelMaxChannels];
    for (int32_t start = 0; start < frameCount; start += passFrames) {
        const int32_t length = std::min(passFrames, frameCount - start);
        for (int32_t i = 0; i < length; ++i) {
            for (int32_t c = 0; c < Channels; ++c) {
                const float x = io[c][start + i];
                dry[i][c] = wet[i][c] = static_cast<double>(withinInputLimit(x) ? x : 0.0f);
            }
        }
        if (steadyStages()) {
            filterSteadyStages(wet, length, Channels);
        } else {
            filterMovingStages(wet, start, length, Channels, prerollPeriod, budget);
        }
        // Output = (1 - mix) dry + mix wet, the product with wet fused; mix ramps per frame
        // while "EQ In" changes and is constant otherwise.
        int32_t ramped = 0;
        for (int32_t i = 0; i < length && mix != mixTarget; ++i) {
            if (mix < mixTarget) mix = std::min(mix + step, mixTarget);
            if (mix > mixTarget) mix = std::max(mix - step, mixTarget);
            for (int32_t c = 0; c < Channels; ++c) {
                io[c][start + i] = static_cast<float>(std::fma(mix, wet[i][c], (1.0 - mix) * dry[i][c]));
            }
            ramped = i + 1;
        }
        const double held = mix;
        const double dryWeight = 1.0 - held;
        for (int32_t i = ramped; i < length; ++i) {
#pragma GCC unroll 2
            for (int32_t c = 0; c < Channels; ++c) {
                io[c][start + i] = static_cast<float>(std::fma(held, wet[i][c], dryWeight * dry[i][c]));
            }
        }
    }
}

// Every stage settled: an update changes nothing while the targets stay (and they stay
// for the whole call), so the frames run as one, and only the update counters move on.
bool KernelBank::steadyStages() const {
    for (const KernelStage& stage : stages) {
        if (!stage.isSettled()) return false;
    }
    return true;
}

void KernelBank::filterSteadyStages(double (*frames)[kernelMaxChannels], int32_t length, int32_t channels) {
    int32_t counters[StageCount];
    for (int32_t s = 0; s < StageCount; ++s) {
        stages[s].channelCount = channels;
        counters[s] = stages[s].updateCounter;
    }
    filterStages(stages, frames, length, channels);
    for (int32_t s = 0; s < StageCount; ++s) {
        stages[s].updateCounter = counterAfter(counters[s], length, stages[s].updateInterval);
    }
}

// Stage by stage over runs of frames between update points: at a run's first frame every
// stage whose update falls there updates, in the order HP, LP, HF, HM, LM, LF, as a frame
// by frame pass would do it, so the pre-roll budget goes where it always went.
void KernelBank::filterStagesByRuns(double (*frames)[kernelMaxChannels], int32_t length, int32_t channels,
                                    int32_t& budget) {
    for (int32_t done = 0; done < length;) {
        int32_t run = length - done;
        for (KernelStage& stage : stages) {
            stage.channelCount = channels;
            if (stage.updateCounter == 0) stage.updateControl(budget);
            run = std::min(run, std::max(stage.updateInterval - stage.updateCounter, 1));
        }
        filterStages(stages, frames + done, run, channels);
        done += run;
    }
}

// The frames from `start` of the call, cut where a period of the pre-roll budget begins
// (every prerollPeriod frames of the call, if set), which refills the budget there.
void KernelBank::filterMovingStages(double (*frames)[kernelMaxChannels], int32_t start, int32_t length,
                                    int32_t channels, int32_t prerollPeriod, int32_t& budget) {
    if (prerollPeriod < 1) return filterStagesByRuns(frames, length, channels, budget);
    for (int32_t done = 0; done < length;) {
        const int32_t intoPeriod = counterAfter(0, start + done, prerollPeriod);
        if (intoPeriod == 0) budget = 1;
        const int32_t piece = std::min(length - done, prerollPeriod - intoPeriod);
        filterStagesByRuns(frames + done, piece, channels, budget);
        done += piece;
    }
}

KAVREL_HOT void KernelBank::processFrames(float* const* channels, int32_t channelCount, int32_t frameCount,
                                          int32_t prerollPeriod) {
    if (channels == nullptr || frameCount < 1 || channelCount < 1) return;
    const int32_t count = std::min(channelCount, kernelMaxChannels);
    for (int32_t c = 0; c < count; ++c) {
        if (channels[c] == nullptr) return;
    }

    if (count == 2) {
        processChannels<2>(channels, frameCount, prerollPeriod);
    } else {
        processChannels<1>(channels, frameCount, prerollPeriod);
    }
}

bool KernelBank::isSettled() const {
    if (mix != (settings.eqIn ? 1.0 : 0.0)) return false;
    for (const KernelStage& stage : stages) {
        if (!stage.isSettled()) return false;
    }
    return true;
}
