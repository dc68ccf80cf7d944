/*
 * Smooths each output block's power into two channel levels, holds a clip flag, and hands back
 * only readings that changed. Setup must give the rate before update runs; update then feeds both
 * channels on each block, but compares and publishes only once enough frames have accumulated. The
 * last published values live in the state, so a reading stays unset while its value holds.
 */
#include "dsp/meters.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kGainReductionStep = 0.05f;  // smaller changes are not republished
}  // namespace

int32_t levelSegment(float lambdaDb) {
    int32_t segment = 0;
    // The marks ascend, so the count is the segment index: -5 dB passes -30, -20, -10 and -7,
    // giving 4.
    for (float mark : kMeterMarks)
        if (lambdaDb >= mark) ++segment;
    return segment;
}

void MeterChannel::follow(double sumOfSquares, float peak, int32_t n, double cAttack, double cRelease,
                          int32_t clipHold) {
    const double ms = sumOfSquares / n;
    const double c = ms > level ? cAttack : cRelease;
    // c is the share of the old level that is kept, so a smaller c follows faster; n must be above
    // 0.
    level = level + (1.0 - c) * (ms - level);
    clipCounter = peak >= MeterState::kClipPeak ? clipHold : std::max(clipCounter - n, 0);
}

namespace {
// The 1e-12 keeps the logarithm finite at level 0, which comes out at -102 dB, segment 0.
float lambdaDbOf(double level) { return static_cast<float>(10.0 * std::log10(level + 1e-12) + 18.0); }
// A channel at rest (level 0, as asleep), worked out once instead of every meter period.
const int32_t kRestSegment = levelSegment(lambdaDbOf(0.0));
}  // namespace

int32_t MeterChannel::code() const {
    const int32_t segment = level == 0.0 ? kRestSegment : levelSegment(lambdaDbOf(level));
    return segment + (clipCounter > 0 ? 12 : 0);
}

void MeterState::setup(double rate) {
    fs = rate;
    meterPeriod = std::max(static_cast<int32_t>(std::lround(0.04 * rate)), int32_t{1});
    clipHold = static_cast<int32_t>(std::lround(1.5 * rate));
    // No real block has 0 frames, so the next update recomputes both coefficients.
    ballisticsFrames = 0;  // the coefficients follow the rate
}

void MeterState::reset() {
    for (auto& channel : channels) channel = MeterChannel{};
    // Like lastCode's -1, a value no reading can take, so the first publication after a reset
    // reports everything.
    lastGainReduction = -1000.0f;
    meterCounter = 0;
}

MeterReadings MeterState::update(int32_t n, const double sumOfSquares[2], const float peaks[2],
                                 double gainReductionDb, bool resetLevels) {
    if (n != ballisticsFrames) {
        ballisticsFrames = n;
        cAttack = std::exp(-n / (0.01 * fs));
        cRelease = std::exp(-n / (0.3 * fs));
    }
    for (int32_t c = 0; c < 2; ++c) {
        MeterChannel& channel = channels[c];
        channel.follow(sumOfSquares[c], peaks[c], n, cAttack, cRelease, clipHold);
        // Done after follow, so the clip hold keeps running.
        if (resetLevels) channel.level = 0.0;
    }

    MeterReadings readings;
    meterCounter += n;
    if (meterCounter < meterPeriod) return readings;
    // The excess is dropped: with a period of 1764 and blocks of 512, publication comes every 2048
    // frames.
    meterCounter = 0;

    for (int32_t c = 0; c < 2; ++c) {
        MeterChannel& channel = channels[c];
        const int32_t code = channel.code();
        if (code == channel.lastCode) continue;
        channel.lastCode = code;
        readings.levelChanged[c] = true;
        readings.levelCode[c] = code;
    }

    float g = std::min(static_cast<float>(gainReductionDb), kMaxGainReductionDb);
    if (g < 0.0f) g = 0.0f;
    // Measured against the last published value, so a slow drift still gets through once it adds
    // up.
    if (std::fabs(g - lastGainReduction) < kGainReductionStep) return readings;
    lastGainReduction = g;
    readings.gainReductionChanged = true;
    readings.gainReductionDb = g;
    return readings;
}
