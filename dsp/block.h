#pragma once
// State of the block flow: smoothed output gains, order switch, sleep and reset
// bookkeeping, and the one-pole smoothing step every smoother of the signal path uses.

#include <array>
#include <cmath>
#include <cstdint>

// One step of a one-pole smoother toward target, snapping to it within tolerance.
// In single precision x + coef * (target - x) stops moving once the step is below half
// an ulp of x, which for slow smoothers can happen before the tolerance is reached; a
// step that leaves x unchanged therefore counts as arrival too, or x would never
// equal its target (and the processor would never go to sleep).
inline float smoothToward(float x, float target, float coef, float tolerance) {
    const float next = x + coef * (target - x);
    if (next == x || std::fabs(target - next) < tolerance) return target;
    return next;
}

// Processing rate of the signal path for a host rate: rates the strip cannot work at
// (1000 Hz or less, above kMaxProcessingRate, NaN, infinite) run as 44100 Hz.
inline constexpr double kMaxProcessingRate = 1.0e6;
inline double processingRate(double hostRate) {
    const bool usable = std::isfinite(hostRate) && hostRate > 1000.0 && hostRate <= kMaxProcessingRate;
    return usable ? hostRate : 44100.0;
}

// Balance-law pan gains for a plain pan position in -100..+100.
struct PanGains {
    float left = 1.0f;
    float right = 1.0f;
};
PanGains panGains(float panPlain);

// Targets of one processed block, read once from the parameter cells.
struct BlockTargets {
    float outputGain = 1.0f;
    float phaseGain = 1.0f;
    PanGains pan;
    bool powerOn = true;
    int32_t requestedOrder = 0;
    float compTarget = 1.0f;     // compressor blend target a
    bool autoGain = false;
    float makeupTarget = 1.0f;   // make-up target b
    float threshold = 0.0f;      // plain threshold, dB
};

struct FlowState {
    static constexpr int32_t kParameterSlots = 25;

    float outputGain = 1.0f;
    float phaseGain = 1.0f;
    float panLeft = 1.0f;
    float panRight = 1.0f;
    int32_t appliedOrder = 0;
    float orderRamp = 1.0f;
    float orderRampStep = 1.0f / 220.0f;
    float smoothCoef = 0.001f;
    float smoothCoef32 = 0.03f;
    bool sleeping = false;
    int64_t quietSamples = 0;
    int32_t sleepThreshold = 8192;
    std::array<float, kParameterSlots> snapshot{};
    bool publishPending = false;
};

// Frames per chunk of the block flow; the chunk buffers live on the stack.
inline constexpr int32_t kChunkFrames = 32;

// What one processed block accumulates across its chunks.
struct BlockSums {
    double energyPre = 0.0;   // K-weighted energy of the compressor stage input
    double energyPost = 0.0;  // ... and of its compressed signal before make-up
    double squares[2] = {0.0, 0.0};
    float peaks[2] = {0.0f, 0.0f};
};
