/*
 * Rebuilds the compressor model's design when its controls change, and runs the stage over a chunk
 * in place. Choices and smoothed threshold go into compressorControls first, because
 * designCompressor reads them only from there. Each chunk then takes its gains from the model and
 * applies make-up, blend and metering with state that lives in stage between calls.
 */
#include <cmath>

#include "strip/kavrel.h"

// Kavrel's side of the compressor: keeping the model's design in step with the
// parameters, and the compressor stage applied to one chunk.

namespace {
constexpr double kDbToNeper = CompressorModel::kDbToNeper;
constexpr float kThresholdSnapDb = 0.001f;
constexpr float kBlendSpeed = 2.5f;  // the blend ramp moves 2.5 smoothCoef per sample
}  // namespace

void Kavrel::designCompressor() {
    const CompressorControls& k = compressorControls;
    compressor.design(compressorSettings(k.ratioIndex, k.attackIndex, k.releaseIndex, k.smoothedThreshold));
}

void Kavrel::readCompressorChoices(int32_t& ratio, int32_t& attack, int32_t& release) const {
    ratio = choiceOf(param::Ratio);
    attack = choiceOf(param::Attack);
    release = choiceOf(param::Release);
}

void Kavrel::refreshCompressor() {
    CompressorControls& k = compressorControls;
    int32_t ratio = 0, attack = 0, release = 0;
    readCompressorChoices(ratio, attack, release);
    if (ratio == k.ratioIndex && attack == k.attackIndex && release == k.releaseIndex) return;
    // Taken before releaseIndex is overwritten, and true only on the switch into Auto: a ratio or
    // attack change while Auto is on does not reseed the slow state.
    const bool becomesAuto = release == CompressorControls::kAutoRelease && k.releaseIndex != release;
    k.ratioIndex = ratio;
    k.attackIndex = attack;
    k.releaseIndex = release;
    designCompressor();
    // The slow state starts from the present gain reduction.
    if (becomesAuto) compressor.slowState = compressor.gainReduction;
}

void Kavrel::stepThreshold(float target) {
    float& s = compressorControls.smoothedThreshold;
    if (s == target) return;
    s = smoothToward(s, target, flow.smoothCoef32, kThresholdSnapDb);
    designCompressor();
}

// Jumps to the targets instead of ramping: with threshold and blend already there, the next
// stepThreshold for the same target returns at once and the blend has nothing to ramp.
void Kavrel::resetCompressor(const BlockTargets& targets) {
    compressor.clearState();
    compressorControls.smoothedThreshold = targets.threshold;
    readCompressorChoices(compressorControls.ratioIndex, compressorControls.attackIndex,
                          compressorControls.releaseIndex);
    designCompressor();
    stage.restartMakeup();
    stage.compMix = targets.compTarget;
}

void Kavrel::runCompressorStage(float* left, float* right, int32_t n, float a, float b, bool autoGain,
                                double& energyPre, double& energyPost) {
    CompressorStage& st = stage;
    if (a <= 0.0f && st.compMix <= 0.0f) {
        st.makeupMoving = false;
        for (int32_t i = 0; i < n; ++i) st.grMeterState = st.grMeterState + st.cGR * (0.0 - st.grMeterState);
        return;
    }
    // A blend leaving exactly 0 starts from cleared envelope and loudness state, since the idle
    // path above updates neither. The ramp down below is clamped to its target, so it reaches 0
    // exactly.
    if (a > 0.0f && st.compMix == 0.0f) {
        compressor.clearState();
        st.restartMakeup();
    }

    float gainDb[kChunkFrames];
    // Needs n <= kChunkFrames, and must come before the loop, which overwrites the samples the
    // model reads.
    compressor.run(left, right, n, gainDb);

    const float coef = flow.smoothCoef;
    const float blendStep = kBlendSpeed * coef;
    for (int32_t i = 0; i < n; ++i) {
        const float g = static_cast<float>(std::exp(static_cast<double>(gainDb[i]) * kDbToNeper));
        const float lc = left[i] * g;
        const float rc = right[i] * g;
        if (autoGain) {
            energyPre += st.pre.frameEnergy(left[i], right[i]);
            energyPost += st.post.frameEnergy(lc, rc);
        }
        st.makeupGain = smoothToward(st.makeupGain, b, coef, 0.0f);
        if (st.compMix < a) {
            st.compMix = std::fmin(a, st.compMix + blendStep);
        } else if (st.compMix > a) {
            st.compMix = std::fmax(a, st.compMix - blendStep);
        }
        if (st.compMix != 1.0f) {
            left[i] = left[i] + st.compMix * (lc * st.makeupGain - left[i]);
            right[i] = right[i] + st.compMix * (rc * st.makeupGain - right[i]);
        } else {
            left[i] = lc * st.makeupGain;
            right[i] = rc * st.makeupGain;
        }
    }
    // Asks whether one more step would still change the float, so it turns false even if rounding
    // stops the gain just short of b.
    st.makeupMoving = st.makeupGain + coef * (b - st.makeupGain) != st.makeupGain;

    // The mix at the chunk's end stands for all its frames; negating turns -6 dB at mix 0.5 into 3
    // dB of reduction.
    const double mix = st.compMix;
    for (int32_t i = 0; i < n; ++i)
        st.grMeterState = st.grMeterState + st.cGR * (-mix * gainDb[i] - st.grMeterState);
}
