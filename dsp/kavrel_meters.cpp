/*
 * Follows both output levels on every block, but publishes at most once per meterPeriod samples,
 * and then only what has changed. Levels are compared by their integer code, gain reduction by a
 * dB step. publishMeter stores the normalized value before it notifies the host.
 */
#include <algorithm>
#include <cmath>

#include "strip/kavrel.h"

// Kavrel's meter publication: the meter maths of dsp/meters.h on the output sums of
// one block, written into the three meter cells and announced to the host.

namespace {
constexpr float kMaxGainReductionDb = 20.0f;
constexpr float kGainReductionStep = 0.05f;  // smaller changes are not republished
}  // namespace

void Kavrel::updateMeters(int32_t n, const double sumOfSquares[2], const float peaks[2], bool resetLevels) {
    if (resetLevels) stage.grMeterState = 0.0;
    // The exponent carries n, so one step covers the whole block: 480 frames at 48 kHz give
    // exp(-1), about 0.37.
    const double cAttack = std::exp(-n / (0.01 * meters.fs));
    const double cRelease = std::exp(-n / (0.3 * meters.fs));
    for (int32_t c = 0; c < 2; ++c) {
        MeterChannel& channel = meters.channels[c];
        channel.follow(sumOfSquares[c], peaks[c], n, cAttack, cRelease, meters.clipHold);
        // Cleared after follow, so this block's sums cannot bring the level back.
        if (resetLevels) channel.level = 0.0;
    }

    meters.meterCounter += n;
    if (meters.meterCounter < meters.meterPeriod) return;
    meters.meterCounter = 0;

    const int32_t levelParameters[2] = {param::MeterL, param::MeterR};
    for (int32_t c = 0; c < 2; ++c) {
        MeterChannel& channel = meters.channels[c];
        const int32_t code = channel.code();
        if (code == channel.lastCode) continue;
        channel.lastCode = code;
        publishMeter(levelParameters[c], std::min(static_cast<float>(code) / 23.0f, 1.0f));
    }

    float g = std::min(static_cast<float>(stage.grMeterState), kMaxGainReductionDb);
    if (g < 0.0f) g = 0.0f;
    // Measured from the last published value, so slow drift adds up: after 3.00 dB, 3.03 waits and
    // 3.06 goes out.
    if (std::fabs(g - meters.lastGainReduction) < kGainReductionStep) return;
    meters.lastGainReduction = g;
    publishMeter(param::GainRed, std::clamp(g / kMaxGainReductionDb, 0.0f, 1.0f));
}

void Kavrel::publishMeter(int32_t index, float normalizedValue) {
    if (index >= parameterCount()) return;
    setNormalized(index, normalizedValue);
    notifyHost(index);
}
