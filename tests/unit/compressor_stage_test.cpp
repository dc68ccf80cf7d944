// The compressor stage's gain-reduction meter, against the plain per-frame one-pole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "dsp/compressor_model.h"
#include "dsp/compressor_stage.h"

namespace {

struct Blend {
    const char* name;
    float from;
    float target;
};

// Whether the blend has arrived or is moving, with the loudness measured or not (the
// meter then steps in different loops), the meter after each chunk is, bit for bit, the
// one-pole over the model's gain reduction frame by frame, times the chunk's final mix.
TEST(CompressorStageMeter, FollowsTheBlendedGainReductionFrameByFrame) {
    const Blend blends[] = {{"compressed", 1.0f, 1.0f}, {"mixed", 0.5f, 0.5f}, {"fading in", 0.5f, 1.0f},
                            {"fading out", 1.0f, 0.25f}};
    for (const Blend& b : blends) {
        for (const bool measuring : {true, false}) {
            for (int32_t length : {1, 31, 32}) {
                CompressorModel model;
                model.fs = 48000.0;
                model.design(compressorSettings(1, 1, 1, -30.0f));
                CompressorModel twin = model;
                CompressorStage stage;
                stage.setup(48000.0);
                stage.compMix = b.from;
                double energyPre = 0.0;
                double energyPost = 0.0;
                double expected = 0.0;
                for (int32_t chunk = 0; chunk < 4; ++chunk) {
                    float left[CompressorStage::kMaxFrames];
                    float right[CompressorStage::kMaxFrames];
                    for (int32_t i = 0; i < length; ++i) {
                        const double t = 32 * chunk + i;
                        left[i] = static_cast<float>(0.9 * std::sin(0.07 * t));
                        right[i] = static_cast<float>(-0.7 * std::cos(0.05 * t));
                    }
                    float gainDb[CompressorStage::kMaxFrames];
                    twin.run(left, right, length, gainDb);
                    stage.run(model, left, right, length, b.target, 1.0f, measuring, 0.01f, energyPre, energyPost);
                    const double mix = stage.compMix;
                    for (int32_t i = 0; i < length; ++i) expected = expected + stage.cGR * (-mix * gainDb[i] - expected);
                    ASSERT_EQ(stage.grMeterState, expected)
                        << b.name << (measuring ? ", measuring, " : ", ") << length << " frames, chunk " << chunk;
                }
                EXPECT_GT(stage.grMeterState, 0.0) << b.name << ", " << length << " frames";
            }
        }
    }
}

}  // namespace

namespace {

// The automatic make-up gain gives back what compression took, within 0 ... +24 dB: a
// compressed signal measured as loud as its input or louder asks for no cut. A quiet
// block, or a compressed signal too quiet to measure, leaves the gain where it was.
// Both powers start at 0 with the same one-pole, so after one block their ratio is the
// block's.
TEST(AutoMakeupGain, StaysBetweenZeroAndTwentyFourDb) {
    constexpr float kBefore = 1.5f;
    struct Case {
        const char* name;
        double meanPre, meanPost;  // K-weighted energy per frame
        float expected;
    };
    const Case cases[] = {
        {"6 dB taken", 4e-2, 1e-2, 2.0f},
        {"nothing taken", 1e-2, 1e-2, 1.0f},
        {"compressed measured louder", 1e-2, 4e-2, 1.0f},
        {"compressed measured far louder", 1e-8, 1e-2, 1.0f},
        {"more than 24 dB taken", 1e-2, 1e-6, static_cast<float>(CompressorStage::kMaxAutoGain)},
        {"quiet input", 1e-10, 1e-11, kBefore},
        {"compressed signal unmeasurable", 1e-2, 0.0, kBefore},
    };
    constexpr int32_t kFrames = 256;
    for (const Case& c : cases) {
        CompressorStage stage;
        stage.setup(48000.0);
        stage.autoGain = kBefore;
        stage.updateAutoGain(kFrames, c.meanPre * kFrames, c.meanPost * kFrames);
        EXPECT_FLOAT_EQ(stage.autoGain, c.expected) << c.name;
    }
}

}  // namespace
