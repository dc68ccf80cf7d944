#pragma once
// Exponential and logarithms of the compressor, computed the same on every CPU: plain
// double-precision adds, multiplies and divides (no fused operations, no libm), each
// result rounded once to single precision. Inside the range each function
// documents, the error is within 0.51 ulp of the single-precision result.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace portable {

namespace detail {

constexpr double kLn2 = 0.6931471805599453;
constexpr double kInvLn2 = 1.4426950408889634;
// Adding and subtracting 1.5 * 2^52 rounds a double of magnitude below 2^51 to an
// integer, ties to even, with two plain operations.
constexpr double kRoundToInteger = 6755399441055744.0;
constexpr double kSmallestNormalFloat = 0x1p-126;
// Beyond these, e^x is 0 or overflows single precision.
constexpr double kExpLowest = -104.0;
constexpr double kExpHighest = 89.0;
// High word of sqrt(1/2) as a double: the mantissa split point of the logarithm.
constexpr uint32_t kSqrtHalfHighWord = 0x3fe6a09eu;

// 2^(j/32) for j = 0 ... 31, each summed at compile time from the Taylor series of
// e^(j ln 2 / 32) to within a few double-precision ulps.
constexpr int32_t kFractionBits = 5;
constexpr double kLn2OverSteps = kLn2 / 32.0;
constexpr std::array<double, 32> kTwoToFraction = [] {
    std::array<double, 32> table{};
    for (int32_t j = 0; j < 32; ++j) {
        const double y = static_cast<double>(j) * kLn2OverSteps;
        double term = 1.0;
        double sum = 1.0;
        for (int32_t n = 1; n <= 24; ++n) {
            term = term * y / static_cast<double>(n);
            sum = sum + term;
        }
        table[static_cast<size_t>(j)] = sum;
    }
    return table;
}();

// e^r for |r| <= ln 2 / 64 (a little beyond is fine): the Taylor polynomial of degree 4,
// whose remainder is below 1.3e-12 relative there.
inline double expReduced(double r) {
    const double r2 = r * r;
    return (1.0 + r) + r2 * (1.0 / 2.0 + r * (1.0 / 6.0 + r * (1.0 / 24.0)));
}

// ln((1 + s) / (1 - s)) = 2 atanh(s) for |s| <= 0.1716: the odd series through s^11,
// whose remainder is below 3e-11 relative there.
inline double lnRatio(double s) {
    const double z = s * s;
    const double series =
        1.0 + z * (1.0 / 3.0 + z * (1.0 / 5.0 + z * (1.0 / 7.0 + z * (1.0 / 9.0 + z * (1.0 / 11.0)))));
    return (s + s) * series;
}

// ln(u) for a double u from 2^-149 to 2^128 (the magnitudes of positive floats): u = 2^k m
// with m in [sqrt(1/2), sqrt(2)), then ln(m) = 2 atanh((m - 1) / (m + 1)). The split reads
// the high word alone, and m = u 2^-k is exact: on 32-bit ARM the power of two is one
// move of its high word, where rewriting u's own bits went through memory.
inline double lnPositive(double u) {
    const auto high = static_cast<uint32_t>(std::bit_cast<uint64_t>(u) >> 32);
    const int32_t exponent = static_cast<int32_t>(high - kSqrtHalfHighWord) >> 20;
    const auto biased = static_cast<uint32_t>(1023 - exponent);
    const double m = u * std::bit_cast<double>(static_cast<uint64_t>(biased) << 52);
    return static_cast<double>(exponent) * kLn2 + lnRatio((m - 1.0) / (m + 1.0));
}

// e^x in double precision for -104 <= x <= 89, before expToFloat's rounding.
inline double expInRange(double x) {
    // x = (32 q + j) ln 2 / 32 + r: e^x = 2^q 2^(j/32) e^r.
    const double k = (x * (32.0 * kInvLn2) + kRoundToInteger) - kRoundToInteger;
    const double r = x - k * kLn2OverSteps;
    const auto steps = static_cast<int32_t>(k);
    const auto j = static_cast<size_t>(steps & 31);
    // 2^q 2^(j/32), as 2^(j/32) times a power of two: exact, and on 32-bit ARM the
    // power of two is one move of its high word, not a 64-bit add through memory.
    const auto biased = static_cast<uint32_t>((steps >> kFractionBits) + 1023);
    const double scale = kTwoToFraction[j] * std::bit_cast<double>(static_cast<uint64_t>(biased) << 52);
    return expReduced(r) * scale;
}

}  // namespace detail

// e^x rounded to single precision for -104 <= x <= 89: expToFloat without its special
// cases, for callers whose argument is known to be in that range.
inline float expToFloatInRange(double x) {
    const double value = detail::expInRange(x);
    return value < detail::kSmallestNormalFloat ? 0.0f : static_cast<float>(value);
}

// expToFloatInRange for -87 <= x <= 89, where e^x is a normal float: without the test
// for results below the smallest normal (about e^-87.3), which no such x reaches.
inline float expToNormalFloat(double x) { return static_cast<float>(detail::expInRange(x)); }

namespace detail {
// 2^q 2^(j/32) for the step counts k = 32 q + j from 0 down to -(kAttenuationSteps - 1),
// entry -k: expInRange's scale, formed the same way (a power of two times the fraction,
// exact), for x down to about -8.3 (72 dB of attenuation).
constexpr int32_t kAttenuationSteps = 384;
constexpr std::array<double, kAttenuationSteps> kAttenuationScale = [] {
    std::array<double, kAttenuationSteps> table{};
    for (int32_t entry = 0; entry < kAttenuationSteps; ++entry) {
        const int32_t steps = -entry;
        double power = 1.0;
        for (int32_t q = steps >> kFractionBits; q < 0; ++q) power *= 0.5;
        table[static_cast<size_t>(entry)] = kTwoToFraction[static_cast<size_t>(steps & 31)] * power;
    }
    return table;
}();
}  // namespace detail

// expToNormalFloat with the scale of the steps from 0 down to -383 (e^x from 1 down to
// about 2.5e-4) loaded from one table: the same bits for every x of its range, by the same
// operations where the power of two would take a shift, an add and a move into a double
// register (the compressor's applied gains, on 32-bit ARM). Other steps go the way of
// expInRange.
inline float expOfAttenuation(double x) {
    using namespace detail;
    const double k = (x * (32.0 * kInvLn2) + kRoundToInteger) - kRoundToInteger;
    const auto entry = static_cast<uint32_t>(-static_cast<int32_t>(k));
    if (entry >= static_cast<uint32_t>(kAttenuationSteps)) [[unlikely]] return expToNormalFloat(x);
    const double r = x - k * kLn2OverSteps;
    return static_cast<float>(expReduced(r) * kAttenuationScale[entry]);
}

// Four lanes of expToFloatInRange: gains[i] = expToFloatInRange(x[i]). Each lane takes
// the scalar function's operations in its order (GCC vector extensions), so the same bits;
// a caller compiled for AVX2 gets them in 256-bit registers. The vectors stay inside: as
// parameters they would be passed differently by AVX and plain x86_64 code.
inline void expToFloatInRangeLanes(const double (&x)[4], float (&gains)[4]) {
    using namespace detail;
    using FourDoubles = double __attribute__((vector_size(32)));
    using FourFloats = float __attribute__((vector_size(16)));
    using FourSteps = int32_t __attribute__((vector_size(16)));
    using FourWords = int64_t __attribute__((vector_size(32)));
    const FourDoubles v = {x[0], x[1], x[2], x[3]};
    const FourDoubles k = (v * (32.0 * kInvLn2) + kRoundToInteger) - kRoundToInteger;
    const FourDoubles r = v - k * kLn2OverSteps;
    const FourSteps steps = __builtin_convertvector(k, FourSteps);
    const FourSteps j = steps & 31;
    const FourWords biased = __builtin_convertvector((steps >> kFractionBits) + 1023, FourWords);
    const FourDoubles fraction = {kTwoToFraction[static_cast<size_t>(j[0])], kTwoToFraction[static_cast<size_t>(j[1])],
                                  kTwoToFraction[static_cast<size_t>(j[2])], kTwoToFraction[static_cast<size_t>(j[3])]};
    const FourDoubles scale = fraction * __builtin_bit_cast(FourDoubles, biased << 52);
    const FourDoubles r2 = r * r;  // expReduced's polynomial
    const FourDoubles value = ((1.0 + r) + r2 * (1.0 / 2.0 + r * (1.0 / 6.0 + r * (1.0 / 24.0)))) * scale;
    const FourDoubles normal = value < kSmallestNormalFloat ? 0.0 : value;
    const FourFloats rounded = __builtin_convertvector(normal, FourFloats);
    for (int32_t lane = 0; lane < 4; ++lane) gains[lane] = rounded[lane];
}

// e^x rounded to single precision, for a double x. Results below the smallest normal
// float are 0 (the audio thread flushes them to zero anyway; this way every CPU agrees
// without depending on how its flush-to-zero detects tininess); overflow gives +inf.
inline float expToFloat(double x) {
    using namespace detail;
    if (!(x >= kExpLowest)) return x < kExpLowest ? 0.0f : static_cast<float>(x);  // NaN stays NaN
    if (x > kExpHighest) return std::numeric_limits<float>::infinity();
    return expToFloatInRange(x);
}

// e^x in single precision; see expToFloat.
inline float expf(float x) { return expToFloat(static_cast<double>(x)); }

// expf for x <= 0 or NaN: without the overflow test, which no such x passes.
inline float expOfNonPositive(float x) {
    using namespace detail;
    const auto dx = static_cast<double>(x);
    if (!(dx >= kExpLowest)) return dx < kExpLowest ? 0.0f : x;  // NaN stays NaN
    return expToFloatInRange(dx);
}

// ln(x) in single precision: -inf at 0, NaN below 0 and for NaN, +inf at +inf.
inline float logf(float x) {
    if (!(x > 0.0f)) return x == 0.0f ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    if (x == std::numeric_limits<float>::infinity()) return x;
    return static_cast<float>(detail::lnPositive(static_cast<double>(x)));
}

// ln(x) in single precision for a positive, finite, normal float x: logf without its
// special cases, and with lnPositive's split taken on the float's own bits. Its exponent
// is the double's (whose high word is the float's bits shifted right by 3 plus
// 896 << 20), and moving x by that power of two is exact in single precision: the same
// m, so the same bits as logf, with no 64-bit moves through memory on 32-bit ARM.
// Given the float's bits, for callers that hold them in an integer register.
inline float logOfNormalBits(uint32_t bits) {
    using namespace detail;
    constexpr uint32_t kFloatToDoubleHighWord = 896u << 20;
    const int32_t exponent = static_cast<int32_t>((bits >> 3) + kFloatToDoubleHighWord - kSqrtHalfHighWord) >> 20;
    const double m = static_cast<double>(std::bit_cast<float>(bits - (static_cast<uint32_t>(exponent) << 23)));
    return static_cast<float>(static_cast<double>(exponent) * kLn2 + lnRatio((m - 1.0) / (m + 1.0)));
}
inline float logOfNormal(float x) { return logOfNormalBits(std::bit_cast<uint32_t>(x)); }

namespace detail {
// The vectors of a lane function with 4 or 8 lanes.
template <int32_t kLanes>
struct LaneVectors;
template <>
struct LaneVectors<4> {
    typedef float Floats __attribute__((vector_size(16)));
    typedef uint32_t Words __attribute__((vector_size(16)));
    typedef int32_t Steps __attribute__((vector_size(16)));
    typedef double Doubles __attribute__((vector_size(32)));
};
template <>
struct LaneVectors<8> {
    typedef float Floats __attribute__((vector_size(32)));
    typedef uint32_t Words __attribute__((vector_size(32)));
    typedef int32_t Steps __attribute__((vector_size(32)));
    typedef double Doubles __attribute__((vector_size(64)));
};
}  // namespace detail

// Lanes of logOfNormal (4 or 8): logs[i] = logOfNormal(x[i]), each lane taking the scalar
// function's operations in its order (GCC vector extensions), so the same bits; a caller
// compiled for AVX2 gets four doubles to a register, one for AVX-512 eight. As in
// expToFloatInRangeLanes the vectors stay inside.
template <int32_t kLanes>
inline void logOfNormalLanes(const float (&x)[kLanes], float (&logs)[kLanes]) {
    using namespace detail;
    using Floats = typename LaneVectors<kLanes>::Floats;
    using Words = typename LaneVectors<kLanes>::Words;
    using Steps = typename LaneVectors<kLanes>::Steps;
    using Doubles = typename LaneVectors<kLanes>::Doubles;
    constexpr uint32_t kFloatToDoubleHighWord = 896u << 20;
    Floats v;
    for (int32_t lane = 0; lane < kLanes; ++lane) v[lane] = x[lane];
    const Words bits = __builtin_bit_cast(Words, v);
    const Steps exponent = __builtin_bit_cast(Steps, (bits >> 3) + kFloatToDoubleHighWord - kSqrtHalfHighWord) >> 20;
    const Words mantissaBits = bits - (__builtin_bit_cast(Words, exponent) << 23);
    const Doubles m = __builtin_convertvector(__builtin_bit_cast(Floats, mantissaBits), Doubles);
    const Doubles s = (m - 1.0) / (m + 1.0);
    const Doubles z = s * s;  // lnRatio's series
    const Doubles series =
        1.0 + z * (1.0 / 3.0 + z * (1.0 / 5.0 + z * (1.0 / 7.0 + z * (1.0 / 9.0 + z * (1.0 / 11.0)))));
    const Doubles value = __builtin_convertvector(exponent, Doubles) * kLn2 + (s + s) * series;
    const Floats rounded = __builtin_convertvector(value, Floats);
    for (int32_t lane = 0; lane < kLanes; ++lane) logs[lane] = rounded[lane];
}

namespace detail {

// ln(1 + x) for x from -0.2928932 to 0.41421356, where 1 + x would lose x's low bits:
// ln(1 + x) = 2 atanh(x / (2 + x)) keeps them.
inline float log1pNearZero(float x) {
    const double dx = static_cast<double>(x);
    return static_cast<float>(lnRatio(dx / (2.0 + dx)));
}

// ln(1 + x) elsewhere above -1: 1 + x is exact up to x = 2^28 and beyond rounds far
// below a single-precision ulp.
inline float log1pAwayFromZero(float x) { return static_cast<float>(lnPositive(1.0 + static_cast<double>(x))); }

}  // namespace detail

// ln(1 + x) in single precision for a finite x above -1: log1pf without its special
// cases, for callers whose argument is known to be in that range.
inline float log1pOfFinite(float x) {
    return x > -0.2928932f && x < 0.41421356f ? detail::log1pNearZero(x) : detail::log1pAwayFromZero(x);
}

// log1pOfFinite for x from 0 to 1 or NaN: without the test against the series' lower
// end, which no such x passes that the upper one does not.
inline float log1pOfUnit(float x) {
    return x < 0.41421356f ? detail::log1pNearZero(x) : detail::log1pAwayFromZero(x);
}

// ln(1 + x) in single precision, exact in sign and accurate for tiny x: -inf at -1, NaN
// below -1 and for NaN, +inf at +inf.
inline float log1pf(float x) {
    if (!(x > -1.0f)) return x == -1.0f ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    if (x == std::numeric_limits<float>::infinity()) return x;
    return log1pOfFinite(x);
}

// softplus(t) = max(t, 0) + ln(1 + e^-|t|) and its derivative, the logistic
// 1 / (1 + e^-t), from one shared evaluation of e^-|t|. From kLinearFrom on, e^-t is
// below 2^-24: t plus the logarithm rounds to t and 1 + e^-t to 1, so softplus is t and
// the logistic 1 without e^-t (the unit test checks both for every float from there on).
struct Softplus {
    static constexpr float kLinearFrom = 17.0f;
    float t;
    float expNegAbs;  // e^-|t|; 0 from kLinearFrom on, where it is not needed

    explicit Softplus(float at) : t(at), expNegAbs(at >= kLinearFrom ? 0.0f : expOfNonPositive(-std::fabs(at))) {}
    // e^-|t| is in [0, 1].
    float value() const { return t >= kLinearFrom ? t : std::max(t, 0.0f) + log1pOfUnit(expNegAbs); }
    float slope() const {
        if (t >= kLinearFrom) return 1.0f;
        const float w = t < 0.0f ? expNegAbs : 1.0f;
        return w / (1.0f + expNegAbs);
    }
};

}  // namespace portable
