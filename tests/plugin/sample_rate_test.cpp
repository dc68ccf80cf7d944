// Host sample rates the strip cannot work at run the signal path at 44.1 kHz without
// the equaliser, as a rate of 1000 Hz or less does: no NaN reaches the state.
#include "tests/plugin/strip_session.h"

#include <limits>

namespace {
using namespace strip_test;

Stereo program(size_t frames) {
    Stereo s = sine(frames, 44100.0, 220.0, 0.7f);
    for (size_t i = 0; i < frames; i += 1000) s.right[i] = 0.99f;
    return s;
}

// Everything that has a time constant in play: compressor with auto release and
// auto make-up, a phase flip, a pan move, the order switch and the power fade.
void exercise(Session& s, Stereo& out) {
    out = s.run(program(22050), 128);
    s.set(idx::Phase, 1.0f);
    s.set(idx::Pan, panCell(40.0f));
    s.set(idx::Order, 1.0f);
    s.set(idx::Power, 0.0f);
    const Stereo more = s.run(program(22050), 128);
    out.left.insert(out.left.end(), more.left.begin(), more.left.end());
    out.right.insert(out.right.end(), more.right.begin(), more.right.end());
}

const std::initializer_list<Setting> kBusy = {{idx::Threshold, thresholdCell(-30.0f)}, {idx::Release, 1.0f},
                                              {idx::AutoGain, 1.0f}};

TEST(SampleRate, UnusableRatesBehaveAs44100) {
    Session reference(1000.0f, 128, kBusy);
    ASSERT_TRUE(reference.loaded());
    Stereo expected;
    exercise(reference, expected);

    const float inf = std::numeric_limits<float>::infinity();
    const float rates[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, -44100.0f, 0.0f, 3.0e38f};
    for (float rate : rates) {
        // A host binding may keep its previous rate when handed a non-finite one; then
        // only the absence of NaN is ours to check.
        const bool reachesTheStrip = std::isfinite(rate);
        SCOPED_TRACE(rate);
        Session s(rate, 128, kBusy);
        ASSERT_TRUE(s.loaded());
        Stereo out;
        exercise(s, out);
        for (size_t i = 0; i < out.frames(); ++i) {
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
        }
        for (int32_t meter : {idx::MeterL, idx::MeterR, idx::GainRed}) EXPECT_TRUE(std::isfinite(s.cell(meter)));
        if (!reachesTheStrip) continue;
        EXPECT_EQ(out.left, expected.left);
        EXPECT_EQ(out.right, expected.right);
        EXPECT_EQ(s.cell(idx::MeterL), reference.cell(idx::MeterL));
        EXPECT_EQ(s.cell(idx::GainRed), reference.cell(idx::GainRed));
    }
}

// Hosts move a project to another rate as: switch off, set the rate, switch on. The
// strip must prepare for the new rate then (with no new block size to force it), and
// from there sound exactly as a fresh instance switched on at that rate.
TEST(SampleRate, NewRateBetweenOffAndOnSoundsAsAFreshInstance) {
    struct Case {
        float from, to;
    };
    const std::initializer_list<Setting> kBusyWithEq = {{idx::LfGain, 0.8f}, {idx::Hp, 0.4f}};
    for (const Case c : {Case{44100.0f, 96000.0f}, Case{96000.0f, 44100.0f}, Case{48000.0f, 88200.0f}}) {
        SCOPED_TRACE(c.from);
        Session moved(c.from, 128, kBusy, kBusyWithEq);
        Session fresh(c.to, 128, kBusy, kBusyWithEq);
        ASSERT_TRUE(moved.loaded() && fresh.loaded());
        moved.run(program(22050), 128);
        moved.host().suspend();
        moved.host().setSampleRate(c.to);
        moved.host().resume();
        Stereo expected, got;
        exercise(fresh, expected);
        exercise(moved, got);
        EXPECT_TRUE(got.left == expected.left && got.right == expected.right);
        for (int32_t meter : {idx::MeterL, idx::MeterR, idx::GainRed}) EXPECT_EQ(moved.cell(meter), fresh.cell(meter));
    }
}

}  // namespace
