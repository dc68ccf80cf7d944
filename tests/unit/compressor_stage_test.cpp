// The compressor stage's gain-reduction meter, against the plain per-frame one-pole.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "dsp/compressor_model.h"
#include "dsp/compressor_stage.h"
#include "host/fpu.h"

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

// Bypassed, the meter falls frame by frame toward 0 as the plain one-pole does, bit for
// bit, from a reading and from 0, until it comes to rest (with denormals flushed to zero,
// as on the audio thread, just above the smallest normal double rather than at 0).
TEST(CompressorStageMeter, BypassedFallsFrameByFrameUntilAtRest) {
    const ScopedFlushToZero flushToZero;
    for (const double from : {12.0, 1e-300, 0.0}) {
        CompressorModel model;
        model.fs = 48000.0;
        model.design(compressorSettings(1, 1, 1, -30.0f));
        CompressorStage stage;
        stage.setup(48000.0);
        stage.compMix = 0.0f;
        stage.grMeterState = from;
        double expected = from;
        int32_t chunksAtRest = 0;
        for (int32_t chunk = 0; chunk < 12000; ++chunk) {
            float left[CompressorStage::kMaxFrames] = {0.5f};
            float right[CompressorStage::kMaxFrames] = {-0.5f};
            double energyPre = 0.0;
            double energyPost = 0.0;
            stage.run(model, left, right, CompressorStage::kMaxFrames, 0.0f, 1.0f, true, 0.01f, energyPre, energyPost);
            const double before = expected;
            for (int32_t i = 0; i < CompressorStage::kMaxFrames; ++i) expected = expected + stage.cGR * (0.0 - expected);
            ASSERT_EQ(std::bit_cast<uint64_t>(stage.grMeterState), std::bit_cast<uint64_t>(expected))
                << "from " << from << ", chunk " << chunk;
            chunksAtRest += expected == before;
        }
        EXPECT_EQ(chunksAtRest > 0, from < 1.0) << "from " << from;
    }
}

// The loudness measurement changes no sample, and what it measures does not depend on
// the blend: fully compressed, with the make-up arrived or moving, the output measured
// is bit for bit the output unmeasured, and the energies are those measured at a blend
// of one half (where the measurement and the blend run in loops of their own).
TEST(CompressorStageLoudness, MeasuringKeepsTheOutputAndIgnoresTheBlend) {
    struct Makeup {
        const char* name;
        float from;
        float target;
    };
    const Makeup makeups[] = {{"make-up arrived", 1.0f, 1.0f}, {"make-up moving", 1.0f, 2.0f}};
    for (const Makeup& m : makeups) {
        for (const int32_t length : {1, 31, 32}) {
            CompressorModel models[3];
            CompressorStage stages[3];  // measured, unmeasured, measured at half blend
            for (int32_t k = 0; k < 3; ++k) {
                models[k].fs = 48000.0;
                models[k].design(compressorSettings(1, 1, 1, -30.0f));
                stages[k].setup(48000.0);
                stages[k].compMix = k == 2 ? 0.5f : 1.0f;
                stages[k].makeupGain = m.from;
            }
            double energies[3][2] = {};
            for (int32_t chunk = 0; chunk < 4; ++chunk) {
                float left[3][CompressorStage::kMaxFrames];
                float right[3][CompressorStage::kMaxFrames];
                for (int32_t i = 0; i < length; ++i) {
                    const double t = 32 * chunk + i;
                    for (int32_t k = 0; k < 3; ++k) {
                        left[k][i] = static_cast<float>(0.9 * std::sin(0.07 * t));
                        right[k][i] = static_cast<float>(-0.7 * std::cos(0.05 * t));
                    }
                }
                for (int32_t k = 0; k < 3; ++k) {
                    stages[k].run(models[k], left[k], right[k], length, stages[k].compMix, m.target, k != 1, 0.01f,
                                  energies[k][0], energies[k][1]);
                }
                for (int32_t i = 0; i < length; ++i) {
                    ASSERT_EQ(std::bit_cast<uint32_t>(left[0][i]), std::bit_cast<uint32_t>(left[1][i]))
                        << m.name << ", " << length << " frames, chunk " << chunk << ", frame " << i;
                    ASSERT_EQ(std::bit_cast<uint32_t>(right[0][i]), std::bit_cast<uint32_t>(right[1][i]))
                        << m.name << ", " << length << " frames, chunk " << chunk << ", frame " << i;
                }
                ASSERT_EQ(stages[0].makeupGain, stages[1].makeupGain) << m.name << ", chunk " << chunk;
                ASSERT_EQ(stages[0].makeupMoving, stages[1].makeupMoving) << m.name << ", chunk " << chunk;
                ASSERT_EQ(energies[0][0], energies[2][0]) << m.name << ", " << length << " frames, chunk " << chunk;
                ASSERT_EQ(energies[0][1], energies[2][1]) << m.name << ", " << length << " frames, chunk " << chunk;
            }
            EXPECT_GT(energies[0][1], 0.0) << m.name;
            EXPECT_EQ(stages[0].makeupGain != m.from, m.target != m.from) << m.name;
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
