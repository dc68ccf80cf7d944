// Output gain, phase and pan at the end of the strip, with the compressor and
// equaliser out of the way.
#include "tests/plugin/strip_session.h"

namespace {
using namespace strip_test;

// The 20 ms smoothing time used in the tests below is 882 frames at this rate.
constexpr float kRate = 44100.0f;

// The channels get different slopes and different periods (997 and 613 frames), so swapped
// channels or a gain applied to the wrong side show up. Left climbs from -0.4 to 0.596, right
// falls from 0.25 to about -0.178.
Stereo ramp(size_t frames) {
    Stereo s(frames);
    for (size_t i = 0; i < frames; ++i) {
        s.left[i] = 0.001f * static_cast<float>(i % 997) - 0.4f;
        s.right[i] = 0.25f - 0.0007f * static_cast<float>(i % 613);
    }
    return s;
}

TEST(OutputStage, GainPhaseAndPanExactOnceSettled) {
    struct Case {
        const char* name;
        float outputDb;
        bool phaseInverted;
        float pan;
        float gain;                // output gain times phase
        float panLeft, panRight;   // balance law
    };
    const float plus6 = powf(10.0f, 6.0f / 20.0f);
    const float minus12 = powf(10.0f, -12.0f / 20.0f);
    const float plus12 = powf(10.0f, 12.0f / 20.0f);
    // Half pan is a quarter turn of pi/2, so the far side drops to cos(pi/4), about 0.707, while
    // the near side stays at 1.
    const float halfPan = cosf(0.5f * 1.5707963f);
    // Hard pan is written as a literal 0.0f because cosf of the rounded pi/2 is a tiny non-zero
    // number, and the comparison below is exact.
    const Case cases[] = {
        {"unity", 0.0f, false, 0.0f, 1.0f, 1.0f, 1.0f},
        {"+6 dB", 6.0f, false, 0.0f, plus6, 1.0f, 1.0f},
        {"+12 dB", 12.0f, false, 0.0f, plus12, 1.0f, 1.0f},
        {"-12 dB inverted", -12.0f, true, 0.0f, -minus12, 1.0f, 1.0f},
        {"pan hard right", 0.0f, false, 100.0f, 1.0f, 0.0f, 1.0f},
        {"pan hard left", 0.0f, false, -100.0f, 1.0f, 1.0f, 0.0f},
        {"pan half right", 0.0f, false, 50.0f, 1.0f, halfPan, 1.0f},
        {"pan half left, +12 dB, inverted", 12.0f, true, -50.0f, -plus12, 1.0f, halfPan},
    };
    const Stereo in = ramp(4096);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start from the opposite settings so the smoothers have to travel.
        Session s(kRate, 256);
        ASSERT_TRUE(s.loaded());
        s.run(ramp(1024), 256);
        s.set(idx::Output, outputCell(c.outputDb));
        s.set(idx::Phase, c.phaseInverted ? 1.0f : 0.0f);
        s.set(idx::Pan, panCell(c.pan));
        // Silence goes in, yet the smoothers must still move during it: one second is 50 of their
        // 20 ms time constants.
        s.run(Stereo(static_cast<size_t>(kRate)), 256);  // a second to settle
        const Stereo out = s.run(in, 256);
        for (size_t i = 0; i < in.frames(); ++i) {
            // Compared bit for bit, so the order of the products matters: the gain is applied and
            // rounded first, then the pan. Multiplying gain by pan beforehand could change the
            // last bit.
            ASSERT_EQ(out.left[i], in.left[i] * c.gain * c.panLeft) << i;
            ASSERT_EQ(out.right[i], in.right[i] * c.gain * c.panRight) << i;
        }
    }
}

// The pan goes in through the session's constructor instead of a later set(), and the first frame
// must already be silent, with no smoother travel.
TEST(OutputStage, HardPanIsSilentAtOnceAfterReset) {
    for (float pan : {100.0f, -100.0f}) {
        Session s(kRate, 256, kPlainStrip, {{idx::Pan, panCell(pan)}});
        ASSERT_TRUE(s.loaded());
        const Stereo out = s.block(ramp(256));
        const std::vector<float>& silent = pan > 0 ? out.left : out.right;
        const std::vector<float>& open = pan > 0 ? out.right : out.left;
        for (size_t i = 0; i < silent.size(); ++i) ASSERT_EQ(silent[i], 0.0f) << pan << " at " << i;
        // Proves the silence comes from the pan and not from a dead output: frame 10 of the ramp
        // is -0.39 on the left and 0.243 on the right.
        EXPECT_GT(std::fabs(open[10]), 0.1f);
    }
}

TEST(OutputStage, HardPanReachesExactSilenceAfterTheSmoother) {
    Session s(kRate, 256);
    ASSERT_TRUE(s.loaded());
    s.set(idx::Pan, panCell(100.0f));
    const Stereo dc(static_cast<size_t>(kRate / 2), 0.5f, 0.5f);
    const Stereo out = s.run(dc, 256);
    // 20 ms one-pole to within 1e-4: some 9 time constants, well inside half a second.
    size_t firstSilent = out.frames();
    // firstSilent starts at frames(), which stands for "not found" and makes the assertion after
    // the loop fail.
    for (size_t i = 0; i < out.frames(); ++i)
        if (out.left[i] == 0.0f) {
            firstSilent = i;
            break;
        }
    ASSERT_LT(firstSilent, out.frames());
    // Five time constants are 4410 frames, so a pan that jumps instead of gliding fails here. The
    // loop after it checks that the zero, once reached, holds.
    EXPECT_GT(firstSilent, static_cast<size_t>(0.02 * kRate * 5));
    for (size_t i = firstSilent; i < out.frames(); ++i) ASSERT_EQ(out.left[i], 0.0f);
    EXPECT_EQ(out.right.back(), 0.5f);
}

TEST(OutputStage, PhaseChangePassesThroughZeroSmoothly) {
    Session s(kRate, 256);
    ASSERT_TRUE(s.loaded());
    const Stereo dc(static_cast<size_t>(kRate / 4), 0.5f, 0.5f);
    s.run(dc, 256);
    s.set(idx::Phase, 1.0f);
    const Stereo out = s.run(dc, 256);
    // The share of the remaining distance a 20 ms one-pole covers per sample, about 0.00113 here.
    const float coef = 1.0f - expf(-1.0f / (kRate * 0.02f));
    size_t crossing = 0;
    for (size_t i = 1; i < out.frames(); ++i) {
        ASSERT_LE(out.left[i], out.left[i - 1]) << i;              // falls monotonically
        // The first step is the largest: the gain has 2.0 to travel, from +1 to -1, on an input of
        // 0.5. The factor 1.001 leaves room for rounding.
        ASSERT_LE(out.left[i - 1] - out.left[i], 0.5f * 2.0f * coef * 1.001f) << i;  // no jump
        if (out.left[i - 1] > 0.0f && out.left[i] <= 0.0f) crossing = i;
    }
    // From +1 to -1 a one-pole crosses zero after ln 2 time constants (about 611 samples).
    EXPECT_NEAR(static_cast<double>(crossing), std::log(2.0) * 0.02 * kRate, 3.0);
    // The quarter second is 12.5 time constants, which leaves a pure one-pole a few millionths
    // short, so equality needs the smoother to land on its target.
    EXPECT_EQ(out.left.back(), -0.5f);
}

}  // namespace

namespace {
using namespace strip_test;

// Approaching 1.0 from above is the hard case for a single-precision one-pole. A step is about
// 1/1920 of the distance at 96 kHz, and floats just above 1 lie 1.2e-7 apart, so steps round away
// once the distance is near 1.1e-4. Exact equality with the input shows that the gain does not
// stay there.
TEST(OutputStage, SettlesExactlyOntoUnityFromAboveAt96kHz) {
    Session s(96000.0f, 256, kPlainStrip, {{idx::Output, outputCell(12.0f)}});
    ASSERT_TRUE(s.loaded());
    s.set(idx::Output, outputCell(0.0f));
    s.run(Stereo(96000), 256);
    const Stereo in = ramp(2048);
    const Stereo out = s.run(in, 256);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

}  // namespace

namespace {
using namespace strip_test;

TEST(HostBuffers, MissingChannelPointersAreSkipped) {
    struct Case {
        const char* name;
        bool leftIn, rightIn, leftOut, rightOut;
    };
    const Case cases[] = {{"no right input", true, false, true, true},
                          {"no left output", true, true, false, true},
                          {"nothing but the left input", true, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(44100.0f, 64, kPlainStrip, {{idx::Power, 0.0f}});
        ASSERT_TRUE(s.loaded());
        GuardedChannel inL(64), inR(64), outL(64), outR(64);
        // Both inputs are filled even when one is not passed, so a zero on the right output can
        // come only from the missing pointer.
        for (int i = 0; i < 64; ++i) inL.data()[i] = inR.data()[i] = 0.25f;
        float* ins[2] = {c.leftIn ? inL.data() : nullptr, c.rightIn ? inR.data() : nullptr};
        float* outs[2] = {c.leftOut ? outL.data() : nullptr, c.rightOut ? outR.data() : nullptr};
        for (int b = 0; b < 4; ++b) s.host().processReplacing(ins, outs, 64);
        // The third case has no output to compare, so this is its one check besides returning from
        // the calls.
        EXPECT_TRUE(inL.canariesIntact() && inR.canariesIntact() && outL.canariesIntact() && outR.canariesIntact());
        // power off: each output is its own input, a missing input reads as silence
        if (c.leftOut) {
            EXPECT_EQ(outL.data()[63], 0.25f);
        }
        if (c.rightOut) {
            EXPECT_EQ(outR.data()[63], c.rightIn ? 0.25f : 0.0f);
        }
    }
}

}  // namespace

namespace {
using namespace strip_test;

// With one output channel missing, the other one is what it is with both present: through
// the smoothers' travel and once settled, in blocks that are not whole chunks.
TEST(HostBuffers, AMissingOutputLeavesTheOtherAsWithBoth) {
    for (const int missing : {0, 1}) {
        SCOPED_TRACE(missing == 0 ? "no left output" : "no right output");
        const std::initializer_list<Setting> settings = {{idx::Output, outputCell(6.0f)}, {idx::Pan, panCell(-50.0f)}};
        Session both(kRate, 512, kPlainStrip, settings);
        Session one(kRate, 512, kPlainStrip, settings);
        ASSERT_TRUE(both.loaded() && one.loaded());
        const Stereo in = ramp(4096);
        // An empty block, a single frame, one frame either side of the 32-frame chunk, and one
        // frame under the session's block size of 512.
        const int32_t sizes[] = {0, 1, 31, 33, 511};
        size_t start = 0;
        for (int32_t round = 0; round < 12; ++round) {
            const int32_t n = sizes[round % 5];
            // Both sessions change at the same frame, so their smoothers travel in step and the
            // outputs stay comparable. Before this the gain rests at its starting value.
            if (round == 3) {
                both.set(idx::Output, outputCell(-6.0f));
                one.set(idx::Output, outputCell(-6.0f));
            }
            // Buffers are made anew at exactly n frames, so a write past a short block hits the
            // canaries instead of spare room.
            GuardedChannel inL(n), inR(n), fullL(n), fullR(n), partL(n), partR(n);
            std::copy_n(in.left.begin() + start, n, inL.data());
            std::copy_n(in.right.begin() + start, n, inR.data());
            start += n;
            float* ins[2] = {inL.data(), inR.data()};
            float* fullOuts[2] = {fullL.data(), fullR.data()};
            float* partOuts[2] = {partL.data(), partR.data()};
            partOuts[missing] = nullptr;
            both.host().processReplacing(ins, fullOuts, n);
            one.host().processReplacing(ins, partOuts, n);
            EXPECT_TRUE(fullL.canariesIntact() && fullR.canariesIntact() && partL.canariesIntact() &&
                        partR.canariesIntact());
            const float* full = fullOuts[1 - missing];
            const float* part = partOuts[1 - missing];
            for (int32_t i = 0; i < n; ++i) ASSERT_EQ(part[i], full[i]) << "round " << round << ", frame " << i;
        }
    }
}

}  // namespace
