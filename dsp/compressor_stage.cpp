#include "dsp/compressor_stage.h"

#include <algorithm>
#include <cmath>

#include "dsp/compressor_model.h"
#include "dsp/smoothing.h"

namespace {
constexpr float kBlendSpeed = 2.5f;  // the blend ramp moves 2.5 smoothing coefficients per sample
}  // namespace

void KWeightingFilter::setup(double fs) {
    const double K1 = std::tan(5284.078578647628 / fs);
    const double Vh = 1.5848647011308556;
    const double Vb = 1.2587209302325617;
    const double Q1 = 0.7071752369554196;
    const double shelfNorm = 1.0 + K1 / Q1 + K1 * K1;
    b0 = (Vh + Vb * K1 / Q1 + K1 * K1) / shelfNorm;
    b1 = 2.0 * (K1 * K1 - Vh) / shelfNorm;
    b2 = (Vh - Vb * K1 / Q1 + K1 * K1) / shelfNorm;
    a1 = 2.0 * (K1 * K1 - 1.0) / shelfNorm;
    a2 = (1.0 - K1 / Q1 + K1 * K1) / shelfNorm;

    const double K2 = std::tan(119.8061151453059 / fs);
    const double Q2 = 0.5003270373238773;
    const double highPassNorm = 1.0 + K2 / Q2 + K2 * K2;
    ha1 = 2.0 * (K2 * K2 - 1.0) / highPassNorm;
    ha2 = (1.0 - K2 / Q2 + K2 * K2) / highPassNorm;
    clear();
}

void CompressorStage::setup(double fs) {
    pre.setup(fs);
    post.setup(fs);
    cGR = 1.0 - std::exp(-1.0 / (0.065 * fs));
    cAG = 1.0 - std::exp(-1.0 / (2.0 * fs));
}

void CompressorStage::restartMakeup() {
    pre.clear();
    post.clear();
    powerPre = 0.0;
    powerPost = 0.0;
    makeupGain = 1.0f;
    autoGain = 1.0f;
}

void CompressorStage::updateAutoGain(int32_t n, double energyPre, double energyPost) {
    const double ePre = energyPre / n;
    if (ePre < 1e-9) return;  // quiet input, or the stage was off all block
    const double q = std::pow(1.0 - cAG, n);
    powerPre = powerPre + (1.0 - q) * (ePre - powerPre);
    powerPost = powerPost + (1.0 - q) * (energyPost / n - powerPost);
    if (powerPost > 1e-12)
        autoGain = static_cast<float>(std::min(std::max(std::sqrt(powerPre / powerPost), 1.0), kMaxAutoGain));
}

void CompressorStage::run(CompressorModel& model, float* left, float* right, int32_t n, float blendTarget,
                          float makeupTarget, bool measureLoudness, float coef, double& energyPre,
                          double& energyPost) {
    if (blendTarget <= 0.0f && compMix <= 0.0f) {
        makeupMoving = false;
        for (int32_t i = 0; i < n; ++i) grMeterState = grMeterState + cGR * (0.0 - grMeterState);
        return;
    }
    if (blendTarget > 0.0f && compMix == 0.0f) {
        model.clearState();
        restartMakeup();
    }

    float gainDb[kMaxFrames];
    model.run(left, right, n, gainDb);

    const float blendStep = kBlendSpeed * coef;
    for (int32_t i = 0; i < n; ++i) {
        const float g = static_cast<float>(std::exp(static_cast<double>(gainDb[i]) * CompressorModel::kDbToNeper));
        const float lc = left[i] * g;
        const float rc = right[i] * g;
        if (measureLoudness) {
            energyPre += pre.frameEnergy(left[i], right[i]);
            energyPost += post.frameEnergy(lc, rc);
        }
        makeupGain = smoothToward(makeupGain, makeupTarget, coef, 0.0f);
        if (compMix < blendTarget) {
            compMix = std::fmin(blendTarget, compMix + blendStep);
        } else if (compMix > blendTarget) {
            compMix = std::fmax(blendTarget, compMix - blendStep);
        }
        if (compMix != 1.0f) {
            left[i] = left[i] + compMix * (lc * makeupGain - left[i]);
            right[i] = right[i] + compMix * (rc * makeupGain - right[i]);
        } else {
            left[i] = lc * makeupGain;
            right[i] = rc * makeupGain;
        }
    }
    makeupMoving = makeupGain + coef * (makeupTarget - makeupGain) != makeupGain;

    const double mix = compMix;
    for (int32_t i = 0; i < n; ++i) grMeterState = grMeterState + cGR * (-mix * gainDb[i] - grMeterState);
}
