// The section loops of x86_64. The baseline path is the portable one (std::fma is a
// library call there, exactly rounded); on a CPU with FMA an x86-64-v3 path, chosen when
// the library is loaded, keeps both channels of a section in one 128-bit register (lane
// c computes exactly what the portable loop computes for channel c, with _mm_fmadd_pd and
// _mm_fmsub_pd, the same fused operations lane by lane), runs two adjacent stages in one
// loop with the second a frame behind, and a whole settled run of the bank as a skewed
// pipeline of 256-bit registers, which also runs on across the update points of moving
// stages. On a CPU with AVX-512 the x86-64-v4 path is taken instead: the same code
// compiled with 32 vector registers, except that the whole bank runs as a deeper pipeline
// of 512-bit registers (seven segments of three sections), with the same fused operations
// lane by lane.
#include "kernels/sections_portable.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(KAVREL_NO_CLONES)

#include <immintrin.h>

#include <cstddef>

// The helpers are written for x86-64-v3 and inlined into the entry points of each level
// (KAVREL_SECTION_LOOPS_FOR below), which compile them for that level.
#define KAVREL_V3 __attribute__((target("arch=x86-64-v3")))

namespace {

using namespace sections;

// A section's coefficients and both channels' states, one channel per lane.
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

// Both channels of frame i of a run, as one register.
KAVREL_V3 KAVREL_INLINE __m128d loadPair(const FrameRun& run, int32_t i) { return _mm_loadu_pd(run.frames[i]); }
KAVREL_V3 KAVREL_INLINE void storePair(const FrameRun& run, int32_t i, __m128d y) { _mm_storeu_pd(run.frames[i], y); }
KAVREL_V3 KAVREL_INLINE void remember(double* const* history, int32_t i, __m128d x) {
    _mm_storel_pd(&history[0][i], x);
    _mm_storeh_pd(&history[1][i], x);
}
KAVREL_V3 KAVREL_INLINE __m128d loadPair(const RememberingRun& run, int32_t i) {
    const __m128d x = _mm_loadu_pd(run.frames[i]);
    remember(run.history, i, x);
    return x;
}
KAVREL_V3 KAVREL_INLINE void storePair(const RememberingRun& run, int32_t i, __m128d y) {
    _mm_storeu_pd(run.frames[i], y);
}
KAVREL_V3 KAVREL_INLINE __m128d loadPair(const HistoryRun& run, int32_t i) {
    const int32_t index = (run.first + i) & historyMask;
    return _mm_set_pd(run.history[1][index], run.history[0][index]);
}
KAVREL_V3 KAVREL_INLINE void storePair(const HistoryRun&, int32_t, __m128d) {}

template <int32_t N, class Run>
KAVREL_V3 KAVREL_INLINE void runSectionPairs(KernelSet& set, const Run& run, int32_t count) {
    SectionPairs q[N];
    for (int32_t k = 0; k < N; ++k) q[k] = loadPairs(set.sections[k]);
    for (int32_t i = 0; i < count; ++i) storePair(run, i, cascadeSlice<0, N>(q, loadPair(run, i)));
    for (int32_t k = 0; k < N; ++k) storeStates(set.sections[k], q[k]);
}

// One set over a run: both channels in one register, one channel in the portable loop
// (compiled here with the FMA instructions).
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
    default: runScalar(set, run, count, channels); break;
    }
}

// Two adjacent stages of the tables' shape in one loop, the second working on frame t - 1
// while the first works on frame t: the two cascades are independent within an
// iteration, so their dependency chains overlap instead of running one after another (a
// single stage is bound by the chain from one frame's output to the next frame's state).
// Every operation on every sample is the one runSectionPairs does.
template <int32_t First>
KAVREL_V3 KAVREL_INLINE void filterStagePair(const StagePiece* pair, double (*frames)[kernelMaxChannels], int32_t length) {
    constexpr int32_t na = shapeSections[First];
    constexpr int32_t total = na + shapeSections[First + 1];
    KernelSet& a = *pair[0].set;
    KernelSet& b = *pair[1].set;
    auto section = [&](int32_t j) -> BiquadSection& { return j < na ? a.sections[j] : b.sections[j - na]; };
    SectionPairs q[total];
    for (int32_t j = 0; j < total; ++j) q[j] = loadPairs(section(j));
    double* const* historyA = pair[0].history;
    double* const* historyB = pair[1].history;
    // The first stage's first frame, both stages on frames t and t - 1, the second's last.
    __m128d x = _mm_loadu_pd(frames[0]);
    remember(historyA, 0, x);
    _mm_storeu_pd(frames[0], cascadeSlice<0, na>(q, x));
    for (int32_t t = 1; t < length; ++t) {
        const __m128d xa = _mm_loadu_pd(frames[t]);
        const __m128d xb = _mm_loadu_pd(frames[t - 1]);
        remember(historyA, t, xa);
        remember(historyB, t - 1, xb);
        _mm_storeu_pd(frames[t], cascadeSlice<0, na>(q, xa));
        _mm_storeu_pd(frames[t - 1], cascadeSlice<na, total>(q, xb));
    }
    x = _mm_loadu_pd(frames[length - 1]);
    remember(historyB, length - 1, x);
    _mm_storeu_pd(frames[length - 1], cascadeSlice<na, total>(q, x));
    for (int32_t j = 0; j < total; ++j) storeStates(section(j), q[j]);
}

// The stage pairs HP with LP, HF with HM, LM with LF.
KAVREL_V3 KAVREL_INLINE void filterPairFrom(int32_t first, const StagePiece* pair, double (*frames)[kernelMaxChannels],
                                            int32_t length) {
    switch (first) {
    case StageHp: filterStagePair<StageHp>(pair, frames, length); break;
    case StageHf: filterStagePair<StageHf>(pair, frames, length); break;
    default: filterStagePair<StageLm>(pair, frames, length); break;
    }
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
    KAVREL_V3 KAVREL_INLINE SkewedRun(const StagePiece* stages, double (*frames)[kernelMaxChannels])
        : stages(stages), frames(frames) {
        for (int32_t p = 0; p < segmentPairs; ++p) {
            for (int32_t j = 0; j < quadsOf(p); ++j) q[p][j] = loadQuads(section(2 * p, j), section(2 * p + 1, j));
            for (int32_t k = 0; k < tailOf(p); ++k) tail[p][k] = loadPairs(section(2 * p, quadsOf(p) + k));
        }
        for (int32_t s = 0; s < StageCount; ++s) {
            for (int32_t c = 0; c < kernelMaxChannels; ++c) histories[s][c] = stages[s].history[c];
        }
    }

    // length >= skewedRunMinimum. Iteration t gives segment k frame t - k where that is in the run.
    KAVREL_V3 KAVREL_INLINE void run(int32_t length) {
        fill<0>();
        for (int32_t t = segmentCount - 1; t < length; ++t) iterate<allSegments>(t);
        drain<0>(length);
        storeAll();
    }

    // As run, across update points (SectionLoops::filterAcrossUpdates): segment k takes
    // the coefficients of a point's frame u from iteration u + k on, the other segments
    // still working on the frames before it with the ones they have. A point needs the
    // segmentCount iterations from u to lie in the run, and points at least that far apart;
    // the first point after fill (points.first >= skewedRunMinimum). Returns the frames done.
    KAVREL_V3 KAVREL_INLINE int32_t runAcross(int32_t length, const UpdatePoints& points) {
        fill<0>();
        int32_t t = segmentCount - 1;
        int32_t end = length;
        for (int32_t point = points.first; point < length; point += points.interval) {
            if (point > length - segmentCount || !points.update(points.context)) {
                end = point;
                break;
            }
            for (; t < point; ++t) iterate<allSegments>(t);
            renewFrom<0>(t);
            t += segmentCount;
        }
        for (; t < end; ++t) iterate<allSegments>(t);
        drain<0>(end);
        storeAll();
        return end;
    }

private:
    static constexpr unsigned allSegments = (1u << segmentCount) - 1;

    KAVREL_V3 KAVREL_INLINE void storeAll() {
        for (int32_t p = 0; p < segmentPairs; ++p) {
            for (int32_t j = 0; j < quadsOf(p); ++j) storeQuadStates(section(2 * p, j), section(2 * p + 1, j), q[p][j]);
            for (int32_t k = 0; k < tailOf(p); ++k) storeStates(section(2 * p, quadsOf(p) + k), tail[p][k]);
        }
    }

    // Iterations u + K ... u + segmentCount - 1 (u = t - K), segment K's coefficients renewed before the first.
    template <int32_t K>
    KAVREL_V3 KAVREL_INLINE void renewFrom(int32_t t) {
        if constexpr (K < segmentCount) {
            renewSegment<K>();
            iterate<allSegments>(t);
            renewFrom<K + 1>(t + 1);
        }
    }

    // Segment K's coefficients from its sets: the low or high lanes of its pair's registers.
    template <int32_t K>
    KAVREL_V3 KAVREL_INLINE void renewSegment() {
        constexpr int32_t p = K / 2;
        constexpr int lanesOfK = K % 2 == 0 ? 0b0011 : 0b1100;
        for (int32_t j = 0; j < quadsOf(p); ++j) {
            const BiquadSection& s = section(K, j);
            SectionQuads& r = q[p][j];
            r.b0 = _mm256_blend_pd(r.b0, _mm256_set1_pd(s.b0), lanesOfK);
            r.b1 = _mm256_blend_pd(r.b1, _mm256_set1_pd(s.b1), lanesOfK);
            r.b2 = _mm256_blend_pd(r.b2, _mm256_set1_pd(s.b2), lanesOfK);
            r.a1 = _mm256_blend_pd(r.a1, _mm256_set1_pd(s.a1), lanesOfK);
            r.a2 = _mm256_blend_pd(r.a2, _mm256_set1_pd(s.a2), lanesOfK);
        }
        if constexpr (K % 2 == 0) {
            for (int32_t k = 0; k < tailOf(p); ++k) {
                const BiquadSection& s = section(K, quadsOf(p) + k);
                SectionPairs& r = tail[p][k];
                r.b0 = _mm_set1_pd(s.b0);
                r.b1 = _mm_set1_pd(s.b1);
                r.b2 = _mm_set1_pd(s.b2);
                r.a1 = _mm_set1_pd(s.a1);
                r.a2 = _mm_set1_pd(s.a2);
            }
        }
    }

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
        return stages[place.stage].set->sections[place.index];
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

    const StagePiece* stages;
    double (*frames)[kernelMaxChannels];
    SectionQuads q[segmentPairs][maxQuads];
    SectionPairs tail[segmentPairs][maxTail];
    double* histories[StageCount][kernelMaxChannels];  // each stage's history from the run's first frame on
    __m128d carried[segmentCount] = {};  // each segment's output of the iteration before
};


// Stereo: the whole bank as the skewed pipeline where the run is long enough for it,
// else the stage pairs where both stages of a pair are here, else stage by stage.
KAVREL_V3 KAVREL_INLINE void filterStagesWide(const StagePiece* stages, int32_t firstStage, int32_t stageCount,
                                              double (*frames)[kernelMaxChannels], int32_t count, int32_t channels) {
    if (count < 1) return;
    if (channels != 2) {
        runEachStage(stages, stageCount, frames, count, channels);
        return;
    }
    if (firstStage == 0 && stageCount == StageCount && count >= skewedRunWorthwhile &&
        ofTablesShape(stages, 0, StageCount)) {
        SkewedRun(stages, frames).run(count);
        return;
    }
    for (int32_t s = 0; s < stageCount;) {
        const int32_t stage = firstStage + s;
        if (stage % 2 == 0 && s + 1 < stageCount && ofTablesShape(stages + s, stage, 2)) {
            filterPairFrom(stage, stages + s, frames, count);
            s += 2;
            continue;
        }
        runPairs(*stages[s].set, RememberingRun{frames, stages[s].history}, count, 2);
        ++s;
    }
}

// Stereo runs of the tables' shape across update points, as the skewed pipeline.
KAVREL_V3 KAVREL_INLINE int32_t filterAcrossUpdatesWide(const StagePiece* stages, double (*frames)[kernelMaxChannels],
                                                        int32_t count, const UpdatePoints& points) {
    if (count < skewedRunWorthwhile || points.first < skewedRunMinimum || points.interval < segmentCount ||
        !ofTablesShape(stages, 0, StageCount))
        return 0;
    return SkewedRun(stages, frames).runAcross(count, points);
}

// On x86-64-v4 the pipeline is deeper: seven segments of three sections, in two 512-bit
// registers (segments 0 ... 3 and 4 ... 6, segment k in lanes 2 (k mod 4) and
// 2 (k mod 4) + 1, its two channels; the last two lanes of the second register run a
// section of zeros). Each iteration's chain of dependent operations is then three
// sections long instead of six, about as long as a section's own recursion from one frame
// to the next; one operation does the work of eight, lane by lane the one cascadeSlice
// does. In iteration t segment k works on frame t - k, its input the output segment k - 1
// gave the iteration before (the two registers shifted up by two lanes).
#define KAVREL_V4 __attribute__((target("arch=x86-64-v4")))
// GCC 12 takes the AVX-512 intrinsics' undefined start values for uninitialised ones.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

constexpr int32_t deepSegments = 7;
constexpr int32_t deepSegmentLength = 3;
constexpr int32_t deepRegisters = 2;
constexpr int32_t segmentsPerRegister = 4;
static_assert(deepSegments * deepSegmentLength == sectionsOf(0, StageCount), "the segments cover the cascade");
static_assert(deepSegments <= deepRegisters * segmentsPerRegister, "the registers hold the segments");
constexpr int32_t deepRunMinimum = deepSegments - 1;
// Below this length (measured: between 64 and 128 frames) the deep pipeline's longer fill
// and drain and its loading of 42 registers cost more than they save: SkewedRun takes it.
constexpr int32_t deepRunWorthwhile = 96;

struct SectionOctets {
    __m512d b0, b1, b2, a1, a2, s1, s2;
};

class DeepRun {
public:
    KAVREL_V4 KAVREL_INLINE DeepRun(const StagePiece* stages, double (*frames)[kernelMaxChannels])
        : stages(stages), frames(frames) {
        for (int32_t r = 0; r < deepRegisters; ++r) {
            for (int32_t j = 0; j < deepSegmentLength; ++j) {
                q[r][j].b0 = coefficients(r, j, &BiquadSection::b0);
                q[r][j].b1 = coefficients(r, j, &BiquadSection::b1);
                q[r][j].b2 = coefficients(r, j, &BiquadSection::b2);
                q[r][j].a1 = coefficients(r, j, &BiquadSection::a1);
                q[r][j].a2 = coefficients(r, j, &BiquadSection::a2);
                q[r][j].s1 = states(r, j, &BiquadSection::s1);
                q[r][j].s2 = states(r, j, &BiquadSection::s2);
            }
        }
        for (int32_t s = 0; s < StageCount; ++s) {
            for (int32_t c = 0; c < kernelMaxChannels; ++c) histories[s][c] = stages[s].history[c];
        }
    }

    // As SkewedRun::run; length >= deepRunMinimum.
    KAVREL_V4 KAVREL_INLINE void run(int32_t length) {
        fill<0>();
        for (int32_t t = deepSegments - 1; t < length; ++t) iterate<allSegments>(t);
        drain<0>(length);
        storeAll();
    }

    // As SkewedRun::runAcross, with deepSegments for segmentCount (points.first >= deepRunMinimum).
    KAVREL_V4 KAVREL_INLINE int32_t runAcross(int32_t length, const UpdatePoints& points) {
        fill<0>();
        int32_t t = deepSegments - 1;
        int32_t end = length;
        for (int32_t point = points.first; point < length; point += points.interval) {
            if (point > length - deepSegments || !points.update(points.context)) {
                end = point;
                break;
            }
            for (; t < point; ++t) iterate<allSegments>(t);
            renewFrom<0>(t);
            t += deepSegments;
        }
        for (; t < end; ++t) iterate<allSegments>(t);
        drain<0>(end);
        storeAll();
        return end;
    }

private:
    static constexpr unsigned allSegments = (1u << deepSegments) - 1;

    // The lanes of register r that hold a segment of `segments`.
    static constexpr __mmask8 lanesOf(unsigned segments, int32_t r) {
        unsigned lanes = 0;
        for (int32_t i = 0; i < segmentsPerRegister; ++i) {
            if ((segments >> (r * segmentsPerRegister + i)) & 1u) lanes |= 3u << (2 * i);
        }
        return static_cast<__mmask8>(lanes);
    }

    BiquadSection& section(int32_t segment, int32_t j) const {
        const SectionPlace place = placeOf(segment * deepSegmentLength + j);
        return stages[place.stage].set->sections[place.index];
    }

    // Section j of the register's segments (zeros past the last segment). Built in
    // registers: a 512-bit load of values just stored one by one would wait for them.
    KAVREL_V4 KAVREL_INLINE __m512d coefficients(int32_t r, int32_t j, double BiquadSection::*c) const {
        const auto of = [&](int32_t i) {
            const int32_t k = r * segmentsPerRegister + i;
            return k < deepSegments ? section(k, j).*c : 0.0;
        };
        const double c0 = of(0), c1 = of(1), c2 = of(2), c3 = of(3);
        return _mm512_setr_pd(c0, c0, c1, c1, c2, c2, c3, c3);
    }

    KAVREL_V4 KAVREL_INLINE __m512d states(int32_t r, int32_t j, double (BiquadSection::*s)[kernelMaxChannels]) const {
        const auto of = [&](int32_t i) {
            const int32_t k = r * segmentsPerRegister + i;
            return k < deepSegments ? _mm_loadu_pd(section(k, j).*s) : _mm_setzero_pd();
        };
        const __m256d low = _mm256_set_m128d(of(1), of(0));
        const __m256d high = _mm256_set_m128d(of(3), of(2));
        return _mm512_insertf64x4(_mm512_castpd256_pd512(low), high, 1);
    }

    KAVREL_V4 KAVREL_INLINE void storeStates(int32_t r, int32_t j, double (BiquadSection::*s)[kernelMaxChannels],
                                             __m512d value) {
        const auto put = [&](int32_t i, __m128d pair) {
            const int32_t k = r * segmentsPerRegister + i;
            if (k < deepSegments) _mm_storeu_pd(section(k, j).*s, pair);
        };
        put(0, _mm512_extractf64x2_pd(value, 0));
        put(1, _mm512_extractf64x2_pd(value, 1));
        put(2, _mm512_extractf64x2_pd(value, 2));
        put(3, _mm512_extractf64x2_pd(value, 3));
    }

    KAVREL_V4 KAVREL_INLINE void storeAll() {
        for (int32_t r = 0; r < deepRegisters; ++r) {
            for (int32_t j = 0; j < deepSegmentLength; ++j) {
                storeStates(r, j, &BiquadSection::s1, q[r][j].s1);
                storeStates(r, j, &BiquadSection::s2, q[r][j].s2);
            }
        }
    }

    // The first iterations, before the last segment has a frame: t = T gives segments 0 ... T.
    template <int32_t T>
    KAVREL_V4 KAVREL_INLINE void fill() {
        if constexpr (T < deepSegments - 1) {
            iterate<(2u << T) - 1>(T);
            fill<T + 1>();
        }
    }
    // The last iterations, after the first segment's last frame: t = length + D leaves out segments 0 ... D.
    template <int32_t D>
    KAVREL_V4 KAVREL_INLINE void drain(int32_t length) {
        if constexpr (D < deepSegments - 1) {
            iterate<allSegments & ~((2u << D) - 1)>(length + D);
            drain<D + 1>(length);
        }
    }

    // Iterations u + K ... u + deepSegments - 1 (u = t - K), segment K's coefficients renewed before the first.
    template <int32_t K>
    KAVREL_V4 KAVREL_INLINE void renewFrom(int32_t t) {
        if constexpr (K < deepSegments) {
            renewSegment<K>();
            iterate<allSegments>(t);
            renewFrom<K + 1>(t + 1);
        }
    }

    template <int32_t K>
    KAVREL_V4 KAVREL_INLINE void renewSegment() {
        constexpr int32_t r = K / segmentsPerRegister;
        constexpr __mmask8 lanes = lanesOf(1u << K, r);
#pragma GCC unroll 3
        for (int32_t j = 0; j < deepSegmentLength; ++j) {
            const BiquadSection& s = section(K, j);
            SectionOctets& o = q[r][j];
            o.b0 = _mm512_mask_blend_pd(lanes, o.b0, _mm512_set1_pd(s.b0));
            o.b1 = _mm512_mask_blend_pd(lanes, o.b1, _mm512_set1_pd(s.b1));
            o.b2 = _mm512_mask_blend_pd(lanes, o.b2, _mm512_set1_pd(s.b2));
            o.a1 = _mm512_mask_blend_pd(lanes, o.a1, _mm512_set1_pd(s.a1));
            o.a2 = _mm512_mask_blend_pd(lanes, o.a2, _mm512_set1_pd(s.a2));
        }
    }

    KAVREL_V4 KAVREL_INLINE void remember(int32_t stage, int32_t frame, __m128d x) {
        _mm_storel_pd(&histories[stage][0][frame], x);
        _mm_storeh_pd(&histories[stage][1][frame], x);
    }

    // The inputs of section J of the active segments of register R: a stage's first
    // section records its input.
    template <unsigned Active, int32_t R, int32_t J, int32_t I = 0>
    KAVREL_V4 KAVREL_INLINE void rememberInputs(int32_t t, __m512d x) {
        if constexpr (I < segmentsPerRegister) {
            constexpr int32_t k = R * segmentsPerRegister + I;
            if constexpr (k < deepSegments && ((Active >> k) & 1u) != 0) {
                constexpr SectionPlace place = placeOf(k * deepSegmentLength + J);
                if constexpr (place.index == 0) remember(place.stage, t - k, _mm512_extractf64x2_pd(x, I));
            }
            rememberInputs<Active, R, J, I + 1>(t, x);
        }
    }

    KAVREL_V4 KAVREL_INLINE __m512d sectionOf(SectionOctets& o, __m512d x) {
        const __m512d y = _mm512_fmadd_pd(o.b0, x, o.s1);
        o.s1 = _mm512_add_pd(o.s2, _mm512_fmsub_pd(o.b1, x, _mm512_mul_pd(o.a1, y)));
        o.s2 = _mm512_fmsub_pd(o.b2, x, _mm512_mul_pd(o.a2, y));
        return y;
    }

    template <unsigned Active>
    KAVREL_V4 KAVREL_INLINE void iterate(int32_t t) {
        const __m128d input = (Active & 1u) ? _mm_loadu_pd(frames[t]) : _mm_setzero_pd();
        // Lanes 6 and 7 of what comes before, below lanes 0 ... 5 of each register's outputs.
        __m512d x[deepRegisters];
        x[0] = _mm512_castsi512_pd(_mm512_alignr_epi64(_mm512_castpd_si512(carried[0]),
                                                       _mm512_castpd_si512(_mm512_broadcast_f64x2(input)), 6));
        x[1] = _mm512_castsi512_pd(
            _mm512_alignr_epi64(_mm512_castpd_si512(carried[1]), _mm512_castpd_si512(carried[0]), 6));
        __m512d keptS1[deepRegisters][deepSegmentLength];
        __m512d keptS2[deepRegisters][deepSegmentLength];
        if constexpr (Active != allSegments) {
            for (int32_t r = 0; r < deepRegisters; ++r) {
                for (int32_t j = 0; j < deepSegmentLength; ++j) {
                    keptS1[r][j] = q[r][j].s1;
                    keptS2[r][j] = q[r][j].s2;
                }
            }
        }
        sections<Active, 0>(t, x);
        if constexpr (Active != allSegments) {
            for (int32_t r = 0; r < deepRegisters; ++r) {
                const __mmask8 kept = static_cast<__mmask8>(~lanesOf(Active, r));
                for (int32_t j = 0; j < deepSegmentLength; ++j) {
                    q[r][j].s1 = _mm512_mask_blend_pd(kept, q[r][j].s1, keptS1[r][j]);
                    q[r][j].s2 = _mm512_mask_blend_pd(kept, q[r][j].s2, keptS2[r][j]);
                }
            }
        }
        constexpr int32_t last = deepSegments - 1;
        if constexpr (((Active >> last) & 1u) != 0) {
            _mm_storeu_pd(frames[t - last],
                          _mm512_extractf64x2_pd(x[last / segmentsPerRegister], last % segmentsPerRegister));
        }
        carried[0] = x[0];
        carried[1] = x[1];
    }

    template <unsigned Active, int32_t J>
    KAVREL_V4 KAVREL_INLINE void sections(int32_t t, __m512d* x) {
        if constexpr (J < deepSegmentLength) {
            rememberInputs<Active, 0, J>(t, x[0]);
            rememberInputs<Active, 1, J>(t, x[1]);
            x[0] = sectionOf(q[0][J], x[0]);
            x[1] = sectionOf(q[1][J], x[1]);
            sections<Active, J + 1>(t, x);
        }
    }

    const StagePiece* stages;
    double (*frames)[kernelMaxChannels];
    SectionOctets q[deepRegisters][deepSegmentLength];
    double* histories[StageCount][kernelMaxChannels];
    __m512d carried[deepRegisters] = {_mm512_setzero_pd(), _mm512_setzero_pd()};  // the outputs of the iteration before
};

// x86-64-v4: the whole bank over a long run as the deep pipeline, the rest as on x86-64-v3.
KAVREL_V4 KAVREL_INLINE void filterStagesDeep(const StagePiece* stages, int32_t firstStage, int32_t stageCount,
                                              double (*frames)[kernelMaxChannels], int32_t count, int32_t channels) {
    if (channels == 2 && firstStage == 0 && stageCount == StageCount && count >= deepRunWorthwhile &&
        ofTablesShape(stages, 0, StageCount)) {
        DeepRun(stages, frames).run(count);
        return;
    }
    filterStagesWide(stages, firstStage, stageCount, frames, count, channels);
}

KAVREL_V4 KAVREL_INLINE int32_t filterAcrossUpdatesDeep(const StagePiece* stages, double (*frames)[kernelMaxChannels],
                                                        int32_t count, const UpdatePoints& points) {
    if (count < deepRunWorthwhile || points.first < deepRunMinimum || points.interval < deepSegments)
        return filterAcrossUpdatesWide(stages, frames, count, points);
    if (!ofTablesShape(stages, 0, StageCount)) return 0;
    return DeepRun(stages, frames).runAcross(count, points);
}
#pragma GCC diagnostic pop

// portableBlendRows with a section's first four coefficients of each row in one 256-bit
// register: lane by lane the same difference and fused multiply-add, a2 on its own.
KAVREL_V3 KAVREL_INLINE void blendRowsWide(BiquadSection* sections, const double* lower, const double* upper, double w,
                                           int32_t count) {
    static_assert(kerneltables::coefficientsPerSection == 5, "a row section is b0, b1, b2, a1, a2");
    static_assert(offsetof(BiquadSection, a1) == offsetof(BiquadSection, b0) + 3 * sizeof(double),
                  "b0 ... a1 lie side by side");
    const __m256d weights = _mm256_set1_pd(w);
    const __m128d weight = _mm_set_sd(w);
    for (int32_t k = 0; k < count; ++k) {
        const double* lo = lower + k * kerneltables::coefficientsPerSection;
        const double* up = upper + k * kerneltables::coefficientsPerSection;
        BiquadSection& s = sections[k];
        const __m256d low = _mm256_loadu_pd(lo);
        _mm256_storeu_pd(&s.b0, _mm256_fmadd_pd(weights, _mm256_sub_pd(_mm256_loadu_pd(up), low), low));
        const __m128d lowA2 = _mm_load_sd(lo + 4);
        _mm_store_sd(&s.a2, _mm_fmadd_sd(weight, _mm_sub_sd(_mm_load_sd(up + 4), lowA2), lowA2));
    }
}

// blendRowsWide two sections at a time: their ten coefficients, side by side in the rows,
// as eight in a 512-bit register and two in a 128-bit one, each stored to its section
// under a mask (lane by lane the same difference and fused multiply-add).
KAVREL_V4 KAVREL_INLINE void blendRowsPaired(BiquadSection* sections, const double* lower, const double* upper,
                                             double w, int32_t count) {
    static_assert(sizeof(BiquadSection) == 9 * sizeof(double), "a section is its five coefficients and four states");
    static_assert(offsetof(BiquadSection, a2) == offsetof(BiquadSection, b0) + 4 * sizeof(double),
                  "b0 ... a2 lie side by side");
    constexpr int32_t perSection = kerneltables::coefficientsPerSection;
    const __m512d weights = _mm512_set1_pd(w);
    const __m128d weightPair = _mm_set1_pd(w);
    int32_t k = 0;
    for (; k + 2 <= count; k += 2) {
        const double* lo = lower + k * perSection;
        const double* up = upper + k * perSection;
        const __m512d low = _mm512_loadu_pd(lo);
        const __m512d first = _mm512_fmadd_pd(weights, _mm512_sub_pd(_mm512_loadu_pd(up), low), low);
        // Lanes 0 ... 4 are the first section's b0 ... a2, lanes 5 ... 7 the second's b0 ... b2:
        // a section is nine doubles, so a store from the first one's a2 on puts lane 5 on
        // the second one's b0.
        double* const firstB0 = &sections[k].b0;
        _mm512_mask_storeu_pd(firstB0, 0x1f, first);
        _mm512_mask_storeu_pd(firstB0 + 4, 0xe0, first);
        const __m128d lowTail = _mm_loadu_pd(lo + 8);
        _mm_storeu_pd(&sections[k + 1].a1,
                      _mm_fmadd_pd(weightPair, _mm_sub_pd(_mm_loadu_pd(up + 8), lowTail), lowTail));
    }
    if (k < count) blendRowsWide(sections + k, lower + k * perSection, upper + k * perSection, w, count - k);
}

// The five functions of the interface, compiled for one CPU level.
#define KAVREL_SECTION_LOOPS_FOR(level, name, filterWholeBank, filterAcross, blendWholeRows)                         \
    __attribute__((target("arch=" level))) void filterStages##name(                                                \
        const StagePiece* stages, int32_t firstStage, int32_t stageCount, double (*frames)[kernelMaxChannels],     \
        int32_t count, int32_t channels) {                                                                         \
        filterWholeBank(stages, firstStage, stageCount, frames, count, channels);                                  \
    }                                                                                                              \
    __attribute__((target("arch=" level))) void filterSet##name(KernelSet& set, double (*frames)[kernelMaxChannels], \
                                                                int32_t count, int32_t channels) {                 \
        runPairs(set, FrameRun{frames}, count, channels);                                                          \
    }                                                                                                              \
    __attribute__((target("arch=" level))) void warmSet##name(KernelSet& set,                                      \
                                                              const double (*history)[kernelHistoryLength],        \
                                                              int32_t first, int32_t count, int32_t channels) {    \
        runPairs(set, HistoryRun{history, first}, count, channels);                                                \
    }                                                                                                              \
    __attribute__((target("arch=" level))) int32_t filterAcrossUpdates##name(                                      \
        const StagePiece* stages, double (*frames)[kernelMaxChannels], int32_t count, const UpdatePoints& points) { \
        return filterAcross(stages, frames, count, points);                                                        \
    }                                                                                                              \
    __attribute__((target("arch=" level))) void blendRows##name(BiquadSection* sections, const double* lower,      \
                                                                const double* upper, double w, int32_t count) {    \
        blendWholeRows(sections, lower, upper, w, count);                                                          \
    }                                                                                                              \
    const SectionLoops name##Loops{level,         filterStages##name,        filterSet##name,                     \
                                   warmSet##name, filterAcrossUpdates##name, blendRows##name};

KAVREL_SECTION_LOOPS_FOR("x86-64-v3", V3, filterStagesWide, filterAcrossUpdatesWide, blendRowsWide)
// x86-64-v4 (AVX-512): the whole bank as the deep pipeline, the rest the same code with 32
// vector registers instead of 16 for the compiler to keep the states in.
KAVREL_SECTION_LOOPS_FOR("x86-64-v4", V4, filterStagesDeep, filterAcrossUpdatesDeep, blendRowsPaired)

// The paths this CPU runs, as the library's other x86-64-v3 clones are chosen.
struct Runnable {
    const SectionLoops* loops[2] = {};
    size_t count = 0;
};

Runnable runnableHere() {
    __builtin_cpu_init();
    Runnable r;
    if (__builtin_cpu_supports("x86-64-v3")) r.loops[r.count++] = &V3Loops;
    if (__builtin_cpu_supports("x86-64-v4")) r.loops[r.count++] = &V4Loops;
    return r;
}

}  // namespace

std::span<const SectionLoops* const> cpuSectionLoops() {
    static const Runnable runnable = runnableHere();
    return {runnable.loops, runnable.count};
}

#else

std::span<const SectionLoops* const> cpuSectionLoops() { return {}; }

#endif
