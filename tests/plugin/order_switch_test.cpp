// The order: each order is its two stages in series, and the switch fades the output to
// silence, swaps the stages at a chunk boundary and fades the output back in.
#include "tests/plugin/strip_session.h"

#include <cmath>
#include <memory>

namespace {
using namespace strip_test;

struct RateCase {
    float rate;
    int32_t rampFrames;  // 5 ms
};

// "Comp > EQ" is the equaliser fed with the compressor's output, "EQ > Comp" the other way
// round: the same as two strips in series, each with only that stage in, bit for bit.
// Blocks of 1000 frames (groups of chunks and a remainder) and of 40 (short groups).
TEST(Order, EachOrderIsItsTwoStagesInSeries) {
    constexpr float kRate = 48000.0f;
    Stereo music(48000);
    for (size_t i = 0; i < music.frames(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double envelope = (i / 6000) % 2 ? 0.9 : 0.2;
        music.left[i] = static_cast<float>(envelope * std::sin(2.0 * M_PI * 110.0 * t) + 0.1 * std::sin(2.0 * M_PI * 5100.0 * t));
        music.right[i] = static_cast<float>(envelope * std::sin(2.0 * M_PI * 170.0 * t + 0.5));
    }
    const Setting compressing[] = {{idx::Threshold, thresholdCell(-30.0f)}, {idx::Ratio, 1.0f}};
    const Setting equalising[] = {{idx::LfGain, 0.85f}, {idx::HmGain, 0.3f}, {idx::Hp, 0.4f}};
    // One strip with the given stages in, the others' settings as in the full strip.
    const auto strip = [&](bool compressorIn, bool equaliserIn, float order) {
        auto s = std::make_unique<Session>(kRate, 1000,
                                           std::initializer_list<Setting>{{idx::CompIn, compressorIn ? 1.0f : 0.0f},
                                                                          {idx::EqIn, equaliserIn ? 1.0f : 0.0f},
                                                                          {idx::Order, order}});
        for (const Setting& setting : compressing) s->set(setting.index, setting.cell);
        for (const Setting& setting : equalising) s->set(setting.index, setting.cell);
        return s;
    };
    for (const size_t blockFrames : {size_t{1000}, size_t{40}}) {
        for (const float order : {0.0f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << (order == 0.0f ? "Comp > EQ" : "EQ > Comp") << ", blocks of "
                                            << blockFrames);
            const bool equaliserFirst = order == 1.0f;
            auto first = strip(!equaliserFirst, equaliserFirst, order);
            auto second = strip(equaliserFirst, !equaliserFirst, order);
            auto both = strip(true, true, order);
            ASSERT_TRUE(first->loaded() && second->loaded() && both->loaded());
            const Stereo inSeries = second->run(first->run(music, blockFrames), blockFrames);
            const Stereo together = both->run(music, blockFrames);
            ASSERT_TRUE(together.left == inSeries.left && together.right == inSeries.right);
        }
    }
}

TEST(OrderSwitch, FadesOutSwitchesAtAChunkBoundaryAndFadesIn) {
    for (const RateCase c : {RateCase{44100.0f, 221}, RateCase{48000.0f, 240}, RateCase{88200.0f, 441},
                             RateCase{96000.0f, 480}}) {
        SCOPED_TRACE(c.rate);
        Session s(c.rate, 1024);
        ASSERT_TRUE(s.loaded());
        const Stereo dc(1024, 0.5f, -0.25f);
        s.block(dc);
        s.set(idx::Order, 1.0f);
        const Stereo out = s.block(dc);

        size_t firstSilent = 0;
        while (firstSilent < out.frames() && out.left[firstSilent] != 0.0f) ++firstSilent;
        // rampFrames steps of 1/rampFrames; single-precision steps may leave a residue
        // below 1e-6 for one more frame
        ASSERT_GE(firstSilent, static_cast<size_t>(c.rampFrames - 1));
        ASSERT_LE(firstSilent, static_cast<size_t>(c.rampFrames));
        EXPECT_LT(std::fabs(out.left[c.rampFrames - 1]), 1e-6f);
        // silent from there to the end of its 32-frame chunk, on both channels
        const size_t chunkEnd = (firstSilent / 32 + 1) * 32;
        for (size_t i = firstSilent; i < chunkEnd; ++i) {
            ASSERT_EQ(out.left[i], 0.0f) << i;
            ASSERT_EQ(out.right[i], 0.0f) << i;
        }
        // a straight 5 ms line down, then up again from the next chunk
        const float step = 1.0f / static_cast<float>(c.rampFrames);
        for (size_t i = 0; i < firstSilent; ++i) ASSERT_NEAR(out.left[i], 0.5f * (1.0f - step * (i + 1)), 1e-5f) << i;
        for (size_t k = 0; k < static_cast<size_t>(c.rampFrames); ++k)
            ASSERT_NEAR(out.left[chunkEnd + k], 0.5f * step * (k + 1), 1e-5f) << k;
        for (size_t i = chunkEnd + c.rampFrames; i < out.frames(); ++i) {
            ASSERT_EQ(out.left[i], 0.5f) << i;
            ASSERT_EQ(out.right[i], -0.25f) << i;
        }
    }
}

TEST(OrderSwitch, ChangeBackWhileFadingInTurnsTheRampAround) {
    Session s(44100.0f, 256);
    ASSERT_TRUE(s.loaded());
    const Stereo dc(256, 0.5f, 0.5f);
    s.block(dc);
    s.set(idx::Order, 1.0f);
    s.block(dc);                       // down to silence at frame 220, switch at 224, rising
    const Stereo rising = s.block(Stereo(64, 0.5f, 0.5f));
    s.set(idx::Order, 0.0f);
    const Stereo back = s.block(dc);
    EXPECT_LT(back.left[0], rising.left.back());  // heads down again at once
    EXPECT_NEAR(rising.left.back() - back.left[0], 0.5f / 221.0f, 1e-6f);
    EXPECT_GT(rising.left.back(), 0.0f);
}

}  // namespace
