#include "dsp/meters.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {
constexpr std::array<float, 11> kMeterMarks = {-30.0f, -20.0f, -10.0f, -7.0f, -4.0f, -2.0f,
                                               0.0f,   2.0f,   4.0f,   7.0f,  10.0f};
}  // namespace

int32_t levelSegment(float lambdaDb) {
    int32_t segment = 0;
    for (float mark : kMeterMarks)
        if (lambdaDb >= mark) ++segment;
    return segment;
}

void MeterChannel::follow(double sumOfSquares, float peak, int32_t n, double cAttack, double cRelease,
                          int32_t clipHold) {
    const double ms = sumOfSquares / n;
    // A block with non-finite output has no level; it keeps the last one rather than
    // leaving the state NaN (a dead meter) until the next reset.
    if (std::isfinite(ms)) {
        const double c = ms > level ? cAttack : cRelease;
        level = level + (1.0 - c) * (ms - level);
    }
    clipCounter = peak >= MeterState::kClipPeak ? clipHold : std::max(clipCounter - n, 0);
}

int32_t MeterChannel::code() const {
    const float lambda = static_cast<float>(10.0 * std::log10(level + 1e-12) + 18.0);
    return levelSegment(lambda) + (clipCounter > 0 ? 12 : 0);
}

void MeterState::setup(double rate) {
    fs = rate;
    meterPeriod = std::max(static_cast<int32_t>(std::lround(0.04 * rate)), int32_t{1});
    clipHold = static_cast<int32_t>(std::lround(1.5 * rate));
}

void MeterState::reset() {
    for (auto& channel : channels) channel = MeterChannel{};
    lastGainReduction = -1000.0f;
    meterCounter = 0;
}
