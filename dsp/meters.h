#pragma once
// Level and gain-reduction meters: block-rate ballistics of the output's mean square,
// twelve level segments with a held clip flag, published every 40 ms.

#include <cstdint>

// Number of level marks (-30 ... +10 dB) that lambdaDb is not below: 0 ... 11.
int32_t levelSegment(float lambdaDb);

struct MeterChannel {
    double level = 0.0;   // smoothed mean square
    int32_t clipCounter = 0;
    int32_t lastCode = -1;

    // Follows one block's mean square with 10 ms attack / 300 ms release ballistics
    // (cAttack, cRelease for this block length) and runs the clip hold.
    void follow(double sumOfSquares, float peak, int32_t n, double cAttack, double cRelease, int32_t clipHold);
    // meterCode: the segment of the level (0 dB = mean square -18 dB), plus 12 while clip is held.
    int32_t code() const;
};

struct MeterState {
    static constexpr float kClipPeak = 0.944f;

    MeterChannel channels[2];
    int32_t clipHold = 66150;
    int32_t meterPeriod = 1764;
    int32_t meterCounter = 0;
    float lastGainReduction = -1000.0f;
    double fs = 44100.0;

    void setup(double rate);
    void reset();
};
