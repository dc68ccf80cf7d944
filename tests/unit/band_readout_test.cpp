// The band gain readout between its table points and outside the gain range, where the
// host's texts cannot reach.

#include <gtest/gtest.h>

#include <cmath>

#include "strip/kavrel.h"

namespace {

TEST(BandGainReadout, InterpolatesBetweenTablePoints) {
    Kavrel strip;  // LF at "100 Hz", LM at "390 Hz", HM at "3.3 kHz", HF at "10 kHz"
    struct Case {
        int32_t index;
        float gain;
        float readout;
    };
    // The fraction counts up from the lower point, also below zero: -0.5 lies halfway from -1 to
    // 0, giving -1.21 + 0.5 * 1.39 = -0.515.
    for (const Case& c : {Case{param::LfGain, 2.5f, std::fmaf(0.5f, 3.28f - 2.15f, 2.15f)},
                          Case{param::LfGain, -10.0f, -18.01f}, Case{param::LfGain, 10.0f, 18.01f},
                          Case{param::HfGain, 10.0f, 17.53f}, Case{param::LmGain, 0.0f, 0.18f},
                          Case{param::LmGain, -0.5f, std::fmaf(0.5f, 0.18f - -1.21f, -1.21f)},
                          Case{param::HmGain, 9.75f, std::fmaf(0.75f, 11.78f - 10.07f, 10.07f)}}) {
        EXPECT_FLOAT_EQ(strip.bandGainReadout(c.index, c.gain), c.readout) << c.index << " at " << c.gain;
    }
}

TEST(BandGainReadout, OffBandsAndOtherIndicesHaveNone) {
    Kavrel strip;
    // The lowest frequency setting switches the LF band off, so its gain has no readout, while HF
    // keeps its own.
    strip.setNormalized(param::LfFreq, 0.0f);
    EXPECT_TRUE(std::isnan(strip.bandGainReadout(param::LfGain, 3.0f)));
    EXPECT_TRUE(std::isnan(strip.bandGainReadout(param::Output, 3.0f)));
    EXPECT_FALSE(std::isnan(strip.bandGainReadout(param::HfGain, 3.0f)));
}

TEST(BandGainReadout, GainsFarOutsideTheRangeStayDefined) {
    Kavrel strip;
    // 1e30 does not fit an int32_t, and converting such a float directly would be undefined, so
    // these gains probe how the table position is found.
    for (float gain : {1e30f, -1e30f, 1e9f, -25.0f, 25.0f}) {
        for (int32_t index : {param::LfGain, param::LmGain, param::HmGain, param::HfGain}) {
            EXPECT_FALSE(std::isnan(strip.bandGainReadout(index, gain))) << index << " at " << gain;
        }
    }
    // Below the table the first segment's slope continues: -25 is 15 steps under -10, so the
    // readout is -18.01 - 15 * 4.09 = -79.36.
    EXPECT_FLOAT_EQ(strip.bandGainReadout(param::LfGain, -25.0f), std::fmaf(-15.0f, -13.92f - -18.01f, -18.01f));
}

}  // namespace
