#pragma once
// The signal path of the strip: per block the chunk loop through the compressor stage
// and the equaliser in the chosen order, the output stage (gain, phase, pan, order
// crossfade), the meters, the power crossfade and sleep. It owns every unit it runs;
// plain numbers and buffers go in, the block's meter readings come out.
//
// The path is the processor's own: each call runs on the thread of the processor call it
// serves, tagged below; none of them allocates, locks or throws, construction aside.

#include <cstdint>
#include <memory>

#include "dsp/bypass.h"
#include "dsp/compressor_model.h"
#include "dsp/compressor_stage.h"
#include "dsp/meters.h"
#include "kernels/bank.h"

// Processing rate of the signal path for a host rate: rates the strip cannot work at
// (1000 Hz or less, above kMaxProcessingRate, NaN, infinite) run as 44100 Hz.
inline constexpr double kMaxProcessingRate = 1.0e6;
double processingRate(double hostRate);

// Balance-law pan gains for a plain pan position in -100..+100.
struct PanGains {
    float left = 1.0f;
    float right = 1.0f;
};
PanGains panGains(float panPlain);

// What one block asks of the path, read once per block from the controls.
struct SignalTargets {
    float outputGain = 1.0f;  // linear
    float phaseGain = 1.0f;   // +1, or -1 inverted
    PanGains pan;
    bool powerOn = true;
    int32_t order = 0;        // 0: compressor then equaliser, 1: equaliser then compressor
    bool compressorIn = true;
    bool autoGain = false;
    float threshold = 0.0f;   // dB
    int32_t ratioChoice = 1;  // choice positions of the compressor's ratio, attack and release
    int32_t attackChoice = 3;
    int32_t releaseChoice = 2;
    EqSettings equaliser;
};

class SignalPath {
public:
    // Frames of the chunk loop; the chunk buffers live on the stack.
    static constexpr int32_t kChunkFrames = CompressorStage::kMaxFrames;
    // Frames of a group of chunks run with one equaliser call; its buffers live on the stack too.
    static constexpr int32_t kGroupFrames = 8 * kChunkFrames;
    // Most frames one process call takes: the dry rings hold that many.
    static constexpr int32_t kMaxSpan = BypassFader::kRingSize;

    // [main] Allocates the kernel bank and the dry rings, the path's only allocations;
    // throws std::bad_alloc when memory is short.
    SignalPath();
    ~SignalPath();
    SignalPath(const SignalPath&) = delete;
    SignalPath& operator=(const SignalPath&) = delete;

    // [main], [audio] on a host quirk: every rate-dependent value for the host's rate, and the bank's tables; then call reset.
    void prepare(double hostRate);
    // [audio], [main] while switching on: signal state to rest at the targets: smoothers on them, filters, rings and meters empty.
    void reset(const SignalTargets& targets);
    // [audio] First for every span of n <= kMaxSpan frames: takes its input into the dry
    // rings and tells whether it is silent (every sample 0.0; a null channel is silent).
    bool takeInput(const float* const in[2], int32_t n) { return bypass.capture(in[0], in[1], n); }
    // [audio] Then the span whose input was taken; in and out may be the same buffers, any channel null.
    MeterReadings process(const float* const in[2], float* const out[2], int32_t n, bool silentInput,
                          const SignalTargets& targets);
    // [audio] Or, while asleep, a span of silent input with unchanged targets: zeros, the
    // meters fall, the power crossfade runs on.
    MeterReadings processAsleep(const float* const in[2], float* const out[2], int32_t n, bool powerOn,
                                const bool outputsZero[2]);
    bool asleep() const { return sleeping; }  // [audio]

    // [audio] For unit tests: the smoothed threshold and the one the compressor was last designed for.
    float smoothedThreshold() const { return compressorControls.smoothedThreshold; }
    double designedThresholdOffset() const { return compressor.settings.thresholdOffset; }

private:
    // What the chunks of one span accumulate.
    struct SpanSums {
        double energyPre = 0.0;   // K-weighted energy of the compressor stage input
        double energyPost = 0.0;  // ... and of its compressed signal before make-up
        double squares[2] = {0.0, 0.0};
        float peaks[2] = {0.0f, 0.0f};
    };
    // The blend and make-up targets of the compressor stage for one span.
    struct StageTargets {
        float blend = 1.0f;   // 1 = compressed, 0 = the stage is bypassed
        float makeup = 1.0f;  // linear make-up gain
    };

    void designCompressor();
    void refreshCompressor(const SignalTargets& targets);
    void stepThreshold(float target);
    void resetCompressor(const SignalTargets& targets);
    void runChunks(const float* const in[2], float* const out[2], int32_t n, const SignalTargets& targets,
                   StageTargets stageTargets, SpanSums& sums);
    bool groupable(const SignalTargets& targets) const;
    void runGroup(const float* const in[2], float* const out[2], int32_t n, const SignalTargets& targets,
                  StageTargets stageTargets, SpanSums& sums);
    template <class CompressChunks>
    void inAppliedOrder(float* left, float* right, int32_t n, CompressChunks compressChunks);
    void compress(float* left, float* right, int32_t c, const SignalTargets& targets, StageTargets stageTargets,
                  SpanSums& sums);
    void runChunk(float* left, float* right, int32_t c, const SignalTargets& targets, StageTargets stageTargets,
                  SpanSums& sums);
    void writeOutputStage(float* left, float* right, int32_t c, const SignalTargets& targets, float* out0,
                          float* out1, SpanSums& sums);
    bool compressorAtRest(StageTargets stageTargets) const;
    void decideSleep(bool silentInput, int32_t n, const SignalTargets& targets, StageTargets stageTargets,
                     float outputPeak);

    CompressorControls compressorControls;
    CompressorModel compressor;
    CompressorStage stage;
    MeterState meters;
    BypassFader bypass;
    std::unique_ptr<KernelBank> bank;
    bool bankReady = false;

    // Output stage and order switch.
    float outputGain = 1.0f;
    float phaseGain = 1.0f;
    float panLeft = 1.0f;
    float panRight = 1.0f;
    int32_t appliedOrder = 0;
    float orderRamp = 1.0f;  // 1 = the applied order at full level, 0 = silent for the switch
    float orderRampStep = 1.0f / 220.0f;
    float smoothCoef = 0.001f;    // 20 ms one-pole per sample
    float smoothCoef32 = 0.03f;   // the same per chunk of 32 frames

    // Sleep.
    bool sleeping = false;
    int64_t quietSamples = 0;
};
