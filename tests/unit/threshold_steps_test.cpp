// The smoothed threshold steps once per chunk of up to 32 frames, whatever the
// chunk's length: a 70-frame block is three steps.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/unit/strip_block.h"

namespace {

void processSilence(Kavrel& strip, int32_t frames) {
    std::vector<float> left(static_cast<size_t>(frames), 0.0f), right(static_cast<size_t>(frames), 0.0f);
    processInPlace(strip, left.data(), right.data(), frames);
}

TEST(ThresholdSmoothing, OneStepPerChunk) {
    struct Case {
        int32_t frames;
        int steps;
    };
    const float coef32 = 1.0f - expf(-32.0f / (44100.0f * 0.02f));
    for (const Case c : {Case{70, 3}, Case{64, 2}, Case{1, 1}, Case{33, 2}}) {
        Kavrel strip;
        strip.prepare(256, 44100.0);
        const float start = strip.signalPath().smoothedThreshold();  // the default, about 0 dB
        ASSERT_NEAR(start, 0.0f, 1e-5f);
        strip.setNormalized(2, 0.0f);  // -40 dB
        processSilence(strip, c.frames);
        float expected = start;
        for (int i = 0; i < c.steps; ++i) expected = expected + coef32 * (-40.0f - expected);
        EXPECT_EQ(strip.signalPath().smoothedThreshold(), expected) << c.frames;
        // and the model is designed from the value reached
        EXPECT_EQ(strip.signalPath().designedThresholdOffset(), -24.0 - static_cast<double>(expected)) << c.frames;
    }
}

TEST(ThresholdSmoothing, LandsExactlyOnTheTarget) {
    Kavrel strip;
    strip.prepare(256, 48000.0);
    strip.setNormalized(2, 1.0f);  // +10 dB
    for (int i = 0; i < 200; ++i) processSilence(strip, 64);
    EXPECT_EQ(strip.signalPath().smoothedThreshold(), 10.0f);
}

}  // namespace
