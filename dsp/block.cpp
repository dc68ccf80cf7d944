/*
 * Splits a host block into spans that fit the dry rings and carries each span from input to
 * output. A span is captured first, then either answered with zeros while the processor sleeps or
 * cut into 32-frame chunks that pass through compressor and equaliser on stack copies. The targets
 * are read once per span, while the smoothed values in flow move toward them and carry over to the
 * next span. Meters, auto gain and the sleep decision use sums over the whole span, so they follow
 * the chunk loop.
 */
#include <algorithm>
#include <cmath>

#include "strip/kavrel.h"

// Kavrel's block flow: per block the parameter reads, the chunk loop through the two
// stages in the chosen order, the output stage, meters, power crossfade and sleep.

namespace {

constexpr float kHalfPi = 1.5707963f;
constexpr float kGainSnap = 0.0001f;
constexpr float kQuietPeak = 1e-7f;

bool isMeterParameter(int32_t index) {
    return index == param::GainRed || index == param::MeterL || index == param::MeterR;
}

// A null channel counts as silent and so does -0.0, which compares equal to 0.0; a NaN compares
// unequal and counts as sound.
bool isSilent(const float* left, const float* right, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        if (left && left[i] != 0.0f) return false;
        if (right && right[i] != 0.0f) return false;
    }
    return true;
}

void copyOrSilence(float* chunk, const float* input, int32_t n) {
    for (int32_t i = 0; i < n; ++i) chunk[i] = input ? input[i] : 0.0f;
}

}  // namespace

PanGains panGains(float panPlain) {
    const float p = std::clamp(panPlain / 100.0f, -1.0f, 1.0f);
    PanGains g;
    // The end stop is tested apart because cosf(kHalfPi) in single precision is tiny but not 0.
    // Only the side turned away from is attenuated: pan 50 gives p = 0.5, left = cosf(0.785) =
    // 0.707 and right = 1.
    g.left = p >= 1.0f ? 0.0f : (p > 0.0f ? cosf(p * kHalfPi) : 1.0f);
    g.right = p <= -1.0f ? 0.0f : (p < 0.0f ? cosf(-p * kHalfPi) : 1.0f);
    return g;
}

BlockTargets Kavrel::readTargets() const {
    BlockTargets t;
    t.outputGain = powf(10.0f, plainValue(param::Output) / 20.0f);
    t.phaseGain = choiceOf(param::Phase) == 0 ? 1.0f : -1.0f;
    t.pan = panGains(plainValue(param::Pan));
    t.powerOn = choiceOf(param::Power) != 0;
    t.requestedOrder = choiceOf(param::Order);
    t.compTarget = choiceOf(param::CompIn) != 0 ? 1.0f : 0.0f;
    t.autoGain = choiceOf(param::AutoGain) != 0;
    t.makeupTarget = t.autoGain ? stage.autoGain : 1.0f;
    t.threshold = plainValue(param::Threshold);
    return t;
}

// Keeps the snapshot index inside the 25-slot array; a parameter at index 25 or above would
// neither wake a sleeping processor nor be published by publishParametersIfPending.
int32_t Kavrel::snapshotSlots() const { return std::min(parameterCount(), FlowState::kParameterSlots); }

bool Kavrel::parametersMatchSnapshot() const {
    for (int32_t i = 0; i < snapshotSlots(); ++i) {
        if (isMeterParameter(i)) continue;
        if (normalized(i) != flow.snapshot[static_cast<size_t>(i)]) return false;
    }
    return true;
}

void Kavrel::takeSnapshot() {
    for (int32_t i = 0; i < snapshotSlots(); ++i)
        flow.snapshot[static_cast<size_t>(i)] = isMeterParameter(i) ? 0.0f : normalized(i);
}

void Kavrel::publishParametersIfPending() {
    if (!flow.publishPending) return;
    flow.publishPending = false;
    for (int32_t i = 0; i < snapshotSlots(); ++i)
        if (!isMeterParameter(i)) notifyHost(i);
}

void Kavrel::process(const ProcessBlock& block) {
    if (block.numOutputs < 2 || !block.outputs || !block.inputs || block.numInputs < 2) return;
    // The dry rings hold at most one ring of frames; longer blocks run as consecutive
    // sub-blocks so the dry signal of every frame is its own input.
    const int32_t span = bypass.size > 0 ? bypass.size : block.numFrames;
    for (int32_t offset = 0; offset < block.numFrames; offset += span) {
        const int32_t n = std::min(span, block.numFrames - offset);
        const auto shifted = [offset](float* channel) { return channel ? channel + offset : nullptr; };
        const float* in[2] = {shifted(block.inputs[0]), shifted(block.inputs[1])};
        float* out[2] = {shifted(block.outputs[0]), shifted(block.outputs[1])};
        processSpan(in, out, n);
    }
}

void Kavrel::processSpan(const float* const in[2], float* const out[2], int32_t n) {
    // Must precede any write to the outputs, which may share memory with the inputs. It also runs
    // during sleep, so the rings keep pace with the blocks.
    bypass.capture(in[0], in[1], n);
    const bool silent = isSilent(in[0], in[1], n);
    if (flow.sleeping && silent && parametersMatchSnapshot()) {
        runSleepingBlock(out, n);
        return;
    }
    // A sleeping processor woken by a parameter change treats its silent input as quiet.
    flow.sleeping = false;
    if (bankReady) pushEqSettings();
    refreshCompressor();

    const BlockTargets targets = readTargets();
    BlockSums sums;
    float left[kChunkFrames];
    float right[kChunkFrames];
    for (int32_t done = 0; done < n;) {
        const int32_t c = std::min(kChunkFrames, n - done);
        // The threshold takes one step per chunk, even a short one: 100 frames give chunks of 32,
        // 32, 32 and 4, so four steps.
        stepThreshold(targets.threshold);
        copyOrSilence(left, in[0] ? in[0] + done : nullptr, c);
        copyOrSilence(right, in[1] ? in[1] + done : nullptr, c);
        runChunk(left, right, c, targets, sums);
        writeOutputStage(left, right, c, targets, out[0] ? out[0] + done : nullptr,
                         out[1] ? out[1] + done : nullptr, sums);
        done += c;
    }

    if (targets.autoGain) stage.updateAutoGain(n, sums.energyPre, sums.energyPost);
    updateMeters(n, sums.squares, sums.peaks, false);
    // The sums were taken before this crossfade, so the meters and the sleep decision see the
    // processed signal even with the power off.
    bypass.apply(out, 2, n, targets.powerOn);
    decideSleep(silent, n, targets, std::max(sums.peaks[0], sums.peaks[1]));
    publishParametersIfPending();
}

void Kavrel::runChunk(float* left, float* right, int32_t c, const BlockTargets& targets, BlockSums& sums) {
    // The stages swap at a gain of exactly 0, which hides the jump. With full chunks and the
    // default step of 1/220, the ramp from 1 reaches 0 in the seventh chunk, the rest of that
    // chunk is mute, and the eighth runs in the new order.
    if (flow.orderRamp == 0.0f) flow.appliedOrder = targets.requestedOrder;
    float* channels[2] = {left, right};
    const auto compress = [&] {
        runCompressorStage(left, right, c, targets.compTarget, targets.makeupTarget, targets.autoGain,
                           sums.energyPre, sums.energyPost);
    };
    const auto equalise = [&] {
        if (bankReady) bank->processFrames(channels, 2, c);
    };
    if (flow.appliedOrder == 1) {
        equalise();
        compress();
    } else {
        compress();
        equalise();
    }
}

void Kavrel::writeOutputStage(const float* left, const float* right, int32_t c, const BlockTargets& targets,
                              float* out0, float* out1, BlockSums& sums) {
    FlowState& s = flow;
    // The ramp falls while a different order is waiting and rises once it is applied; if the
    // request is taken back midway, it turns round without a swap.
    const float rampTarget = s.appliedOrder == targets.requestedOrder ? 1.0f : 0.0f;
    for (int32_t i = 0; i < c; ++i) {
        s.outputGain = smoothToward(s.outputGain, targets.outputGain, s.smoothCoef, kGainSnap);
        s.phaseGain = smoothToward(s.phaseGain, targets.phaseGain, s.smoothCoef, kGainSnap);
        s.panLeft = smoothToward(s.panLeft, targets.pan.left, s.smoothCoef, kGainSnap);
        s.panRight = smoothToward(s.panRight, targets.pan.right, s.smoothCoef, kGainSnap);
        if (s.orderRamp < rampTarget) {
            // Clamping makes the ramp land on exactly 0 or 1, the values runChunk and decideSleep
            // compare against.
            s.orderRamp = std::min(rampTarget, s.orderRamp + s.orderRampStep);
        } else if (s.orderRamp > rampTarget) {
            s.orderRamp = std::max(rampTarget, s.orderRamp - s.orderRampStep);
        }
        const float g = s.outputGain * s.phaseGain * s.orderRamp;
        const float l = left[i] * g * s.panLeft;
        const float r = right[i] * g * s.panRight;
        if (out0) out0[i] = l;
        if (out1) out1[i] = r;
        sums.squares[0] += static_cast<double>(l) * l;
        sums.squares[1] += static_cast<double>(r) * r;
        sums.peaks[0] = std::max(sums.peaks[0], std::fabs(l));
        sums.peaks[1] = std::max(sums.peaks[1], std::fabs(r));
    }
}

void Kavrel::runSleepingBlock(float* const out[2], int32_t n) {
    for (float* channel : {out[0], out[1]})
        if (channel) std::fill(channel, channel + n, 0.0f);
    const double squares[2] = {0.0, 0.0};
    const float peaks[2] = {0.0f, 0.0f};
    updateMeters(n, squares, peaks, true);
    bypass.apply(out, 2, n, choiceOf(param::Power) != 0);
    publishParametersIfPending();
}

bool Kavrel::compressorAtRest(const BlockTargets& targets) const {
    if (stage.compMix != targets.compTarget) return false;
    // With the compressor switched out and its blend already at 0, gain reduction that is still
    // decaying does not hold off sleep.
    if (targets.compTarget <= 0.0f) return true;
    // Make-up above 1 lowers the floor: a gain of 4 asks for less than 2.5e-8 instead of 1e-7.
    const float floor = 1e-7f / std::max(stage.makeupGain, 1.0f);
    return compressor.gainReduction < floor && compressor.slowState < floor && !stage.makeupMoving;
}

void Kavrel::decideSleep(bool silentInput, int32_t n, const BlockTargets& targets, float outputPeak) {
    const FlowState& s = flow;
    const bool settled = s.orderRamp == 1.0f && s.outputGain == targets.outputGain &&
                         s.phaseGain == targets.phaseGain && s.panLeft == targets.pan.left &&
                         s.panRight == targets.pan.right &&
                         compressorControls.smoothedThreshold == targets.threshold;
    const bool quiet = silentInput && outputPeak < kQuietPeak && compressorAtRest(targets) && settled;
    if (!quiet || (bankReady && !bank->isSettled())) {
        // One span that is not quiet restarts the count; at the default threshold of 8192, spans
        // of 512 frames need 16 quiet ones in a row.
        flow.quietSamples = 0;
    } else {
        flow.quietSamples += n;
    }
    if (flow.quietSamples < flow.sleepThreshold) return;
    flow.sleeping = true;
    takeSnapshot();
}

void Kavrel::reset() {
    if (bankReady) {
        // The settings are pushed before the snap, which would otherwise land on the previous
        // targets.
        pushEqSettings();
        bank->snapToTargets();
    }
    const BlockTargets targets = readTargets();
    resetCompressor(targets);
    flow.outputGain = targets.outputGain;
    flow.phaseGain = targets.phaseGain;
    flow.panLeft = targets.pan.left;
    flow.panRight = targets.pan.right;
    meters.reset();
    stage.grMeterState = 0.0;
    flow.sleeping = false;
    flow.quietSamples = 0;
    bypass.reset(targets.powerOn);
    // This only requests publication; the notifications go out at the end of the next processed
    // span.
    flow.publishPending = true;
    flow.orderRamp = 1.0f;
    flow.appliedOrder = targets.requestedOrder;
}
