#pragma once
// Level and gain-reduction meters: block-rate ballistics of the output's mean square,
// twelve level segments with a held clip flag, published every 40 ms.

#include <array>
#include <cstdint>

// The level marks of the meter segments in dB (0 dB = mean square -18 dB): segment k
// (1..11) starts at mark k, segment 0 lies below the first.
inline constexpr std::array<float, 11> kMeterMarks = {-30.0f, -20.0f, -10.0f, -7.0f, -4.0f, -2.0f,
                                                      0.0f,   2.0f,   4.0f,   7.0f,  10.0f};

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

// The readings of one block that changed since they were last published (every 40 ms).
struct MeterReadings {
    bool levelChanged[2] = {false, false};
    int32_t levelCode[2] = {0, 0};      // meterCode of the left and right output
    bool gainReductionChanged = false;
    float gainReductionDb = 0.0f;       // 0 .. kMaxGainReductionDb
};

struct MeterState {
    static constexpr float kClipPeak = 0.944f;
    static constexpr float kMaxGainReductionDb = 20.0f;

    MeterChannel channels[2];
    int32_t clipHold = 66150;
    int32_t meterPeriod = 1764;
    int32_t meterCounter = 0;
    float lastGainReduction = -1000.0f;
    double fs = 44100.0;
    // The ballistics' coefficients for the last block length (hosts keep it the same).
    int32_t ballisticsFrames = 0;
    double cAttack = 0.0;
    double cRelease = 0.0;

    void setup(double rate);
    void reset();
    // One block of n frames: its output sums of squares and peaks per channel and the
    // gain-reduction meter state in dB; resetLevels empties the level ballistics.
    MeterReadings update(int32_t n, const double sumOfSquares[2], const float peaks[2], double gainReductionDb,
                         bool resetLevels);
};
