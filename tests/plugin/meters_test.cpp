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

// A level step up and back down, read at every meter update: the level follows the
// mean square with a 10 ms time constant up and a 300 ms one down, scaled exactly for
// the block length, so at each update the reading is the segment of that continuous
// curve. Square waves have the same mean square in every block of any length.
TEST(Meters, LevelRisesWithTenAndFallsWithThreeHundredMilliseconds) {
    constexpr double kRate48 = 48000.0;
    constexpr size_t kPeriod48 = 1920;  // 40 ms
    constexpr double kAttack = 0.010, kRelease = 0.300;
    const double marks[] = {-30, -20, -10, -7, -4, -2, 0, 2, 4, 7, 10};
    struct Step {
        float dBFS;
        double seconds;
    };
    // Up by 30 dB, held, then down again for long enough to read the low segment again.
    const Step steps[] = {{-40.0f, 1.0}, {-10.0f, 0.4}, {-40.0f, 2.4}};
    for (const size_t blockFrames : {size_t{480}, size_t{64}}) {
        SCOPED_TRACE(blockFrames);
        Session s(static_cast<float>(kRate48), static_cast<int32_t>(blockFrames));
        ASSERT_TRUE(s.loaded());
        double level = 0.0;  // the curve's mean square where the step starts
        for (const Step& step : steps) {
            const float amplitude = std::pow(10.0f, step.dBFS / 20.0f);
            const double meanSquare = static_cast<double>(amplitude) * amplitude;
            const double tau = meanSquare > level ? kAttack : kRelease;
            const auto curve = [&](double t) { return meanSquare + (level - meanSquare) * std::exp(-t / tau); };
            const size_t frames = static_cast<size_t>(step.seconds * kRate48);
            for (size_t done = kPeriod48; done <= frames; done += kPeriod48) {
                s.run(square(kPeriod48, amplitude), blockFrames);
                const double t = static_cast<double>(done) / kRate48;
                const double lambda = 10.0 * std::log10(curve(t)) + 18.0;
                int32_t segment = 0;
                for (double mark : marks) {
                    ASSERT_GT(std::fabs(lambda - mark), 0.02) << "a reading this close to a mark proves nothing";
                    segment += lambda >= mark;
                }
                ASSERT_EQ(std::lround(s.cell(idx::MeterL) * 23.0f), segment)
                    << t << " s into the step to " << step.dBFS << " dBFS";
            }
            level = curve(step.seconds);
        }
    }
}

// After heavy compression "Gain Red." reads 20 dB. Whatever resets the strip, the
// silence after the reset reads 0 dB, and the host is told so: neither the meter's
// smoothed state nor its last announced figure survives the reset.
TEST(Meters, GainReductionReadsZeroAfterAReset) {
    struct Case {
        const char* name;
        void (*reset)(Session&);
    };
    const Case cases[] = {
        {"switched off and on", [](Session& s) { s.host().suspend(); s.host().resume(); }},
        {"state chunk loaded", [](Session& s) { ASSERT_TRUE(s.host().setChunk(s.host().getChunk())); }},
        {"new rate between off and on",
         [](Session& s) {
             s.host().suspend();
             s.host().setSampleRate(48000.0f);
             s.host().resume();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(44100.0f, 512, {{idx::EqIn, 0.0f}, {idx::Threshold, thresholdCell(-40.0f)}, {idx::Ratio, 1.0f}});
        ASSERT_TRUE(s.loaded());
        s.run(sine(22050, 44100.0, 1000.0, 1.0f), 512);
        ASSERT_EQ(s.cell(idx::GainRed), 1.0f);
        c.reset(s);
        s.host().clearCalls();
        s.run(Stereo(4410), 512);  // 0.1 s: two meter updates, far from sleep
        EXPECT_EQ(s.cell(idx::GainRed), 0.0f);
        const std::vector<float> announced = automatedValues(s.host(), idx::GainRed);
        ASSERT_FALSE(announced.empty()) << "no reading announced after the reset";
        EXPECT_EQ(announced.back(), 0.0f);
    }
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
