// The section loops of 32-bit ARM (ARMv7-A, VFPv4): three sections on both channels in
// assembly, the same operations as the portable loop on the same operands in the same
// order, with a register allocation of their own; and, while no stage fades, the bank's
// 21 sections as seven such triples, run on across update points.
#include <cstddef>
#include <type_traits>

#include "kernels/sections_portable.h"

#if defined(__arm__) && defined(__ARM_FEATURE_FMA) && defined(__ARM_NEON)

namespace {

using namespace sections;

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

// The whole cascade at once: all six stages of the tables' shape on both channels. Stage by stage, LP and HF and the fourth sections of HM and LM run in the
// compiled groups of one or two sections; taken in order, the 21 sections make seven
// triples for the assembly. Each triple goes over the whole run before the next, like a
// stage's groups, so every section sees the same inputs in the same order. A triple's
// sections may belong to two or three stages, so the assembly gets a pointer to each, and
// a stage that begins inside a triple has its input history written from the registers
// there (at most one such stage per triple with these shapes).
constexpr int32_t cascadeSections = [] {
    int32_t count = 0;
    for (const int32_t sections : shapeSections) count += sections;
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
    while (g >= shapeSections[stage]) g -= shapeSections[stage++];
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

// Inlined into both callers of runCascadeTriples: as calls of their own, three of the
// triples cost their arguments' setup on every run.
template <bool Input, int32_t Inner>
KAVREL_INLINE void runCascadeTriple(BiquadSection* q0, BiquadSection* q1, BiquadSection* q2, double* frames,
                                    int32_t count, const TripleHistories& histories) {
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

KAVREL_INLINE BiquadSection* cascadeSection(const StagePiece* stages, CascadePlace place) {
    return &stages[place.stage].set->sections[place.index];
}

// Triples T onwards over `count` frames.
template <int32_t T>
KAVREL_INLINE void runCascadeTriples(const StagePiece* stages, double* frames, int32_t count) {
    if constexpr (T < cascadeTriples) {
        constexpr int32_t first = sectionGroupSize * T;
        constexpr CascadePlace start = cascadePlace(first);
        constexpr int32_t inner = innerStart(T);
        const StagePiece& innerStage = stages[cascadePlace(first + inner).stage];
        const StagePiece& inputStage = stages[start.stage];
        const TripleHistories histories{{inputStage.history[0], inputStage.history[1]},
                                        {innerStage.history[0], innerStage.history[1]}};
        runCascadeTriple<start.index == 0, inner>(cascadeSection(stages, start),
                                                  cascadeSection(stages, cascadePlace(first + 1)),
                                                  cascadeSection(stages, cascadePlace(first + 2)), frames, count,
                                                  histories);
        runCascadeTriples<T + 1>(stages, frames, count);
    }
}

// How a run filtered in place takes its groups: three sections on both channels in the
// assembly, the rest in the compiled loop. The second group is a function of its own:
// inlined after the first, GCC kept nine of its coefficients on the stack and reloaded
// them every frame.
struct ArmGroups {
    template <int32_t First, int32_t N, int32_t Channels, class Run>
    static KAVREL_INLINE void first(KernelSet& set, const Run& run, int32_t count) {
        if constexpr (N == 3 && Channels == 2) {
            runArmTriple(&set.sections[First], run, count);
        } else {
            runSectionGroup<First, N, Channels>(set, run, count);
        }
    }
    template <int32_t First, int32_t N, int32_t Channels>
    static __attribute__((noinline)) void second(KernelSet& set, const FrameRun& run, int32_t count) {
        first<First, N, Channels>(set, run, count);
    }
};

// While no stage fades, a stereo run of the whole bank goes as the seven triples.
void filterStages(const StagePiece* stages, int32_t firstStage, int32_t stageCount,
                  double (*frames)[kernelMaxChannels], int32_t count, int32_t channels) {
    if (channels == 2 && firstStage == 0 && stageCount == StageCount && ofTablesShape(stages, 0, StageCount)) {
        if (count > 0) runCascadeTriples<0>(stages, frames[0], count);
        return;
    }
    runEachStage<ArmGroups>(stages, stageCount, frames, count, channels);
}

// The seven triples piece by piece between update points, the coefficients reloaded at
// each piece's start: the stage logic's own handling of every run stays out of the loop.
int32_t filterAcrossUpdates(const StagePiece* stages, double (*frames)[kernelMaxChannels], int32_t count,
                            const UpdatePoints& points) {
    // A piece of no frames would not end the assembly's loop.
    if (points.first < 1 || points.interval < 1 || !ofTablesShape(stages, 0, StageCount)) return 0;
    StagePiece pieces[StageCount];
    for (int32_t s = 0; s < StageCount; ++s) pieces[s] = stages[s];
    int32_t done = 0;
    for (int32_t point = points.first;; point += points.interval) {
        const int32_t end = point < count ? point : count;
        runCascadeTriples<0>(pieces, frames[done], end - done);
        for (StagePiece& piece : pieces) {
            piece.history[0] += end - done;
            piece.history[1] += end - done;
        }
        done = end;
        if (done == count || !points.update(points.context)) return done;
    }
}

void filterSet(KernelSet& set, double (*frames)[kernelMaxChannels], int32_t count, int32_t channels) {
    runScalar<ArmGroups>(set, FrameRun{frames}, count, channels);
}

void warmSet(KernelSet& set, const double (*history)[kernelHistoryLength], int32_t first, int32_t count,
             int32_t channels) {
    runScalar<ArmGroups>(set, HistoryRun{history, first}, count, channels);
}

// portableBlendRows with a section's five coefficients of each row in one load and the
// results in one store: the same vsub and vfma per coefficient (fma(w, up - lo, lo) is
// lo + (up - lo) w fused), where compiled code loads, blends and stores each on its own.
void blendRows(BiquadSection* sections, const double* lower, const double* upper, double w, int32_t count) {
    if (count <= 0) return;
    asm volatile(
        "1:\n\t"
        "vldmia %[lower]!, {d16-d20}\n\t"
        "vldmia %[upper]!, {d21-d25}\n\t"
        "vsub.f64 d21, d21, d16\n\t"
        "vsub.f64 d22, d22, d17\n\t"
        "vsub.f64 d23, d23, d18\n\t"
        "vsub.f64 d24, d24, d19\n\t"
        "vsub.f64 d25, d25, d20\n\t"
        "vfma.f64 d16, d21, %P[w]\n\t"
        "vfma.f64 d17, d22, %P[w]\n\t"
        "vfma.f64 d18, d23, %P[w]\n\t"
        "vfma.f64 d19, d24, %P[w]\n\t"
        "vfma.f64 d20, d25, %P[w]\n\t"
        "vstmia %[sections], {d16-d20}\n\t"
        "add %[sections], %[sections], #72\n\t"
        "subs %[count], %[count], #1\n\t"
        "bne 1b"
        : [sections] "+r"(sections), [lower] "+r"(lower), [upper] "+r"(upper), [count] "+r"(count)
        : [w] "w"(w)
        : "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "d24", "d25", "cc", "memory");
}

// The stage logic's stereo input and held-mix loops two frames at a time: each channel's
// two samples in one load or store (vld1 / vst1 of a doubleword register), the two frames'
// four doubles in one; the same conversions, vmul and vfma per sample. An odd count takes
// its first frame on its own, a frame's two doubles in one load or store.
void takeStereo(const float* left, const float* right, double (*dry)[kernelMaxChannels],
                double (*wet)[kernelMaxChannels], int32_t count) {
    if (count <= 0) return;
    const float* const end = left + count;
    if (count & 1) {
        asm volatile(
            "vldmia %[left]!, {s0}\n\t"
            "vldmia %[right]!, {s1}\n\t"
            "vcvt.f64.f32 d16, s0\n\t"
            "vcvt.f64.f32 d17, s1\n\t"
            "vstmia %[dry]!, {d16-d17}\n\t"
            "vstmia %[wet]!, {d16-d17}"
            : [left] "+r"(left), [right] "+r"(right), [dry] "+r"(dry), [wet] "+r"(wet)
            :
            : "d0", "d16", "d17", "memory");
        if (left == end) return;
    }
    asm volatile(
        "1:\n\t"
        "vld1.32 {d0}, [%[left]]!\n\t"
        "vld1.32 {d1}, [%[right]]!\n\t"
        "vcvt.f64.f32 d16, s0\n\t"
        "vcvt.f64.f32 d17, s2\n\t"
        "vcvt.f64.f32 d18, s1\n\t"
        "vcvt.f64.f32 d19, s3\n\t"
        "vstmia %[dry]!, {d16-d19}\n\t"
        "vstmia %[wet]!, {d16-d19}\n\t"
        "cmp %[left], %[end]\n\t"
        "bne 1b"
        : [left] "+r"(left), [right] "+r"(right), [dry] "+r"(dry), [wet] "+r"(wet)
        : [end] "r"(end)
        : "d0", "d1", "d16", "d17", "d18", "d19", "cc", "memory");
}

void mixStereo(const double (*dry)[kernelMaxChannels], const double (*wet)[kernelMaxChannels], double mix,
               float* left, float* right, int32_t count) {
    if (count <= 0) return;
    const double dryWeight = 1.0 - mix;
    const float* const end = left + count;
    if (count & 1) {
        asm volatile(
            "vldmia %[wet]!, {d16-d17}\n\t"
            "vldmia %[dry]!, {d18-d19}\n\t"
            "vmul.f64 d18, %P[dryWeight], d18\n\t"
            "vmul.f64 d19, %P[dryWeight], d19\n\t"
            "vfma.f64 d18, d16, %P[mix]\n\t"
            "vfma.f64 d19, d17, %P[mix]\n\t"
            "vcvt.f32.f64 s0, d18\n\t"
            "vcvt.f32.f64 s1, d19\n\t"
            "vstmia %[left]!, {s0}\n\t"
            "vstmia %[right]!, {s1}"
            : [left] "+r"(left), [right] "+r"(right), [dry] "+r"(dry), [wet] "+r"(wet)
            : [mix] "w"(mix), [dryWeight] "w"(dryWeight)
            : "d0", "d16", "d17", "d18", "d19", "memory");
        if (left == end) return;
    }
    asm volatile(
        "1:\n\t"
        "vldmia %[wet]!, {d16-d19}\n\t"
        "vldmia %[dry]!, {d20-d23}\n\t"
        "vmul.f64 d20, %P[dryWeight], d20\n\t"
        "vmul.f64 d21, %P[dryWeight], d21\n\t"
        "vmul.f64 d22, %P[dryWeight], d22\n\t"
        "vmul.f64 d23, %P[dryWeight], d23\n\t"
        "vfma.f64 d20, d16, %P[mix]\n\t"
        "vfma.f64 d21, d17, %P[mix]\n\t"
        "vfma.f64 d22, d18, %P[mix]\n\t"
        "vfma.f64 d23, d19, %P[mix]\n\t"
        "vcvt.f32.f64 s0, d20\n\t"
        "vcvt.f32.f64 s2, d21\n\t"
        "vcvt.f32.f64 s1, d22\n\t"
        "vcvt.f32.f64 s3, d23\n\t"
        "vst1.32 {d0}, [%[left]]!\n\t"
        "vst1.32 {d1}, [%[right]]!\n\t"
        "cmp %[left], %[end]\n\t"
        "bne 1b"
        : [left] "+r"(left), [right] "+r"(right), [dry] "+r"(dry), [wet] "+r"(wet)
        : [end] "r"(end), [mix] "w"(mix), [dryWeight] "w"(dryWeight)
        : "d0", "d1", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23", "cc", "memory");
}

const SectionLoops armv7Loops{"armv7",   filterStages, filterSet, warmSet, filterAcrossUpdates,
                              blendRows, takeStereo,   mixStereo};
const SectionLoops* const armv7Paths[] = {&armv7Loops};

}  // namespace

std::span<const SectionLoops* const> cpuSectionLoops() { return armv7Paths; }

#else

std::span<const SectionLoops* const> cpuSectionLoops() { return {}; }

#endif
