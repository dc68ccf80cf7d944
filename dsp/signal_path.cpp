#include "dsp/signal_path.h"

#include <algorithm>
#include <cmath>

#include "dsp/faulty_sample.h"
#include "dsp/smoothing.h"

namespace {

constexpr float kHalfPi = 1.5707963f;
constexpr float kGainSnap = 0.0001f;
constexpr float kQuietPeak = 1e-7f;
constexpr float kThresholdSnapDb = 0.001f;
constexpr int32_t kSleepAfterSamples = 8192;  // quiet samples before the path sleeps
constexpr int32_t kBankUpdateInterval = 16;  // frames between the equaliser's control re-blends

// Where the input enters the path: a faulty sample becomes 0, and a null channel is
// silence (one fill rather than a pointer test per sample).
void takeAudio(float* chunk, const float* input, int32_t n) {
    if (input) {
        copyAudio(chunk, input, n);
    } else {
        std::fill(chunk, chunk + n, 0.0f);
    }
}

}  // namespace

double processingRate(double hostRate) {
    const bool usable = std::isfinite(hostRate) && hostRate > 1000.0 && hostRate <= kMaxProcessingRate;
    return usable ? hostRate : 44100.0;
}

PanGains panGains(float panPlain) {
    const float p = std::clamp(panPlain / 100.0f, -1.0f, 1.0f);
    PanGains g;
    g.left = p >= 1.0f ? 0.0f : (p > 0.0f ? cosf(p * kHalfPi) : 1.0f);
    g.right = p <= -1.0f ? 0.0f : (p < 0.0f ? cosf(-p * kHalfPi) : 1.0f);
    return g;
}

SignalPath::SignalPath() : bank(std::make_unique<KernelBank>()) { bypass.allocate(); }

SignalPath::~SignalPath() = default;

void SignalPath::prepare(double hostRate) {
    bypass.dryDelay = 0;

    const double fs = processingRate(hostRate);
    bypass.setRate(fs);

    // The bank has tables for 44.1, 48, 88.2 and 96 kHz; at other rates the equaliser is absent.
    bankReady = bank->configureForRate(kBankUpdateInterval, hostRate);

    compressor.fs = fs;
    compressor.clearState();

    stage.setup(fs);

    const float twentyMs = static_cast<float>(fs) * 0.02f;
    smoothCoef = 1.0f - expf(-1.0f / twentyMs);
    smoothCoef32 = 1.0f - expf(-32.0f / twentyMs);

    meters.setup(fs);

    orderRampStep = static_cast<float>(1.0 / std::max(std::lround(fs * 0.005), 1L));
}

void SignalPath::reset(const SignalTargets& targets) {
    if (bankReady) {
        bank->applySettings(targets.equaliser);
        bank->snapToTargets();
    }
    resetCompressor(targets);
    outputGain = targets.outputGain;
    phaseGain = targets.phaseGain;
    panLeft = targets.pan.left;
    panRight = targets.pan.right;
    meters.reset();
    stage.grMeterState = 0.0;
    sleeping = false;
    quietSamples = 0;
    bypass.reset(targets.powerOn);
    orderRamp = 1.0f;
    appliedOrder = targets.order;
}

// --- compressor controls ------------------------------------------------------------------

void SignalPath::designCompressor() {
    const CompressorControls& k = compressorControls;
    compressor.design(compressorSettings(k.ratioIndex, k.attackIndex, k.releaseIndex, k.smoothedThreshold));
}

void SignalPath::refreshCompressor(const SignalTargets& targets) {
    CompressorControls& k = compressorControls;
    const int32_t ratio = targets.ratioChoice;
    const int32_t attack = targets.attackChoice;
    const int32_t release = targets.releaseChoice;
    if (ratio == k.ratioIndex && attack == k.attackIndex && release == k.releaseIndex) return;
    const bool becomesAuto = release == CompressorControls::kAutoRelease && k.releaseIndex != release;
    k.ratioIndex = ratio;
    k.attackIndex = attack;
    k.releaseIndex = release;
    designCompressor();
    // The slow state starts from the present gain reduction.
    if (becomesAuto) compressor.slowState = compressor.gainReduction;
}

// The threshold glides once per chunk; each step moves the model's threshold.
void SignalPath::stepThreshold(float target) {
    float& s = compressorControls.smoothedThreshold;
    if (s == target) return;
    s = smoothToward(s, target, smoothCoef32, kThresholdSnapDb);
    compressor.moveThreshold(s);
}

void SignalPath::resetCompressor(const SignalTargets& targets) {
    compressor.clearState();
    compressorControls.smoothedThreshold = targets.threshold;
    compressorControls.ratioIndex = targets.ratioChoice;
    compressorControls.attackIndex = targets.attackChoice;
    compressorControls.releaseIndex = targets.releaseChoice;
    designCompressor();
    stage.restartMakeup();
    stage.compMix = targets.compressorIn ? 1.0f : 0.0f;
}

// --- one span -------------------------------------------------------------------------------

MeterReadings SignalPath::process(const float* const in[2], float* const out[2], int32_t n, bool silentInput,
                                  const SignalTargets& targets) {
    // A sleeping path woken by a change of targets treats its silent input as quiet.
    sleeping = false;
    if (bankReady) bank->applySettings(targets.equaliser);
    refreshCompressor(targets);

    StageTargets stageTargets;
    stageTargets.blend = targets.compressorIn ? 1.0f : 0.0f;
    stageTargets.makeup = targets.autoGain ? stage.autoGain : 1.0f;
    SpanSums sums;
    for (int32_t done = 0; done < n;) {
        const int32_t length = std::min(kGroupFrames, n - done);
        const float* const groupIn[2] = {in[0] ? in[0] + done : nullptr, in[1] ? in[1] + done : nullptr};
        float* const groupOut[2] = {out[0] ? out[0] + done : nullptr, out[1] ? out[1] + done : nullptr};
        if (groupable(targets)) {
            runGroup(groupIn, groupOut, length, targets, stageTargets, sums);
        } else {
            runChunks(groupIn, groupOut, length, targets, stageTargets, sums);
        }
        done += length;
    }

    if (targets.autoGain) stage.updateAutoGain(n, sums.energyPre, sums.energyPost);
    const MeterReadings readings = meters.update(n, sums.squares, sums.peaks, stage.grMeterState, false);
    bypass.apply(out, 2, n, targets.powerOn);
    decideSleep(silentInput, n, targets, stageTargets, std::max(sums.peaks[0], sums.peaks[1]));
    return readings;
}

MeterReadings SignalPath::processAsleep(float* const out[2], int32_t n, bool powerOn) {
    for (float* channel : {out[0], out[1]})
        if (channel) std::fill(channel, channel + n, 0.0f);
    const double squares[2] = {0.0, 0.0};
    const float peaks[2] = {0.0f, 0.0f};
    stage.grMeterState = 0.0;
    const MeterReadings readings = meters.update(n, squares, peaks, stage.grMeterState, true);
    bypass.apply(out, 2, n, powerOn);
    return readings;
}

// The equaliser over n frames and the compressor (its chunks, as compressChunks runs them),
// in the applied order.
template <class CompressChunks>
void SignalPath::inAppliedOrder(float* left, float* right, int32_t n, CompressChunks compressChunks) {
    float* channels[2] = {left, right};
    const auto equalise = [&] {
        if (bankReady) bank->processFrames(channels, 2, n);
    };
    if (appliedOrder == 1) {
        equalise();
        compressChunks();
    } else {
        compressChunks();
        equalise();
    }
}

// Chunk by chunk: the threshold's step, the stages in the applied order, the output stage.
void SignalPath::runChunks(const float* const in[2], float* const out[2], int32_t n, const SignalTargets& targets,
                           StageTargets stageTargets, SpanSums& sums) {
    float left[kChunkFrames];
    float right[kChunkFrames];
    for (int32_t done = 0; done < n;) {
        const int32_t c = std::min(kChunkFrames, n - done);
        stepThreshold(targets.threshold);
        takeAudio(left, in[0] ? in[0] + done : nullptr, c);
        takeAudio(right, in[1] ? in[1] + done : nullptr, c);
        runChunk(left, right, c, targets, stageTargets, sums);
        writeOutputStage(left, right, c, targets, out[0] ? out[0] + done : nullptr,
                         out[1] ? out[1] + done : nullptr, sums);
        done += c;
    }
}

// The order applied and at full level, with no switch asked for, and the equaliser
// settled: both stay so for the whole group (the targets hold for the span), nothing then
// depends on the stages taking turns chunk by chunk, and the equaliser, which spends at
// most one pre-roll per call while it moves, spends none.
bool SignalPath::groupable(const SignalTargets& targets) const {
    return appliedOrder == targets.order && orderRamp == 1.0f && (!bankReady || bank->isSettled());
}

// The chunks of a group (see groupable): the equaliser takes the group's frames in one
// call, before or after the compressor's chunks, so its per-call work is paid once per
// group. Each unit still sees the same samples in the same order as chunk by chunk: a
// settled equaliser does not depend on how its frames are cut into calls, and the
// threshold steps, the compressor and the output stage still go chunk by chunk.
void SignalPath::runGroup(const float* const in[2], float* const out[2], int32_t n, const SignalTargets& targets,
                          StageTargets stageTargets, SpanSums& sums) {
    float left[kGroupFrames];
    float right[kGroupFrames];
    takeAudio(left, in[0], n);
    takeAudio(right, in[1], n);
    inAppliedOrder(left, right, n, [&] {
        for (int32_t done = 0; done < n; done += kChunkFrames) {
            const int32_t c = std::min(kChunkFrames, n - done);
            stepThreshold(targets.threshold);
            compress(left + done, right + done, c, targets, stageTargets, sums);
        }
    });
    for (int32_t done = 0; done < n; done += kChunkFrames) {
        const int32_t c = std::min(kChunkFrames, n - done);
        writeOutputStage(left + done, right + done, c, targets, out[0] ? out[0] + done : nullptr,
                         out[1] ? out[1] + done : nullptr, sums);
    }
}

void SignalPath::runChunk(float* left, float* right, int32_t c, const SignalTargets& targets,
                          StageTargets stageTargets, SpanSums& sums) {
    if (orderRamp == 0.0f) appliedOrder = targets.order;
    inAppliedOrder(left, right, c, [&] { compress(left, right, c, targets, stageTargets, sums); });
}

void SignalPath::compress(float* left, float* right, int32_t c, const SignalTargets& targets, StageTargets stageTargets,
                          SpanSums& sums) {
    stage.run(compressor, left, right, c, stageTargets.blend, stageTargets.makeup, targets.autoGain, smoothCoef,
              sums.energyPre, sums.energyPost);
}

// The chunk is written over itself where an output channel is missing, so the loops test
// no pointer per sample; the gains, sums and peaks are held in locals for the chunk (as
// members they could alias the outputs and would go through memory on every sample).
void SignalPath::writeOutputStage(float* left, float* right, int32_t c, const SignalTargets& targets,
                                  float* out0, float* out1, SpanSums& sums) {
    float* const toLeft = out0 ? out0 : left;
    float* const toRight = out1 ? out1 : right;
    double squaresLeft = sums.squares[0];
    double squaresRight = sums.squares[1];
    float peakLeft = sums.peaks[0];
    float peakRight = sums.peaks[1];
    float gain = outputGain;
    float phase = phaseGain;
    float leftPan = panLeft;
    float rightPan = panRight;
    float ramp = orderRamp;
    const auto write = [&](int32_t i, float g) {
        const float l = left[i] * g * leftPan;
        const float r = right[i] * g * rightPan;
        toLeft[i] = l;
        toRight[i] = r;
        squaresLeft += static_cast<double>(l) * l;
        squaresRight += static_cast<double>(r) * r;
        peakLeft = std::max(peakLeft, std::fabs(l));
        peakRight = std::max(peakRight, std::fabs(r));
    };
    const float rampTarget = appliedOrder == targets.order ? 1.0f : 0.0f;
    // Smoothers on their targets and the ramp at its end stay where they are: a step
    // from there changes nothing, so the chunk skips the steps.
    const bool arrived = gain == targets.outputGain && phase == targets.phaseGain && leftPan == targets.pan.left &&
                         rightPan == targets.pan.right && ramp == rampTarget;
    if (arrived) {
        const float g = gain * phase * ramp;
        for (int32_t i = 0; i < c; ++i) write(i, g);
    } else {
        for (int32_t i = 0; i < c; ++i) {
            gain = smoothToward(gain, targets.outputGain, smoothCoef, kGainSnap);
            phase = smoothToward(phase, targets.phaseGain, smoothCoef, kGainSnap);
            leftPan = smoothToward(leftPan, targets.pan.left, smoothCoef, kGainSnap);
            rightPan = smoothToward(rightPan, targets.pan.right, smoothCoef, kGainSnap);
            if (ramp < rampTarget) {
                ramp = std::min(rampTarget, ramp + orderRampStep);
            } else if (ramp > rampTarget) {
                ramp = std::max(rampTarget, ramp - orderRampStep);
            }
            write(i, gain * phase * ramp);
        }
    }
    outputGain = gain;
    phaseGain = phase;
    panLeft = leftPan;
    panRight = rightPan;
    orderRamp = ramp;
    sums.squares[0] = squaresLeft;
    sums.squares[1] = squaresRight;
    sums.peaks[0] = peakLeft;
    sums.peaks[1] = peakRight;
}

// --- sleep ------------------------------------------------------------------------------------

bool SignalPath::compressorAtRest(StageTargets stageTargets) const {
    if (stage.compMix != stageTargets.blend) return false;
    if (stageTargets.blend <= 0.0f) return true;
    const float floor = 1e-7f / std::max(stage.makeupGain, 1.0f);
    return compressor.gainReduction < floor && compressor.slowState < floor && !stage.makeupMoving;
}

void SignalPath::decideSleep(bool silentInput, int32_t n, const SignalTargets& targets, StageTargets stageTargets,
                             float outputPeak) {
    const bool settled = orderRamp == 1.0f && outputGain == targets.outputGain && phaseGain == targets.phaseGain &&
                         panLeft == targets.pan.left && panRight == targets.pan.right &&
                         compressorControls.smoothedThreshold == targets.threshold;
    const bool quiet = silentInput && outputPeak < kQuietPeak && compressorAtRest(stageTargets) && settled;
    if (!quiet || (bankReady && !bank->isSettled())) {
        quietSamples = 0;
    } else {
        quietSamples += n;
    }
    if (quietSamples >= kSleepAfterSamples) sleeping = true;
}
