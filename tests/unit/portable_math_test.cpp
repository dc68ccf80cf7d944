// The compressor's own exponential and logarithms against the C library and against a
// double-precision reference, over every float of the range their callers pass (natively;
// the emulated ARM suite takes a sample), a sample of the rest, and at the edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dsp/portable_math.h"

namespace {

// Natively every float of each caller's range and every 257th elsewhere; softplus and the
// logistic, composed of the functions checked whole, every 5th. Under the emulator a
// sample of each.
#ifdef KAVREL_EXHAUSTIVE_SWEEPS
constexpr int64_t kCallerStride = 1;
constexpr int64_t kCompositionStride = 5;
constexpr int64_t kElsewhereStride = 257;
constexpr int64_t kMaxWorkers = 8;
#else
constexpr int64_t kCallerStride = 4099;
constexpr int64_t kCompositionStride = 4099;
constexpr int64_t kElsewhereStride = 65537;
constexpr int64_t kMaxWorkers = 1;
#endif

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kSmallestNormal = std::numeric_limits<float>::min();
constexpr float kSmallestDenormal = std::numeric_limits<float>::denorm_min();
constexpr float kDenormal = kSmallestDenormal * 4096.0f;
constexpr float kLn2 = 0.693147182f;
constexpr double kDbToNeper = 0.11512925464970228;
// Below this magnitude e^x, softplus and the logistic round to 1, ln 2 and 1/2.
constexpr float kRoundsToConstant = 0x1p-25f;

// Floats in increasing order as consecutive integers: -0 and +0 share 0.
int64_t orderedIndex(float x) {
    const auto bits = std::bit_cast<int32_t>(x);
    return bits < 0 ? -static_cast<int64_t>(bits & 0x7fffffff) : bits;
}

float fromOrderedIndex(int64_t k) {
    return k < 0 ? -std::bit_cast<float>(static_cast<int32_t>(-k)) : std::bit_cast<float>(static_cast<int32_t>(k));
}

int64_t ulpDistance(float a, float b) {
    if (a == b || (std::isnan(a) && std::isnan(b))) return 0;
    if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<int64_t>::max();
    return std::abs(orderedIndex(a) - orderedIndex(b));
}

// |got - truth| in units of the single-precision spacing at truth (a normal float).
double ulpsFrom(float got, double truth) {
    if (std::fabs(truth) > kMax) return static_cast<float>(truth) == got ? 0.0 : std::numeric_limits<double>::infinity();
    const uint64_t exponent = std::bit_cast<uint64_t>(truth) & 0x7ff0000000000000u;
    const double spacing = std::bit_cast<double>(exponent - (uint64_t{23} << 52));
    return std::fabs(static_cast<double>(got) - truth) / spacing;
}

// What one function did over a sweep. Results whose true value lies below the smallest
// normal float are expected to be exactly 0, and inputs that must give one exact value
// are counted as misses when they do not.
struct Errors {
    int64_t toLibm = 0;       // largest distance to the C library, in ulps
    double toTruth = 0.0;     // largest error against the double reference, in ulps
    float worstInput = 0.0f;  // where toTruth was reached
    int64_t misses = 0;
    int64_t checked = 0;

    void add(float x, float got, float libm, double truth) {
        ++checked;
        if (std::fabs(truth) < kSmallestNormal) {
            if (got != 0.0f) ++misses;
            return;
        }
        toLibm = std::max(toLibm, ulpDistance(got, libm));
        const double e = ulpsFrom(got, truth);
        if (e > toTruth) {
            toTruth = e;
            worstInput = x;
        }
    }
    void expect(float got, float exact) {
        ++checked;
        if (std::bit_cast<uint32_t>(got) != std::bit_cast<uint32_t>(exact)) ++misses;
    }
    void merge(const Errors& o) {
        toLibm = std::max(toLibm, o.toLibm);
        if (o.toTruth > toTruth) {
            toTruth = o.toTruth;
            worstInput = o.worstInput;
        }
        misses += o.misses;
        checked += o.checked;
    }
};

// Calls visit(x, errors...) for every stride-th float from lo to hi inclusive, in
// parallel natively; each visit fills one Errors per function it checks.
template <size_t Functions, class Visit>
void sweep(std::array<Errors, Functions>& total, float lo, float hi, int64_t stride, Visit visit) {
    const int64_t first = orderedIndex(lo);
    const int64_t count = (orderedIndex(hi) - first) / stride + 1;
    const int64_t workers = std::clamp<int64_t>(std::thread::hardware_concurrency(), 1, kMaxWorkers);
    std::mutex totalLock;
    const auto share = [&](int64_t w) {
        std::array<Errors, Functions> mine{};
        for (int64_t k = w; k < count; k += workers) visit(fromOrderedIndex(first + k * stride), mine);
        const std::lock_guard<std::mutex> hold(totalLock);
        for (size_t f = 0; f < Functions; ++f) total[f].merge(mine[f]);
    };
    if (workers == 1) return share(0);
    std::vector<std::thread> threads;
    for (int64_t w = 0; w < workers; ++w) threads.emplace_back(share, w);
    for (std::thread& t : threads) t.join();
}

struct Bounds {
    int64_t toLibm;
    double toTruth;
};

void report(const char* name, const Errors& e, Bounds bounds) {
    std::printf("%s: %lld inputs, max %.5f ulp from the true value (at %.9g), max %lld ulp from libm\n", name,
                static_cast<long long>(e.checked), e.toTruth, static_cast<double>(e.worstInput),
                static_cast<long long>(e.toLibm));
    EXPECT_GT(e.checked, 0);
    EXPECT_LE(e.toLibm, bounds.toLibm) << name;
    EXPECT_LT(e.toTruth, bounds.toTruth) << name;
    EXPECT_EQ(e.misses, 0) << name;
}

// The single functions: within about half an ulp of the truth, at most one from libm.
constexpr Bounds kRoundedOnce = {1, 0.51};

TEST(PortableMathSweep, ExpOfEveryFloatFromZeroToOverflow) {
    std::array<Errors, 1> e{};
    const auto check = [](float x, std::array<Errors, 1>& out) {
        out[0].add(x, portable::expf(x), std::exp(x), std::exp(static_cast<double>(x)));
    };
    sweep(e, -104.0f, -kRoundsToConstant, kCallerStride, check);
    sweep(e, kRoundsToConstant, 89.0f, kCallerStride, check);
    sweep(e, std::nextafter(-kRoundsToConstant, 0.0f), std::nextafter(kRoundsToConstant, 0.0f), kCallerStride,
          [](float x, std::array<Errors, 1>& out) { out[0].expect(portable::expf(x), 1.0f); });
    report("expf", e[0], kRoundedOnce);
}

// The softplus's e^-|t| skips expf's overflow test: the same bits for every float from
// -104 to 0, where the results are not 0, and every 65537th below.
TEST(PortableMathSweep, ExpOfNonPositiveIsExpfUpToZero) {
    std::array<Errors, 1> e{};
    const auto check = [](float x, std::array<Errors, 1>& out) {
        out[0].expect(portable::expOfNonPositive(x), portable::expf(x));
    };
    sweep(e, -104.0f, 0.0f, kCallerStride, check);
    sweep(e, -kMax, -104.0f, kElsewhereStride, check);
    EXPECT_TRUE(std::isnan(portable::expOfNonPositive(kNaN)));
    EXPECT_EQ(portable::expOfNonPositive(-kInf), 0.0f);
    EXPECT_EQ(portable::expOfNonPositive(-0.0f), 1.0f);
    EXPECT_GT(e[0].checked, 0);
    EXPECT_EQ(e[0].misses, 0);
}

// The stage applies e^(gainDb ln 10 / 20) for the model's gains of 0 to -60 dB.
TEST(PortableMathSweep, AppliedGainOfEveryGainTheModelGives) {
    std::array<Errors, 1> e{};
    sweep(e, -60.0f, -0x1p-23f, kCallerStride, [](float gainDb, std::array<Errors, 1>& out) {
        const double x = static_cast<double>(gainDb) * kDbToNeper;
        out[0].add(gainDb, portable::expToFloat(x), static_cast<float>(std::exp(x)), std::exp(x));
    });
    sweep(e, std::nextafter(-0x1p-23f, 0.0f), 0.0f, kCallerStride, [](float gainDb, std::array<Errors, 1>& out) {
        out[0].expect(portable::expToFloat(static_cast<double>(gainDb) * kDbToNeper), 1.0f);
    });
    report("exp of the applied gain", e[0], kRoundedOnce);
}

// The stage's applied gain skips expToFloat's special cases (one at a time, also the test
// for results below the smallest normal), and its four lanes take the same operations:
// the same bits for every gain, each lane on a different value.
TEST(PortableMathSweep, ExpInRangeIsExpToFloatForEveryGainTheModelGives) {
    std::array<Errors, 4> e{};
    sweep(e, -60.0f, 0.0f, kCallerStride, [](float gainDb, std::array<Errors, 4>& out) {
        const double x = static_cast<double>(gainDb) * kDbToNeper;
        out[0].expect(portable::expToFloatInRange(x), portable::expToFloat(x));
        out[2].expect(portable::expToNormalFloat(x), portable::expToFloat(x));
        out[3].expect(portable::expOfAttenuation(x), portable::expToFloat(x));
        if ((std::bit_cast<uint32_t>(gainDb) & 3u) != 0) return;  // four lanes from every fourth float
        const double lanes[4] = {x, x / 2.0, x / 3.0, -x / 5.0 - 6.0};
        float gains[4];
        portable::expToFloatInRangeLanes(lanes, gains);
        for (int32_t lane = 0; lane < 4; ++lane) out[1].expect(gains[lane], portable::expToFloatInRange(lanes[lane]));
    });
    // The table's end (-72.2 dB) and beyond, as gains.
    sweep(e, -160.0f, -60.0f, kCallerStride, [](float gainDb, std::array<Errors, 4>& out) {
        const double x = static_cast<double>(gainDb) * kDbToNeper;
        out[3].expect(portable::expOfAttenuation(x), portable::expToFloat(x));
    });
    // And over the rest of the range where it needs no test.
    sweep(e, -87.0f, 89.0f, kElsewhereStride, [](float x, std::array<Errors, 4>& out) {
        out[2].expect(portable::expToNormalFloat(x), portable::expToFloat(x));
        out[3].expect(portable::expOfAttenuation(x), portable::expToFloat(x));
    });
    for (const Errors& errors : e) {
        EXPECT_GT(errors.checked, 0);
        EXPECT_EQ(errors.misses, 0);
    }
}

// The detector's levels are 1e-12 to 1e6.
TEST(PortableMathSweep, LogOfEveryDetectorLevelAndOfPositiveFloatsElsewhere) {
    std::array<Errors, 1> e{};
    const auto check = [](float x, std::array<Errors, 1>& out) {
        out[0].add(x, portable::logf(x), std::log(x), std::log(static_cast<double>(x)));
    };
    sweep(e, 1e-12f, 1e6f, kCallerStride, check);
    sweep(e, kSmallestDenormal, 1e-12f, kElsewhereStride, check);
    sweep(e, 1e6f, kMax, kElsewhereStride, check);
    report("logf", e[0], kRoundedOnce);
}

// The detector's logarithm skips logf's special cases, and its lanes (four and eight)
// take the same operations: the same bits over every float of the detector's levels (each
// in its own lane beside others of the range) and every 257th of the other positive
// normal floats.
template <int32_t kLanes>
void expectLanesOfLogOfNormal(float x, Errors& out) {
    float levels[kLanes];
    for (int32_t k = 0; k < kLanes; ++k)
        levels[k] = std::clamp(x * static_cast<float>(1 << (3 * k)) / 7.0f, 1e-12f, 1e6f);
    levels[std::bit_cast<uint32_t>(x) % kLanes] = x;
    float logs[kLanes];
    portable::logOfNormalLanes<kLanes>(levels, logs);
    for (int32_t k = 0; k < kLanes; ++k) out.expect(logs[k], portable::logOfNormal(levels[k]));
}

TEST(PortableMathSweep, LogOfNormalIsLogfOverPositiveNormalFloats) {
    std::array<Errors, 3> e{};
    const auto check = [](float x, std::array<Errors, 3>& out) {
        out[0].expect(portable::logOfNormal(x), portable::logf(x));
        expectLanesOfLogOfNormal<4>(x, out[1]);
        expectLanesOfLogOfNormal<8>(x, out[2]);
    };
    sweep(e, 1e-12f, 1e6f, kCallerStride, check);
    sweep(e, std::numeric_limits<float>::min(), 1e-12f, kElsewhereStride, check);
    sweep(e, 1e6f, kMax, kElsewhereStride, check);
    for (const Errors& errors : e) {
        EXPECT_GT(errors.checked, 0);
        EXPECT_EQ(errors.misses, 0);
    }
}

// The knee passes e^-|t|, 0 to 1; within 2^-30 of 0, ln(1 + x) rounds to x.
TEST(PortableMathSweep, Log1pOfEveryKneeTermAndOfFloatsAboveMinusOneElsewhere) {
    std::array<Errors, 1> e{};
    const auto check = [](float x, std::array<Errors, 1>& out) {
        out[0].add(x, portable::log1pf(x), std::log1p(x), std::log1p(static_cast<double>(x)));
    };
    sweep(e, 0x1p-30f, 1.0f, kCallerStride, check);
    sweep(e, std::nextafter(-0x1p-30f, 0.0f), std::nextafter(0x1p-30f, 0.0f), kCallerStride,
          [](float x, std::array<Errors, 1>& out) { out[0].expect(portable::log1pf(x), x); });
    sweep(e, std::nextafter(-1.0f, 0.0f), -0x1p-30f, kElsewhereStride, check);
    sweep(e, 1.0f, kMax, kElsewhereStride, check);
    report("log1pf", e[0], kRoundedOnce);
}

// The knee's ln(1 + e^-|t|) skips log1pf's special cases, and the series' lower bound
// too: the same bits over 0 to 1.
TEST(PortableMathSweep, Log1pOfFiniteIsLog1pfOverEveryKneeTerm) {
    std::array<Errors, 2> e{};
    sweep(e, 0.0f, 1.0f, kCallerStride, [](float x, std::array<Errors, 2>& out) {
        out[0].expect(portable::log1pOfFinite(x), portable::log1pf(x));
        out[1].expect(portable::log1pOfUnit(x), portable::log1pf(x));
    });
    EXPECT_TRUE(std::isnan(portable::log1pOfUnit(kNaN)));
    for (const Errors& errors : e) {
        EXPECT_GT(errors.checked, 0);
        EXPECT_EQ(errors.misses, 0);
    }
}

// Softplus and the logistic in single precision, composed as the knee computes them;
// their intermediate roundings (e^-|t|, 1 + e^-|t|) add to the error of each step.
TEST(PortableMathSweep, SoftplusAndLogisticOverTheKnee) {
    std::array<Errors, 2> e{};
    const auto check = [](float t, std::array<Errors, 2>& out) {
        const portable::Softplus ours(t);
        const float libmExp = std::exp(-std::fabs(t));
        const float libmSoftplus = std::max(t, 0.0f) + std::log1p(libmExp);
        const float libmLogistic = (t < 0.0f ? libmExp : 1.0f) / (1.0f + libmExp);
        const double d = static_cast<double>(t);
        const double truthExp = std::exp(-std::fabs(d));
        out[0].add(t, ours.value(), libmSoftplus, std::max(d, 0.0) + std::log1p(truthExp));
        out[1].add(t, ours.slope(), libmLogistic, (t < 0.0f ? truthExp : 1.0) / (1.0 + truthExp));
    };
    // Beyond |t| = 104, e^-|t| is 0: softplus is max(t, 0) and the logistic 0 or 1 (edge cases).
    sweep(e, -104.0f, -kRoundsToConstant, kCompositionStride, check);
    sweep(e, kRoundsToConstant, 104.0f, kCompositionStride, check);
    sweep(e, std::nextafter(-kRoundsToConstant, 0.0f), std::nextafter(kRoundsToConstant, 0.0f), kCompositionStride,
          [](float t, std::array<Errors, 2>& out) {
              const portable::Softplus ours(t);
              out[0].expect(ours.value(), kLn2);
              out[1].expect(ours.slope(), 0.5f);
          });
    report("softplus", e[0], {2, 1.6});
    report("logistic", e[1], {2, 2.5});
}

// From Softplus::kLinearFrom to +inf the knee skips e^-t: for every float t there its value
// and slope are, bit for bit, what the full composition gives (max(t, 0) + ln(1 + e^-t)
// and 1 / (1 + e^-t), each from the project's own functions).
TEST(PortableMathSweep, SoftplusIsLinearFromWhereItSkipsTheExponential) {
    std::array<Errors, 2> e{};
    sweep(e, portable::Softplus::kLinearFrom, kInf, kCallerStride, [](float t, std::array<Errors, 2>& out) {
        const portable::Softplus ours(t);
        const float expNegAbs = portable::expOfNonPositive(-std::fabs(t));
        out[0].expect(ours.value(), std::max(t, 0.0f) + portable::log1pOfUnit(expNegAbs));
        out[1].expect(ours.slope(), 1.0f / (1.0f + expNegAbs));
    });
    // Just below, the full composition runs and is not yet linear.
    const float below = std::nextafter(portable::Softplus::kLinearFrom, 0.0f);
    EXPECT_NE(portable::Softplus(below).expNegAbs, 0.0f);
    for (const Errors& errors : e) {
        EXPECT_GT(errors.checked, 0);
        EXPECT_EQ(errors.misses, 0);
    }
}

struct EdgeCase {
    const char* function;
    float input;
    float expected;
};

float evaluate(const std::string& function, float x) {
    if (function == "expf") return portable::expf(x);
    if (function == "expToFloat") return portable::expToFloat(static_cast<double>(x));
    if (function == "logf") return portable::logf(x);
    if (function == "log1pf") return portable::log1pf(x);
    if (function == "softplus") return portable::Softplus(x).value();
    return portable::Softplus(x).slope();
}

TEST(PortableMathEdges, SpecialValuesGiveTheirExactResults) {
    const EdgeCase cases[] = {
        {"expf", 0.0f, 1.0f},           {"expf", -0.0f, 1.0f},
        {"expf", kDenormal, 1.0f},      {"expf", -kDenormal, 1.0f},
        {"expf", 1e-30f, 1.0f},         {"expf", -kInf, 0.0f},
        {"expf", -103.0f, 0.0f},        {"expf", -1e30f, 0.0f},
        {"expf", 88.8f, kInf},          {"expf", 1e30f, kInf},
        {"expf", kInf, kInf},           {"expf", kNaN, kNaN},
        {"expToFloat", -kInf, 0.0f},    {"expToFloat", kInf, kInf},
        {"expToFloat", kNaN, kNaN},     {"expToFloat", 0.0f, 1.0f},
        {"logf", 1.0f, 0.0f},           {"logf", 0.0f, -kInf},
        {"logf", -0.0f, -kInf},         {"logf", -1.0f, kNaN},
        {"logf", -kInf, kNaN},          {"logf", kInf, kInf},
        {"logf", kNaN, kNaN},           {"log1pf", 0.0f, 0.0f},
        {"log1pf", -0.0f, -0.0f},       {"log1pf", kDenormal, kDenormal},
        {"log1pf", -kDenormal, -kDenormal}, {"log1pf", 1e-30f, 1e-30f},
        {"log1pf", -1.0f, -kInf},       {"log1pf", -2.0f, kNaN},
        {"log1pf", kInf, kInf},         {"log1pf", kNaN, kNaN},
        {"softplus", 0.0f, 0.69314718f}, {"softplus", 200.0f, 200.0f},
        {"softplus", 1e30f, 1e30f},     {"softplus", kInf, kInf},
        {"softplus", -200.0f, 0.0f},    {"softplus", -kInf, 0.0f},
        {"softplus", kNaN, kNaN},       {"logistic", 0.0f, 0.5f},
        {"logistic", 200.0f, 1.0f},     {"logistic", kInf, 1.0f},
        {"logistic", -200.0f, 0.0f},    {"logistic", -kInf, 0.0f},
    };
    for (const EdgeCase& c : cases) {
        const float got = evaluate(c.function, c.input);
        SCOPED_TRACE(std::string(c.function) + "(" + std::to_string(c.input) + ")");
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(got)) << got;
        } else {
            EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(c.expected)) << got;
        }
    }
}

// At the boundary of the flush, the smallest normal result is still produced.
TEST(PortableMathEdges, ResultsFlushOnlyBelowTheSmallestNormalFloat) {
    const float lowest = std::nextafter(std::log(kSmallestNormal), 0.0f);
    EXPECT_GE(portable::expf(lowest), kSmallestNormal);
    EXPECT_EQ(portable::expf(std::nextafter(-87.34f, -100.0f)), 0.0f);
    EXPECT_EQ(portable::expf(88.72283f), std::exp(88.72283f));  // the largest finite results
}

}  // namespace
