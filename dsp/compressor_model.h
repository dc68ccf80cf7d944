#pragma once
// The feedback compressor model: a soft-knee gain computer fed with the detector level
// already reduced by its own gain reduction, advanced per sample by one backward-Euler
// step solved with a safeguarded Newton search.

#include <cstdint>

#include "dsp/portable_math.h"

struct CompressorSettings {
    double ratio = 4.0;
    double attackTime = 0.01269;
    double releaseTime = 0.2632;
    int32_t autoRelease = 0;
    double autoFast = 0.0;
    double autoMedium = 0.0;
    double autoSlow = 0.0;
    double thresholdOffset = -24.0;  // dB: -24 - smoothed threshold
};

// Choice positions of "ratio", "attack" and "release" and the smoothed threshold, as
// the processor keeps them for the model.
struct CompressorControls {
    static constexpr int32_t kAutoRelease = 4;

    int32_t ratioIndex = 1;
    int32_t attackIndex = 3;
    int32_t releaseIndex = 2;
    float smoothedThreshold = 0.0f;
};

// The model's design inputs for the given choices and threshold (dB).
CompressorSettings compressorSettings(int32_t ratioIndex, int32_t attackIndex, int32_t releaseIndex,
                                      float threshold);
// The design's threshold offset for a threshold (dB).
double thresholdOffsetOf(float threshold);

// What one solver step did: the release candidate l (the step's lower bound) and the
// number of Newton passes (0 when the gain computer asked for no attack).
struct CompressorStepReport {
    float releaseCandidate = 0.0f;
    int32_t passes = 0;
};

struct CompressorModel {
    static constexpr double kDbToNeper = 0.11512925464970228;  // ln 10 / 20
    static constexpr float kSearchLimit = 60.0f;               // dB
    static constexpr int32_t kMaxPasses = 60;

    // The design values, in the model's own symbols. With m the detector level in nepers
    // shifted by thrShift and o a candidate gain reduction, the gain computer gives
    // u(o) = G K softplus((exp(m + f o) - 1) / K), and each sample solves
    // o - y = a max(u - o, 0) - (release pull on o) by Newton steps.
    CompressorSettings settings;
    double fs = 44100.0;
    double thrShift = 0.0;     // dB added to the detector level: threshold offset plus the ratio's shift
    double ratioShift = 0.0;   // the ratio's part of thrShift, dB
    double G = 1.0;            // slope of the gain computer above the knee, 10^(ratio's exponent)
    double f = 0.0;            // feedback: nepers of detector level per dB of gain reduction (negative)
    double T = 1.0 / 44100.0;  // sample period, s
    double a = 0.0;            // attack rate per sample, T / attack time constant
    double r = 0.0;            // release rate per sample, T / release time constant (fixed releases)
    double alpha = 0.0;        // "Auto": fast release rate per sample, T / fast time constant
    double beta = 0.0;         // "Auto": weight of the medium path in the implicit step, (T / tau2) / M
    double gamma = 0.0;        // "Auto": weight of medium and slow paths, (T / tau2 + T / tau3) / M
    double N = -1e30;          // exponent m + f o below which u stays under 1e-7 dB: no attack to solve
    double idleLimitLevel = -1e30;  // m up to which u at the search limit stays below half of it
    float gainReduction = 0.0f;  // y, dB
    float slowState = 0.0f;      // z, the "Auto" release's slow state, dB

    void design(const CompressorSettings& s);
    // The design for a new threshold (dB), the other settings kept: only the detector
    // level's shift depends on it, so the rest of the design stays as it is.
    void moveThreshold(float threshold);
    void clearState() {
        gainReduction = 0.0f;
        slowState = 0.0f;
    }
    // Detector and one solver step for one stereo frame.
    CompressorStepReport step(float left, float right);
    // n frames: gainDb[i] = -y after the step of frame i. The audio is not changed.
    void run(const float* left, const float* right, int32_t n, float* gainDb);

    // The exponents e = m + f l from which the solver decides between attack and release
    // by bounds on the gain computer, without evaluating it: lower <= u(e) <= upper for
    // every float e from kBoundedLow to kBoundedHigh, u as the solver computes it.
    static constexpr float kBoundedLow = 0x1p-12f;
    static constexpr float kBoundedHigh = 1.0f;
    struct GainBounds {
        float lower;
        float upper;
    };
    GainBounds gainBoundsAt(float e) const { return boundsAt(c, e); }
    // The detector's level for a frame: the larger magnitude, held within 1e-12 ... 1e6,
    // a NaN on the left counting as silence.
    static float detectorLevel(float left, float right);
    // u(e) = G K softplus((exp(e) - 1) / K), computed as the solver computes it.
    float gainComputerAt(float e) const { return kneeGain(c, portable::expf(e)); }

private:
    // Single-precision copies of the design values, refreshed by design().
    struct Coefficients {
        float levelOffset = 0.0f;  // thrShift in nepers
        float f = 0.0f;
        float G = 1.0f;
        float K = 0.0f;   // knee width of the softplus, nepers
        float GK = 0.0f;  // G K
        float GKln2 = 0.0f;  // G K ln 2: the most u can be while exp(e) <= 1
        float a = 0.0f;
        float r = 0.0f;
        float alpha = 0.0f;
        float beta = 0.0f;
        float gamma = 0.0f;
        float N = -1e30f;
        float idleLimitLevel = -1e30f;
    } c;

    static GainBounds boundsAt(const Coefficients& c, float e);
    // G K times the knee's value at e^(m + f o) = expE.
    static float kneeGain(const Coefficients& c, float expE) {
        return c.GK * portable::Softplus((expE - 1.0f) / c.K).value();
    }

    // One step on the state y (gain reduction) and z (slow state) with the given release mode.
    template <bool isAuto>
    static CompressorStepReport advance(const Coefficients& c, float left, float right, float& y, float& z);
    // The same step from the detector level in nepers, shifted: m = ln(level) + levelOffset.
    template <bool isAuto>
    static CompressorStepReport advanceAt(const Coefficients& c, float m, float& y, float& z);
    template <bool isAuto>
    void runWith(const float* left, const float* right, int32_t n, float* gainDb);
    // runWith on the levels of up to 32 frames taken ahead (x86_64).
    template <bool isAuto>
    void runWithLevels(const float* levels, int32_t n, float* gainDb);
};
