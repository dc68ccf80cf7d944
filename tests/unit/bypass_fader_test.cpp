// The power crossfade and its dry rings, without the rest of the strip.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "dsp/bypass.h"

namespace {

TEST(BypassRings, FixedCapacityZeroFilled) {
    BypassFader f;
    f.allocate();
    EXPECT_EQ(f.size, BypassFader::kRingSize);
    EXPECT_EQ(f.mask, BypassFader::kRingSize - 1);
    for (const auto& ring : f.dryRing) {
        ASSERT_EQ(ring.size(), static_cast<size_t>(BypassFader::kRingSize));
        for (float x : ring) ASSERT_EQ(x, 0.0f);
    }
}

struct Fixture {
    BypassFader fader;
    std::vector<float> dry[2];
    std::vector<float> wet[2];

    explicit Fixture(double fs, bool powerOn) {
        fader.allocate();
        fader.setRate(fs);
        fader.reset(powerOn);
    }
    // One block: capture input 0.5/-0.25 (or both channels at a given level), outputs
    // start at 1.0/-1.0 (the "processed" signal).
    void block(int32_t n, bool powerOn, std::optional<float> level = std::nullopt) {
        for (int c = 0; c < 2; ++c) {
            dry[c].assign(static_cast<size_t>(n), level.value_or(c == 0 ? 0.5f : -0.25f));
            wet[c].assign(static_cast<size_t>(n), c == 0 ? 1.0f : -1.0f);
        }
        fader.capture(dry[0].data(), dry[1].data(), n);
        float* outs[2] = {wet[0].data(), wet[1].data()};
        fader.apply(outs, 2, n, powerOn);
    }
    // Both rings full of 0.5/-0.25.
    void fillRings(bool powerOn) {
        for (int32_t done = 0; done < BypassFader::kRingSize; done += kSpan) block(kSpan, powerOn);
    }
    static constexpr int32_t kSpan = 1000;
};

TEST(BypassFade, LengthFollowsTheRate) {
    struct Case {
        double fs;
        int32_t frames;
    };
    for (const Case c : {Case{44100.0, 441}, Case{48000.0, 480}}) {
        Fixture f(c.fs, true);
        int32_t frames = 0;
        while (f.fader.fadePosition > 0.0f && frames < 10000) {
            f.block(1, false);
            ++frames;
        }
        EXPECT_EQ(frames, c.frames) << c.fs;
        EXPECT_EQ(f.wet[0][0], 0.5f);
    }
}

TEST(BypassFade, OneFrameBlockStoresThePositionItUsed) {
    Fixture f(44100.0, true);
    f.block(1, false);
    const float p = f.fader.fadePosition;
    EXPECT_FLOAT_EQ(p, 1.0f - 1.0f / 441.0f);
    EXPECT_FLOAT_EQ(f.wet[0][0], 0.5f + (1.0f - 0.5f) * p);
}

TEST(BypassFade, TurnsAroundMidFadeWithoutAJump) {
    Fixture f(44100.0, true);
    f.block(100, false);
    const float before = f.wet[0].back();
    f.block(100, true);
    const float after = f.wet[0].front();
    // one fade step of 1/441 on a wet-dry difference of 0.5
    EXPECT_NEAR(after - before, 0.5f / 441.0f, 1e-5f);
    EXPECT_GT(f.wet[0].back(), f.wet[0].front());
}

TEST(BypassFade, FullyDryIsTheInputInPlace) {
    Fixture f(44100.0, false);
    std::vector<float> io = {0.1f, -0.7f, 1e-30f, 3.0f, -0.0f};
    std::vector<float> io2 = io;
    const std::vector<float> original = io;
    f.fader.capture(io.data(), io2.data(), 5);
    for (float& x : io) x *= 17.0f;  // what the processing wrote in place
    float* outs[2] = {io.data(), io2.data()};
    f.fader.apply(outs, 2, 5, false);
    for (size_t i = 0; i < io.size(); ++i) EXPECT_EQ(std::signbit(io[i]), std::signbit(original[i]));
    EXPECT_EQ(io, original);
}

TEST(BypassFade, NullChannelsAndMissingRingsAreHarmless) {
    BypassFader unprepared;
    float x[4] = {1, 2, 3, 4};
    float* outs[2] = {x, nullptr};
    unprepared.capture(x, nullptr, 4);
    unprepared.apply(outs, 2, 4, false);
    EXPECT_EQ(x[3], 4.0f);

    Fixture f(44100.0, false);
    f.fader.capture(x, nullptr, 4);
    float y[4] = {9, 9, 9, 9};
    float* outs2[2] = {nullptr, y};
    f.fader.apply(outs2, 2, 4, false);
    EXPECT_EQ(y[0], 0.0f);  // a missing input channel is recorded as silence
}

TEST(BypassCapture, TellsWhetherTheInputIsSilent) {
    struct Case {
        const char* name;
        float left, right;
        bool leftMissing;
        bool silent;
    };
    const Case cases[] = {
        {"zeros", 0.0f, 0.0f, false, true},
        {"negative zeros", -0.0f, -0.0f, false, true},
        {"a missing channel", 0.0f, 0.0f, true, true},
        {"a tiny right", 0.0f, 1e-30f, false, false},
        {"a denormal left", std::numeric_limits<float>::denorm_min(), 0.0f, false, false},
        {"NaN is faulty", std::numeric_limits<float>::quiet_NaN(), 0.0f, false, true},
        {"infinities are faulty", std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
         false, true},
        {"beyond 1e4 is faulty", -1.0e30f, 10001.0f, false, true},
        {"1e4 is sound", 0.0f, -1.0e4f, false, false},
        {"sound beside a faulty sample", std::numeric_limits<float>::quiet_NaN(), 0.25f, false, false},
    };
    // Spans of odd lengths, the odd sample first, last or inside: the looks go two vectors
    // of 4, 8 or 16 samples at a time (by CPU) with a remainder, so the odd sample also
    // sits in the second vector of a step of the widest.
    struct Place {
        int32_t length, position;
    };
    const Place places[] = {{1, 0}, {7, 6}, {9, 8}, {31, 13}, {33, 0}, {33, 32}, {64, 40}, {64, 52}, {256, 215}};
    for (const Case& c : cases) {
        for (const Place& at : places) {
            SCOPED_TRACE(testing::Message() << c.name << ", sample " << at.position << " of " << at.length);
            for (bool afterSilence : {false, true}) {  // the two ways capture looks at a span
                Fixture f(44100.0, true);
                if (afterSilence) f.block(64, true, 0.0f);
                std::vector<float> left(static_cast<size_t>(at.length), 0.0f), right = left;
                left[static_cast<size_t>(at.position)] = c.left;
                right[static_cast<size_t>(at.position)] = c.right;
                EXPECT_EQ(f.fader.capture(c.leftMissing ? nullptr : left.data(), right.data(), at.length), c.silent);
            }
        }
    }
}

// A run of +0.0 after silence stays out of the rings: they still hold what came before
// it, yet read back as zeros; the zeros are written when sound follows, so the rings
// then hold exactly what they were given.
TEST(BypassCapture, SilenceAfterSilenceIsRememberedNotCopied) {
    constexpr int32_t kSpan = Fixture::kSpan;
    Fixture f(44100.0, false);  // fully dry: the output is what the rings give back
    f.fillRings(false);
    f.block(kSpan, false, 0.0f);  // silence after sound is written
    const int32_t skipped = f.fader.writeIndex;
    for (int i = 0; i < 3; ++i) {
        f.block(kSpan, false, 0.0f);
        for (int32_t c = 0; c < 2; ++c)
            for (float x : f.wet[static_cast<size_t>(c)]) ASSERT_EQ(std::bit_cast<uint32_t>(x), 0u);
    }
    EXPECT_EQ(f.fader.dryRing[0][static_cast<size_t>(skipped)], 0.5f) << "silence was copied in";
    EXPECT_EQ(f.fader.dryRing[1][static_cast<size_t>(skipped + 3 * kSpan - 1)], -0.25f) << "silence was copied in";

    f.block(kSpan, false, -0.0f);  // negative zeros are kept bit for bit: not a run of +0.0
    for (float x : f.wet[0]) ASSERT_TRUE(std::signbit(x));
    for (int32_t i = 0; i < 3 * kSpan; ++i)
        for (const auto& ring : f.fader.dryRing) ASSERT_EQ(std::bit_cast<uint32_t>(ring[static_cast<size_t>(skipped + i)]), 0u) << i;

    f.block(kSpan, false);
    EXPECT_EQ(f.wet[0], f.dry[0]);
    EXPECT_EQ(f.wet[1], f.dry[1]);
}

// While the power fades, unwritten silence is the dry signal the output fades toward.
TEST(BypassCapture, FadeIntoRememberedSilence) {
    Fixture f(44100.0, true);
    f.fillRings(true);
    f.block(64, true, 0.0f);
    f.block(64, true, 0.0f);  // not written
    f.block(100, false, 0.0f);
    const float p = 1.0f - 1.0f / 441.0f;
    EXPECT_FLOAT_EQ(f.wet[0][0], 1.0f * p);
    EXPECT_FLOAT_EQ(f.wet[1][0], -1.0f * p);
}

}  // namespace
