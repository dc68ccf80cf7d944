#include "dsp/compressor_model.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#if defined(__arm__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

#include "dsp/portable_math.h"

namespace {

// Model constants at the ratio points 2, 4 and 10.
constexpr std::array<double, 3> kThresholdShift = {32.39281337895404, 22.7971624906366, 18.899302440611837};
constexpr std::array<double, 3> kFeedback = {1.1653965342019594, 1.162689555715825, 1.0420331399241398};
constexpr std::array<double, 3> kSlopeExponent = {0.6229021228640407, 1.5558554893254837, 2.1331556712494644};

constexpr double kAttackScale = 2.468355206443126;
constexpr double kReleaseScale = 1.0733233326248133;
constexpr double kAutoFastScale = 1.3116557140028624;
constexpr double kAutoMediumScale = 1.2050886762185185;
constexpr double kAutoSlowScale = 0.847119619549853;
constexpr double kKneeWidth = 0.004767637585656286;

constexpr double kLn2 = 0.6931471805599453;
constexpr double kLn4 = 1.3862943611198906;
constexpr double kLn2p5 = 0.9162907318741553;

// Choice tables: the model's own times, which differ from the labels.
constexpr std::array<double, 3> kRatios = {2.0, 4.0, 10.0};
constexpr std::array<double, 6> kAttackTimes = {0.0003854, 0.001269, 0.003854, 0.01269, 0.03854, 0.1269};
constexpr std::array<double, 4> kReleaseTimes = {0.0846, 0.1269, 0.2632, 0.564};
constexpr double kAutoFast = 0.04277;
constexpr double kAutoMedium = 0.6188;
constexpr double kAutoSlow = 5.1;

constexpr float kDetectorLimit = 1000000.0f;
constexpr float kDetectorFloor = 1e-12f;
constexpr float kSolvedResidual = 0.000002f;
constexpr float kSolvedStep = 0.000001f;
// Relative headroom of the gain computer's bound over its rounded value.
constexpr float kBoundMargin = 1.00001f;

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KAVREL_LEVELS_AHEAD 1
#else
#define KAVREL_LEVELS_AHEAD 0
#endif

double byRatio(const std::array<double, 3>& x, double ratio) {
    const double rho = std::log(std::max(ratio, 1.01));
    double t = 0.0;
    double lo = 0.0;
    double hi = 0.0;
    if (rho <= kLn4) {
        t = (rho - kLn2) / kLn2;
        lo = x[0];
        hi = x[1];
    } else {
        t = (rho - kLn4) / kLn2p5;
        lo = x[1];
        hi = x[2];
    }
    t = std::clamp(t, 0.0, 1.0);
    return lo + t * (hi - lo);
}

}  // namespace

CompressorSettings compressorSettings(int32_t ratioIndex, int32_t attackIndex, int32_t releaseIndex,
                                      float threshold) {
    CompressorSettings s;
    s.ratio = kRatios[static_cast<size_t>(std::clamp(ratioIndex, 0, 2))];
    s.attackTime = kAttackTimes[static_cast<size_t>(std::clamp(attackIndex, 0, 5))];
    const int32_t release = std::clamp(releaseIndex, 0, CompressorControls::kAutoRelease);
    const bool isAuto = release == CompressorControls::kAutoRelease;
    s.releaseTime = isAuto ? 0.0 : kReleaseTimes[static_cast<size_t>(release)];
    s.autoRelease = isAuto ? 1 : 0;
    s.autoFast = isAuto ? kAutoFast : 0.0;
    s.autoMedium = isAuto ? kAutoMedium : 0.0;
    s.autoSlow = isAuto ? kAutoSlow : 0.0;
    s.thresholdOffset = thresholdOffsetOf(threshold);
    return s;
}

double thresholdOffsetOf(float threshold) { return -24.0 - static_cast<double>(threshold); }

void CompressorModel::design(const CompressorSettings& s) {
    settings = s;
    ratioShift = byRatio(kThresholdShift, s.ratio);
    thrShift = s.thresholdOffset + ratioShift;
    f = -byRatio(kFeedback, s.ratio) * kDbToNeper;
    G = std::pow(10.0, byRatio(kSlopeExponent, s.ratio));

    T = 1.0 / fs;
    a = T / std::max(kAttackScale * s.attackTime, 1e-7);
    r = T / std::max(kReleaseScale * s.releaseTime, 1e-6);

    // "Auto": time constants of the fast, medium and slow paths; M normalises the implicit step.
    const double tau1 = std::max(kAutoFastScale * s.autoFast, 1e-6);
    const double tau2 = std::max(kAutoMediumScale * s.autoMedium, 1e-6);
    const double tau3 = std::max(kAutoSlowScale * s.autoSlow, 1e-6);
    alpha = T / tau1;
    const double M = 1.0 + T / tau2 + T / tau3;
    beta = (T / tau2) / M;
    gamma = (T / tau2) / M + (T / tau3) / M;

    // The exponent at which the gain computer's output falls to about 1e-7 dB.
    const double q = kKneeWidth * std::log(1e-7 / std::max(G * kKneeWidth, 1e-30));
    N = q > -1.0 ? std::log1p(q) : -1e30;

    // u(o) <= G max(exp(m + f o) - 1, 0) + G K ln 2, falling with o: at levels m up to
    // idleLimitLevel, u at the search limit (or above it) stays below half the limit,
    // far enough for every rounding, so the attack term of F there is exactly 0.
    const double room = 0.5 * kSearchLimit - G * kKneeWidth * kLn2;
    idleLimitLevel = room > 0.0 ? std::log1p(room / G) - f * kSearchLimit : -1e30;

    c.levelOffset = static_cast<float>(thrShift * kDbToNeper);
    c.f = static_cast<float>(f);
    c.G = static_cast<float>(G);
    c.K = static_cast<float>(kKneeWidth);
    c.GK = c.G * c.K;
    c.a = static_cast<float>(a);
    c.r = static_cast<float>(r);
    c.alpha = static_cast<float>(alpha);
    c.beta = static_cast<float>(beta);
    c.gamma = static_cast<float>(gamma);
    c.N = static_cast<float>(N);
    c.idleLimitLevel = static_cast<float>(idleLimitLevel);
    c.GKln2 = c.GK * static_cast<float>(kLn2);
}

void CompressorModel::moveThreshold(float threshold) {
    settings.thresholdOffset = thresholdOffsetOf(threshold);
    thrShift = settings.thresholdOffset + ratioShift;
    c.levelOffset = static_cast<float>(thrShift * kDbToNeper);
}

// The gain computer's bounds on kBoundedLow <= e <= kBoundedHigh (2^-12 ... 1).
//
// Exactly: with x = e^e - 1 and t = x / K, u = G K softplus(t), and for 0 < e <= 1
//   e + e^2/2 <= x <= e + e^2/2 + k e^3,  k = sum over n >= 3 of 1/n! = e - 5/2 < 0.2183,
//   t <= softplus(t) <= t + ln 2  (t >= 0),
// so G (e + e^2/2) <= u <= G (e + e^2/2 + k e^3) + G K ln 2.
//
// As computed, in single precision rounded to nearest (each operation within a factor
// 1 +- r, r = 2^-24; no fused operations): X = expf(e) is within 0.51 ulp of e^e, and
// X < 4, so |X - e^e| < 1.3e-7; X - 1 is exact (a multiple of X's ulp, below X), so
// the x the solver uses is within 1.3e-7 of the true one, which is at least e >= 2^-12:
// a relative error below 1.3e-7 * 2^12 < 5.4e-4. Softplus's value, max(t, 0) plus a
// non-negative logarithm rounded once, is at least t, and at most (t + ln 2)(1 + 3r)
// (its logarithm of a number in [0, 1] is within 0.51 ulp). With the products
// t = x / K, G K and u = (G K) softplus each one rounding:
//   u >= G x (1 - r)^3,  u <= (G x + G K ln 2)(1 + r)^6,
// where G K ln 2 stands for the coefficient GKln2 as rounded. The bounds below take at
// most four roundings before their final scale, lower = G (e + e^2/2)(1 - 2^-10) at most
// G (e + e^2/2)(1 - 2^-10)(1 + r)^4, upper at least (G (e + e^2/2 + k e^3) + G K ln 2)
// (1 - r)^7 (1 + 2^-10). So lower <= u needs (1 - 2^-10)(1 + r)^4 <= (1 - 5.4e-4)(1 - r)^3
// and u <= upper needs (1 + 5.4e-4)(1 + r)^6 <= (1 - r)^7 (1 + 2^-10): both hold, as
// 2^-10 = 9.8e-4 exceeds 5.4e-4 + 13 r = 5.4e-4 + 7.8e-7. The unit test checks both
// bounds against u for every float e of the range and every ratio.
constexpr float kBoundsCubic = 0.2183f;
constexpr float kBoundsLowerScale = 1.0f - 0x1p-10f;
constexpr float kBoundsUpperScale = 1.0f + 0x1p-10f;

CompressorModel::GainBounds CompressorModel::boundsAt(const Coefficients& c, float e) {
    const float square = e * e;
    const float quadratic = e + 0.5f * square;
    const float cubic = quadratic + kBoundsCubic * square * e;
    return {c.G * quadratic * kBoundsLowerScale, (c.G * cubic + c.GKln2) * kBoundsUpperScale};
}

float CompressorModel::detectorLevel(float left, float right) {
    const float absLeft = std::fabs(left);
    const float absRight = std::fabs(right);
    const float peak = absLeft < absRight ? absRight : absLeft;
    // The detector level from kDetectorFloor to kDetectorLimit, NaN counting as silence:
    // one test takes both NaN and levels below the floor, so the logarithm's argument is
    // always normal.
    return peak >= kDetectorFloor ? std::min(peak, kDetectorLimit) : kDetectorFloor;
}

namespace {
#if KAVREL_LEVELS_AHEAD
// The levels of n frames, kLanes at a time and the rest one by one, with the scalar level's
// operations lane by lane. They depend on the input alone, so a run takes them before
// its recursion: each frame's test of its level then resolves as soon as it is fetched
// (computed in the loop, a logarithm's latency behind, it went wrong late and cost more
// than the logarithms). On AVX2 the logarithms' doubles go four to a register, on
// AVX-512 eight.
template <int32_t kLanes>
[[gnu::always_inline]] inline void levelsOf(float offset, const float* left, const float* right, int32_t n,
                                            float* levels) {
    int32_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        float peaks[kLanes];
        for (int32_t lane = 0; lane < kLanes; ++lane) peaks[lane] = CompressorModel::detectorLevel(left[i + lane], right[i + lane]);
        float logs[kLanes];
        portable::logOfNormalLanes<kLanes>(peaks, logs);
        for (int32_t lane = 0; lane < kLanes; ++lane) levels[i + lane] = logs[lane] + offset;
    }
    for (; i < n; ++i) levels[i] = portable::logOfNormal(CompressorModel::detectorLevel(left[i], right[i])) + offset;
}
__attribute__((target("default"))) void detectorLevels(float offset, const float* left, const float* right,
                                                       int32_t n, float* levels) {
    levelsOf<4>(offset, left, right, n, levels);
}
__attribute__((target("arch=x86-64-v3"))) void detectorLevels(float offset, const float* left, const float* right,
                                                              int32_t n, float* levels) {
    levelsOf<4>(offset, left, right, n, levels);
}
__attribute__((target("arch=x86-64-v4"))) void detectorLevels(float offset, const float* left, const float* right,
                                                              int32_t n, float* levels) {
    levelsOf<8>(offset, left, right, n, levels);
}
#endif
}  // namespace

template <bool isAuto>
CompressorStepReport CompressorModel::advance(const Coefficients& c, float left, float right, float& y, float& z) {
    return advanceAt<isAuto>(c, portable::logOfNormal(detectorLevel(left, right)) + c.levelOffset, y, z);
}

template <bool isAuto>
CompressorStepReport CompressorModel::advanceAt(const Coefficients& c, float m, float& y, float& z) {
    const float l = isAuto ? (y + c.alpha * (z - c.gamma * z)) / (1.0f + c.alpha * (1.0f - c.beta))
                           : y / (1.0f + c.r);
    CompressorStepReport report{l, 0};

    // The gain computer's knee at e^(m + f o) = expE; its output u is G K times the knee's value.
    // The solver keeps e^(m + f o), the knee and u apart: as one aggregate GCC copied
    // them through the stack on every pass.
    const auto kneeAt = [&](float expE) { return portable::Softplus((expE - 1.0f) / c.K); };
    const auto gainComputer = [&](float o) { return kneeGain(c, portable::expf(m + c.f * o)); };
    const float releasePull = isAuto ? c.alpha * (1.0f - c.beta) : c.r;
    const auto residual = [&](float o, float u) {
        const float attack = c.a * std::max(u - o, 0.0f);
        const float release = isAuto ? c.alpha * (o - (z - c.gamma * z + c.beta * o)) : c.r * o;
        return (o - y) - attack + release;
    };

    float next = l;
    const float e = m + c.f * l;
    // Whether the gain computer at the release candidate asks for more gain reduction.
    // From kBoundedLow to kBoundedHigh bounds on u polynomial in e settle most frames as
    // soon as e is known (see boundsAt). Elsewhere u <= G max(exp(e) - 1, 0) + G K ln 2,
    // with a margin for every rounding of u, and exp(e) <= 1 for e <= 0: a candidate
    // above that bound needs no softplus, and often no exponential, to know the answer.
    //
    // On x86_64 the state staying at 0 or above (l >= 0, every step's result at least l,
    // z a weighting of non-negative values with weights below 1) gives f l <= 0 and
    // e <= m: a level below N settles the frame from the level alone, known (taken
    // ahead) before the recursion reaches the frame, so that branch costs little where it
    // goes wrong. The rest is taken in one verdict with no branch before it: branch by
    // branch, the tests on e went wrong on a random share of noisy frames, each time after
    // the recursion had run ahead. On ARM, which predicts nothing that far ahead, the
    // branches in turn execute fewer instructions.
#if KAVREL_LEVELS_AHEAD
    const auto asksForMore = [&] {
        if (m < c.N) return false;
        const bool below = e < c.N;
        const bool bounded = (e >= kBoundedLow) & (e <= kBoundedHigh);
        const GainBounds bounds = boundsAt(c, e);
        const bool lowerAbove = bounds.lower > l;
        const bool surelyMore = !below & bounded & lowerAbove;
        const bool surelyNot = below | (bounded & !lowerAbove & (bounds.upper < l)) |
                               (!below & !bounded & (e <= 0.0f) & (c.GKln2 * kBoundMargin < l));
        const int32_t verdict = static_cast<int32_t>(surelyMore) | (static_cast<int32_t>(surelyNot) << 1);
        if (verdict == 0) [[unlikely]] {
            const float expE = portable::expf(e);
            if (!bounded && (c.G * std::max(expE - 1.0f, 0.0f) + c.GKln2) * kBoundMargin < l) return false;
            return kneeGain(c, expE) > l;
        }
        return verdict == 1;
    };
#else
    const auto asksForMore = [&] {
        if (e < c.N) return false;
        const bool bounded = e >= kBoundedLow && e <= kBoundedHigh;
        if (bounded) {
            const GainBounds bounds = boundsAt(c, e);
            if (bounds.lower > l) return true;
            if (bounds.upper < l) return false;
        } else if (e <= 0.0f && c.GKln2 * kBoundMargin < l) {
            return false;
        }
        const float expE = portable::expf(e);
        if (!bounded && (c.G * std::max(expE - 1.0f, 0.0f) + c.GKln2) * kBoundMargin < l) return false;
        return kneeGain(c, expE) > l;
    };
#endif
    if (asksForMore()) {
        float upper = std::max(l, kSearchLimit);
        // Where u(upper) < upper, max(u - upper, 0) is 0 whatever u is: 0 stands in for it.
        const float uAtUpper = m <= c.idleLimitLevel ? 0.0f : gainComputer(upper);
        if (residual(upper, uAtUpper) < 0.0f) {
            next = upper;
        } else {
            float lower = l;
            // The search starts at the larger of l and y, within upper. Taken as values:
            // nested, the references std::max and std::min return put l and y on the stack.
            const float larger = std::max(l, y);
            float o = std::min(larger, upper);
            for (int32_t pass = 1;; ++pass) {
                report.passes = pass;
                const float expE = portable::expf(m + c.f * o);
                const portable::Softplus knee = kneeAt(expE);
                const float u = c.GK * knee.value();
                const float F = residual(o, u);
                if (std::fabs(F) < kSolvedResidual) {
                    next = o;
                    break;
                }
                float slope = 1.0f;
                if (u > o) {
                    const float du = c.f * expE * c.G * knee.slope();
                    slope = 1.0f - c.a * (du - 1.0f);
                }
                slope += releasePull;
                const float p = o - F / slope;
                if (F > 0.0f) {
                    upper = o;
                } else {
                    lower = o;
                }
                const float candidate = (lower < p && p < upper) ? p : (lower + upper) * 0.5f;
                if (std::fabs(candidate - o) < kSolvedStep || pass == kMaxPasses) {
                    next = candidate;
                    break;
                }
                o = candidate;
            }
        }
    }

    if (isAuto) z = z + c.beta * (next - z) - (c.gamma - c.beta) * z;
    y = next;
    return report;
}

CompressorStepReport CompressorModel::step(float left, float right) {
    float y = gainReduction;
    float z = slowState;
    const CompressorStepReport report = settings.autoRelease != 0 ? advance<true>(c, left, right, y, z)
                                                                  : advance<false>(c, left, right, y, z);
    gainReduction = y;
    slowState = z;
    return report;
}

#if defined(__arm__) && defined(__ARM_NEON)
namespace {
// The bits of detectorLevel for n frames, four at a time in NEON's integer unit: the
// bits of a non-negative float order as the float does, NaN above infinity, so the
// magnitudes' maximum and the clamp are integer maxima and minima. detectorLevel takes
// a NaN on the right as smaller than the left (its comparison fails) and a NaN on the
// left as silence: so here a NaN on the right becomes 0 before the maximum, and a NaN on
// the left puts the floor in its frame's place after the clamp. A function of its own:
// inlined, it cost the solver's loop its register allocation.
struct alignas(16) DetectorBounds {
    uint32_t infinity[4];
    uint32_t floor[4];
    uint32_t limit[4];
};
constexpr uint32_t kInfinityBits = 0x7f800000u;
constexpr uint32_t kFloorBits = std::bit_cast<uint32_t>(kDetectorFloor);
constexpr uint32_t kLimitBits = std::bit_cast<uint32_t>(kDetectorLimit);
constexpr DetectorBounds kDetectorBounds = {{kInfinityBits, kInfinityBits, kInfinityBits, kInfinityBits},
                                            {kFloorBits, kFloorBits, kFloorBits, kFloorBits},
                                            {kLimitBits, kLimitBits, kLimitBits, kLimitBits}};

[[gnu::noinline]] void detectorLevelBits(const float* left, const float* right, int32_t n, uint32_t* bits) {
    const int32_t quads = n / 4;
    if (quads > 0) {
        const float* const end = left + 4 * quads;
        const DetectorBounds* bounds = &kDetectorBounds;
        asm volatile(
            "vld1.32 {d16-d19}, [%[bounds]:128]!\n\t"
            "vld1.32 {d20-d21}, [%[bounds]:128]\n"
            "1:\n\t"
            "vld1.32 {d0-d1}, [%[left]]!\n\t"
            "vld1.32 {d2-d3}, [%[right]]!\n\t"
            "vbic.i32 q0, #0x80000000\n\t"
            "vbic.i32 q1, #0x80000000\n\t"
            "vcgt.u32 q2, q1, q8\n\t"
            "vcgt.u32 q3, q0, q8\n\t"
            "vbic q1, q1, q2\n\t"
            "vmax.u32 q0, q0, q1\n\t"
            "vmax.u32 q0, q0, q9\n\t"
            "vmin.u32 q0, q0, q10\n\t"
            "vbit q0, q9, q3\n\t"
            "vst1.32 {d0-d1}, [%[bits]]!\n\t"
            "cmp %[left], %[end]\n\t"
            "bne 1b"
            : [left] "+r"(left), [right] "+r"(right), [bits] "+r"(bits), [bounds] "+r"(bounds)
            : [end] "r"(end)
            : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d16", "d17", "d18", "d19", "d20", "d21", "cc", "memory");
    }
    for (int32_t i = 0; i < n % 4; ++i) {
        bits[i] = std::bit_cast<uint32_t>(CompressorModel::detectorLevel(left[i], right[i]));
    }
}
}  // namespace

// The detector levels of up to kLevelRun frames first, in the vector unit, then the
// solver frame by frame from their bits.
template <bool isAuto>
[[gnu::flatten]] void CompressorModel::runWith(const float* left, const float* right, int32_t n, float* gainDb) {
    constexpr int32_t kLevelRun = 32;
    const Coefficients k = c;
    float y = gainReduction;
    float z = slowState;
    uint32_t levels[kLevelRun];
    for (int32_t done = 0; done < n; done += kLevelRun) {
        const int32_t count = std::min(kLevelRun, n - done);
        detectorLevelBits(left + done, right + done, count, levels);
        for (int32_t i = 0; i < count; ++i) {
            advanceAt<isAuto>(k, portable::logOfNormalBits(levels[i]) + k.levelOffset, y, z);
            gainDb[done + i] = -y;
        }
    }
    gainReduction = y;
    slowState = z;
}
#elif !KAVREL_LEVELS_AHEAD
// The state and the coefficients stay in locals for the run: as members they could
// alias gainDb, and every store to it would make the compiler reload them.
template <bool isAuto>
[[gnu::flatten]] void CompressorModel::runWith(const float* left, const float* right, int32_t n, float* gainDb) {
    const Coefficients k = c;
    float y = gainReduction;
    float z = slowState;
    for (int32_t i = 0; i < n; ++i) {
        advance<isAuto>(k, left[i], right[i], y, z);
        gainDb[i] = -y;
    }
    gainReduction = y;
    slowState = z;
}
#endif

#if KAVREL_LEVELS_AHEAD
template <bool isAuto>
[[gnu::flatten]] void CompressorModel::runWithLevels(const float* levels, int32_t n, float* gainDb) {
    const Coefficients k = c;
    float y = gainReduction;
    float z = slowState;
    for (int32_t i = 0; i < n; ++i) {
        advanceAt<isAuto>(k, levels[i], y, z);
        gainDb[i] = -y;
    }
    gainReduction = y;
    slowState = z;
}

// The levels first, a block at a time, each block's recursion in a loop with no call in it.
void CompressorModel::run(const float* left, const float* right, int32_t n, float* gainDb) {
    constexpr int32_t kLevelsAhead = 32;
    float levels[kLevelsAhead];
    for (int32_t start = 0; start < n; start += kLevelsAhead) {
        const int32_t count = std::min(kLevelsAhead, n - start);
        detectorLevels(c.levelOffset, left + start, right + start, count, levels);
        if (settings.autoRelease != 0) {
            runWithLevels<true>(levels, count, gainDb + start);
        } else {
            runWithLevels<false>(levels, count, gainDb + start);
        }
    }
}
#else
void CompressorModel::run(const float* left, const float* right, int32_t n, float* gainDb) {
    if (settings.autoRelease != 0) {
        runWith<true>(left, right, n, gainDb);
    } else {
        runWith<false>(left, right, n, gainDb);
    }
}
#endif
