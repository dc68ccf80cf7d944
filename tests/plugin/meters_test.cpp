// The three meter parameters as the host sees them: cells and automate calls.
#include "tests/plugin/strip_session.h"

#include <limits>

namespace {
using namespace strip_test;

bool isMeter(int32_t index) { return index == idx::GainRed || index == idx::MeterL || index == idx::MeterR; }

Stereo square(size_t frames, float amplitude) {
    Stereo s(frames);
    for (size_t i = 0; i < frames; ++i) s.left[i] = s.right[i] = (i / 30) % 2 ? amplitude : -amplitude;
    return s;
}

TEST(Meters, FullScaleSquareReadsTopSegmentWithClip) {
    Session s(44100.0f, 512);
    ASSERT_TRUE(s.loaded());
    s.run(square(22050, 1.0f), 512);
    EXPECT_EQ(s.cell(idx::MeterL), 1.0f);
    EXPECT_EQ(s.cell(idx::MeterR), 1.0f);
}

TEST(Meters, FirstBlockAfterResetAnnouncesEveryNonMeterValueInOrder) {
    Session s(44100.0f, 256, kPlainStrip, {{idx::Output, 0.3f}, {idx::Pan, 0.9f}});
    ASSERT_TRUE(s.loaded());
    s.host().clearCalls();
    s.block(Stereo(256, 0.1f, 0.1f));
    std::vector<int32_t> announced;
    for (const vsthost::HostCall& c : s.host().calls)
        if (c.opcode == audioMasterAutomate && !isMeter(c.index)) {
            announced.push_back(c.index);
            EXPECT_EQ(c.opt, s.cell(c.index)) << c.index;
        }
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < idx::Count; ++i)
        if (!isMeter(i)) expected.push_back(i);
    EXPECT_EQ(announced, expected);

    s.host().clearCalls();
    s.block(Stereo(256, 0.1f, 0.1f));
    for (const vsthost::HostCall& c : s.host().calls)
        EXPECT_TRUE(c.opcode != audioMasterAutomate || isMeter(c.index)) << "announced again: " << c.index;
}

TEST(Meters, CodesChangeOnlyAtTheMeterPeriodAndOnlyWhenDifferent) {
    // 64-frame blocks at 44.1 kHz: 28 blocks (1792 frames) reach the 1764-frame period,
    // and the count starts again from zero.
    Session s(44100.0f, 64);
    ASSERT_TRUE(s.loaded());
    const size_t blocks = 28 * 60;
    std::vector<float> published;
    for (size_t b = 1; b <= blocks; ++b) {
        // a level rising 60 dB over the run crosses every segment
        const float amplitude = 0.001f * std::pow(1000.0f, static_cast<float>(b) / blocks);
        s.host().clearCalls();
        s.block(square(64, amplitude));
        const std::vector<float> left = automatedValues(s.host(), idx::MeterL);
        if (b % 28 != 0) {
            ASSERT_TRUE(left.empty()) << "published outside the period at block " << b;
            continue;
        }
        ASSERT_LE(left.size(), 1u);
        if (left.empty()) continue;
        if (!published.empty()) {
            EXPECT_NE(left[0], published.back());
        }
        published.push_back(left[0]);
    }
    EXPECT_GE(published.size(), 8u);
    EXPECT_LT(published.size(), 60u);  // a steady reading is not republished
}

TEST(Meters, ClipHoldLastsOneAndAHalfSecondsOfWholeBlocks) {
    Session s(44100.0f, 512);
    ASSERT_TRUE(s.loaded());
    Stereo first = square(512, 0.1f);
    first.left[7] = 0.95f;
    s.block(first);
    // hold 66150 frames, counted down by 512 per block, meter updates every fourth block
    for (int b = 2; b <= 128; ++b) s.block(square(512, 0.1f));
    EXPECT_GE(std::lround(s.cell(idx::MeterL) * 23.0f), 12) << "clip flag released early";
    EXPECT_LT(std::lround(s.cell(idx::MeterR) * 23.0f), 12) << "only the left channel clipped";
    for (int b = 129; b <= 132; ++b) s.block(square(512, 0.1f));
    EXPECT_LT(std::lround(s.cell(idx::MeterL) * 23.0f), 12) << "clip flag held too long";
}

TEST(Meters, GainReductionIsRepublishedOnlyOnChangesOfAtLeastATwentiethDb) {
    Session s(44100.0f, 256, {{idx::EqIn, 0.0f}, {idx::Threshold, thresholdCell(-30.0f)}});
    ASSERT_TRUE(s.loaded());
    std::vector<float> published;
    int updates = 0;
    for (int b = 1; b <= 1400; ++b) {
        // a slow crescendo: the gain reduction creeps up by small steps
        const float amplitude = 0.05f * std::pow(2.0f, static_cast<float>(b) / 1400.0f);
        s.host().clearCalls();
        s.block(sine(256, 44100.0, 440.0, amplitude));
        for (float v : automatedValues(s.host(), idx::GainRed)) published.push_back(v * 20.0f);
        updates += b % 7 == 0;  // 1792 frames reach the 1764-frame period
    }
    ASSERT_GE(published.size(), 10u);
    EXPECT_LT(static_cast<int>(published.size()), updates / 2);
    for (size_t i = 1; i < published.size(); ++i)
        EXPECT_GE(std::fabs(published[i] - published[i - 1]), 0.05f - 1e-4f) << i;
    EXPECT_GT(published.back() - published[1], 1.0f);
}

// A non-finite input sample must not leave the level meter dead: it goes on reading the
// signal that follows.
TEST(Meters, LevelReadsOnAfterANonFiniteOutputSample) {
    const float kinds[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (float kind : kinds) {
        SCOPED_TRACE(kind);
        Session s(96000.0f, 512);
        ASSERT_TRUE(s.loaded());
        Stereo hit(512);
        hit.left[100] = kind;
        s.block(hit);
        s.run(square(48000, 1.0f), 512);
        EXPECT_EQ(s.cell(idx::MeterL), 1.0f);  // segment 11 with the clip flag
        EXPECT_EQ(s.cell(idx::MeterR), 1.0f);
    }
}

TEST(Meters, GainReductionAboveTwentyDbReadsTwenty) {
    Session s(44100.0f, 512, {{idx::EqIn, 0.0f}, {idx::Threshold, 0.0f}, {idx::Ratio, 1.0f}, {idx::Attack, 0.0f}});
    ASSERT_TRUE(s.loaded());
    s.run(square(44100, 1.0f), 512);
    EXPECT_EQ(s.cell(idx::GainRed), 1.0f);
}

}  // namespace
