// Meter maths: segments and ballistics.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/meters.h"

namespace {

// Checks the meter from the inside out: a level in dB to a segment, a channel's stored state to
// its display code, and blocks of audio to the clip hold. A level equal to a mark belongs to the
// segment above it, so -30 gives 1 and -30.0001 gives 0, while NaN falls to 0.
TEST(MeterSegments, MarksAreLowerBounds) {
    struct Case {
        float lambda;
        int32_t segment;
    };
    const Case cases[] = {{-102.0f, 0}, {-30.0001f, 0}, {-30.0f, 1}, {-20.0f, 2},  {-7.5f, 3},
                          {-0.0001f, 6}, {0.0f, 7},      {9.99f, 10}, {10.0f, 11}, {18.0f, 11},
                          {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) EXPECT_EQ(levelSegment(c.lambda), c.segment) << c.lambda;
}

TEST(MeterChannelCode, ReferenceLevelAndClip) {
    struct Case {
        const char* name;
        double meanSquare;
        int32_t clipCounter;
        int32_t code;
    };
    // Full scale is 0 + 18 = 18 dB, segment 11, and a running clip counter adds 12, giving 23.
    const Case cases[] = {
        {"silence", 0.0, 0, 0},
        {"-18 dBFS mean square reads 0 dB", std::pow(10.0, -1.8), 0, 7},
        {"full-scale square", 1.0, 1, 23},
        {"silence with clip held", 0.0, 5, 12},
    };
    for (const Case& c : cases) {
        MeterChannel m;
        m.level = c.meanSquare;
        m.clipCounter = c.clipCounter;
        EXPECT_EQ(m.code(), c.code) << c.name;
    }
}

TEST(MeterChannelFollow, ClipHoldCountsDownByWholeBlocks) {
    MeterState meters;
    meters.setup(44100.0);
    ASSERT_EQ(meters.clipHold, 66150);
    ASSERT_EQ(meters.meterPeriod, 1764);
    MeterChannel m;
    m.follow(0.0, 0.95f, 512, 0.5, 0.5, meters.clipHold);
    EXPECT_EQ(m.clipCounter, 66150);
    int blocks = 0;
    while (m.clipCounter > 0) {
        m.follow(0.0, 0.9f, 512, 0.5, 0.5, meters.clipHold);
        ++blocks;
    }
    // 129 blocks take off 66048 of 66150 samples, so the last 102 need a 130th.
    EXPECT_EQ(blocks, (66150 + 511) / 512);
    m.follow(0.0, 0.944f, 512, 0.5, 0.5, meters.clipHold);
    EXPECT_EQ(m.clipCounter, 66150);
}

}  // namespace
