// The compressor through the host: static curves per ratio, attack and release
// behaviour, the program-dependent "Auto" release, and the automatic make-up gain.
// A DC input makes the gain of every sample visible as output / input.
#include "tests/plugin/strip_session.h"

#include <algorithm>
#include <limits>

namespace {
using namespace strip_test;

constexpr float kRate = 44100.0f;
constexpr size_t kBlock = 256;
constexpr int32_t kAuto = 4;

float ratioCell(int32_t i) { return choiceCell(i, 3); }
float attackCell(int32_t i) { return choiceCell(i, 6); }
float releaseCell(int32_t i) { return choiceCell(i, 5); }
float dbToAmplitude(float dB) { return std::pow(10.0f, dB / 20.0f); }

struct Compressor {
    Session session;
    explicit Compressor(int32_t ratio, int32_t attack, int32_t release, float thresholdDb = -20.0f)
        : session(kRate, static_cast<int32_t>(kBlock),
                  {{idx::EqIn, 0.0f}, {idx::CompIn, 1.0f}, {idx::AutoGain, 0.0f}},
                  {{idx::Ratio, ratioCell(ratio)}, {idx::Attack, attackCell(attack)},
                   {idx::Release, releaseCell(release)}, {idx::Threshold, thresholdCell(thresholdDb)}}) {}

    // Gain reduction in dB, per sample, of `seconds` of DC at `levelDb`.
    std::vector<double> run(float levelDb, double seconds) {
        const float x = dbToAmplitude(levelDb);
        const Stereo out = session.run(Stereo(static_cast<size_t>(seconds * kRate), x, x), kBlock);
        std::vector<double> gr(out.frames());
        for (size_t i = 0; i < gr.size(); ++i) gr[i] = -20.0 * std::log10(static_cast<double>(out.left[i]) / x);
        return gr;
    }
};

// Seconds until the trace first falls to (or rises to) `fraction` of the way from its
// first value to its last.
double timeToFraction(const std::vector<double>& trace, double from, double to, double fraction) {
    const double goal = from + fraction * (to - from);
    for (size_t i = 0; i < trace.size(); ++i)
        if ((to > from && trace[i] >= goal) || (to < from && trace[i] <= goal)) return static_cast<double>(i) / kRate;
    return 1e9;
}

TEST(CompressorCurve, StaticGainReductionPerRatio) {
    const double ratios[] = {2.0, 4.0, 10.0};
    std::vector<double> topSlope;
    for (int32_t r = 0; r < 3; ++r) {
        SCOPED_TRACE(ratios[r]);
        std::vector<double> curve;
        for (float level = -40.0f; level <= 0.0f; level += 5.0f) {
            Compressor c(r, 3, 2);
            ASSERT_TRUE(c.session.loaded());
            curve.push_back(c.run(level, 0.3).back());
        }
        EXPECT_EQ(curve[0], 0.0) << "far below the threshold nothing happens";
        EXPECT_EQ(curve[1], 0.0);
        for (size_t i = 1; i < curve.size(); ++i) EXPECT_GE(curve[i], curve[i - 1]);
        EXPECT_GT(curve.back(), 10.0);
        // above the knee the output rises by about 1/ratio dB per dB of input
        const double slope = 1.0 - (curve[8] - curve[7]) / 5.0;
        EXPECT_NEAR(slope, 1.0 / ratios[r], 0.1);
        topSlope.push_back(slope);
    }
    EXPECT_GT(topSlope[0], topSlope[1]);
    EXPECT_GT(topSlope[1], topSlope[2]);
}

// The detector is linked: the louder channel sets one gain reduction for both, so a
// channel is compressed the same whether the other carries the same signal, a quieter
// one or nothing at all, and a quiet channel beside a loud one is compressed with it.
TEST(CompressorDetector, TheLouderChannelSetsTheGainOfBoth) {
    const float loud = dbToAmplitude(-6.0f);
    const float quiet = dbToAmplitude(-30.0f);  // below the threshold on its own
    struct Case {
        const char* name;
        float left, right;
        bool compressed;  // whether a loud channel rules
    };
    const Case cases[] = {{"both loud", loud, loud, true},        {"left only", loud, 0.0f, true},
                          {"right only", 0.0f, loud, true},       {"loud left, quiet right", loud, quiet, true},
                          {"quiet left, loud right", quiet, loud, true}, {"loud left negative", -loud, quiet, true},
                          {"both quiet", quiet, quiet, false}};
    // Settled gain in dB of a channel carrying DC (none for a silent one).
    const auto settledGainsDb = [](float left, float right) {
        Compressor c(2, 1, 1, -20.0f);
        EXPECT_TRUE(c.session.loaded());
        const Stereo out = c.session.run(Stereo(static_cast<size_t>(0.3 * kRate), left, right), kBlock);
        const auto gainDb = [](float in, float o) { return in == 0.0f ? 0.0 : 20.0 * std::log10(o / in); };
        return std::pair<double, double>{gainDb(left, out.left.back()), gainDb(right, out.right.back())};
    };
    const double loudGainDb = settledGainsDb(loud, loud).first;
    ASSERT_LT(loudGainDb, -6.0) << "14 dB over a threshold of -20 dB at ratio 10";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [leftDb, rightDb] = settledGainsDb(c.left, c.right);
        const double expected = c.compressed ? loudGainDb : 0.0;
        if (c.left != 0.0f) {
            EXPECT_NEAR(leftDb, expected, 1e-4);
        }
        if (c.right != 0.0f) {
            EXPECT_NEAR(rightDb, expected, 1e-4);
        }
    }
}

TEST(CompressorTime, AttackChoicesTakeLongerInTurn) {
    std::vector<double> rise;
    for (int32_t attack = 0; attack < 6; ++attack) {
        Compressor c(1, attack, 2);
        ASSERT_TRUE(c.session.loaded());
        c.run(-80.0f, 0.05);
        const std::vector<double> gr = c.run(0.0f, 1.0);
        rise.push_back(timeToFraction(gr, 0.0, gr.back(), 0.63));
    }
    for (size_t i = 1; i < rise.size(); ++i) EXPECT_GT(rise[i], rise[i - 1]) << i;
    EXPECT_LT(rise[0], 0.003);
    EXPECT_GT(rise[5] / rise[0], 20.0);
}

// Gain reduction held at 0 dBFS, then the input drops far below the threshold.
std::vector<double> releaseAfter(Compressor& c, double burstSeconds, double releaseSeconds) {
    c.run(-80.0f, 0.05);
    c.run(0.0f, burstSeconds);
    return c.run(-60.0f, releaseSeconds);
}

TEST(CompressorTime, ReleaseChoicesScaleTheReturn) {
    std::vector<double> fall;
    for (int32_t release = 0; release < 4; ++release) {
        Compressor c(1, 1, release);
        ASSERT_TRUE(c.session.loaded());
        const std::vector<double> gr = releaseAfter(c, 0.5, 2.0);
        ASSERT_GT(gr.front(), 10.0);
        fall.push_back(timeToFraction(gr, gr.front(), 0.0, 0.63));
    }
    for (size_t i = 1; i < fall.size(); ++i) EXPECT_GT(fall[i], fall[i - 1]) << i;
    // the release times are in proportion 0.0846 : 0.564
    EXPECT_NEAR(fall[3] / fall[0], 0.564 / 0.0846, 0.15 * 0.564 / 0.0846);
}

TEST(CompressorTime, AutoReleaseReturnsFastAfterAShortBurstAndSlowAfterALongOne) {
    Compressor shortBurst(1, 1, kAuto);
    Compressor longBurst(1, 1, kAuto);
    ASSERT_TRUE(shortBurst.session.loaded() && longBurst.session.loaded());
    const std::vector<double> afterShort = releaseAfter(shortBurst, 0.03, 2.0);
    const std::vector<double> afterLong = releaseAfter(longBurst, 2.0, 2.0);
    const double fast = timeToFraction(afterShort, afterShort.front(), 0.0, 0.5);
    const double slow = timeToFraction(afterLong, afterLong.front(), 0.0, 0.5);
    EXPECT_LT(fast, 0.1);
    EXPECT_GT(slow / fast, 4.0);
}

TEST(CompressorTime, SwitchingToAutoStartsTheSlowStateFromThePresentGainReduction) {
    // Compress for seconds with a fixed release, switch to "Auto" while compressing,
    // then let go: the slow state holds the gain reduction up as after a long burst.
    Compressor switched(1, 1, 0);
    Compressor shortBurst(1, 1, kAuto);
    ASSERT_TRUE(switched.session.loaded() && shortBurst.session.loaded());
    switched.run(-80.0f, 0.05);
    switched.run(0.0f, 2.0);
    switched.session.set(idx::Release, releaseCell(kAuto));
    switched.run(0.0f, 0.01);
    const std::vector<double> afterSwitch = switched.run(-60.0f, 2.0);
    const std::vector<double> afterShort = releaseAfter(shortBurst, 0.03, 2.0);
    const double slow = timeToFraction(afterSwitch, afterSwitch.front(), 0.0, 0.5);
    const double fast = timeToFraction(afterShort, afterShort.front(), 0.0, 0.5);
    EXPECT_GT(slow / fast, 4.0);
}

// On a steady tone the program-dependent release settles: its slow state follows the
// gain reduction and then holds still, so after seconds nothing drifts any more.
TEST(CompressorTime, AutoReleaseSettlesOnASteadyTone) {
    Compressor c(1, 3, kAuto, -20.0f);
    ASSERT_TRUE(c.session.loaded());
    const size_t second = static_cast<size_t>(kRate);
    const Stereo in = sine(10 * second, kRate, 1000.0, dbToAmplitude(-3.0f));
    const Stereo out = c.session.run(in, kBlock);
    // Gain reduction over each tenth of the last second, from whole periods of the tone.
    std::vector<double> reductions;
    for (size_t from = 9 * second; from < 10 * second; from += second / 10)
        reductions.push_back(rmsDb(in.left, from, from + second / 10) - rmsDb(out.left, from, from + second / 10));
    ASSERT_GT(reductions.front(), 5.0) << "17 dB over the threshold at ratio 4";
    const auto [least, most] = std::minmax_element(reductions.begin(), reductions.end());
    EXPECT_LT(*most - *least, 0.1) << "the gain reduction still drifts after 9 s";
}

TEST(CompressorStage, OffAndFullyFadedLeavesTheSignalUntouched) {
    Session s(kRate, static_cast<int32_t>(kBlock), {{idx::EqIn, 0.0f}, {idx::CompIn, 0.0f}, {idx::Threshold, 0.0f}});
    ASSERT_TRUE(s.loaded());
    const Stereo in = sine(8192, kRate, 1000.0, 0.9f);
    const Stereo out = s.run(in, kBlock);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
}

TEST(AutoMakeup, RestoresTheLevelTakenByAboutSixDbOfCompression) {
    const Stereo in = sine(static_cast<size_t>(6 * kRate), kRate, 1000.0, dbToAmplitude(-10.0f));
    const size_t second = static_cast<size_t>(kRate);
    const double inputDb = rmsDb(in.left, 5 * second, 6 * second);

    Compressor plain(1, 3, 2);
    ASSERT_TRUE(plain.session.loaded());
    const Stereo compressed = plain.session.run(in, kBlock);
    const double reduction = inputDb - rmsDb(compressed.left, 5 * second, 6 * second);
    ASSERT_GT(reduction, 4.5);
    ASSERT_LT(reduction, 7.5);

    Compressor made(1, 3, 2);
    ASSERT_TRUE(made.session.loaded());
    made.session.set(idx::AutoGain, 1.0f);
    const Stereo out = made.session.run(in, kBlock);
    EXPECT_NEAR(rmsDb(out.left, 5 * second, 6 * second), inputDb, 0.3);
    EXPECT_NEAR(rmsDb(out.right, 5 * second, 6 * second), inputDb, 0.3);
    // Both loudness measurements start from zero with the same 2 s smoothing, so their
    // ratio is right long before either has settled: the level is back within 2 s.
    EXPECT_NEAR(rmsDb(out.left, 3 * second / 2, 2 * second), inputDb, 0.3);
}

// The make-up gain takes plain one-pole steps: it glides toward its target until a step
// no longer changes it and stays there, without a last jump onto the target. With the
// equaliser out and unit gain elsewhere, output / input of a power-of-two DC input is
// the make-up gain itself once the gain reduction has died away.
TEST(AutoMakeup, GlidesTowardItsTargetWithoutALastJump) {
    constexpr float kRate48 = 48000.0f;
    constexpr float kDc = 0x1p-17f;  // far below the threshold and the loudness floor
    const auto seconds = [](double s) { return static_cast<size_t>(s * kRate48); };
    Session s(kRate48, static_cast<int32_t>(kBlock),
              {{idx::EqIn, 0.0f}, {idx::CompIn, 1.0f}, {idx::AutoGain, 1.0f}, {idx::Release, releaseCell(0)},
               {idx::Threshold, thresholdCell(-30.0f)}});
    ASSERT_TRUE(s.loaded());
    s.run(sine(seconds(1.0), kRate48, 1000.0, 0.5f), kBlock);  // compression: the make-up gain rises
    const Stereo settled = s.run(Stereo(seconds(2.5), kDc, kDc), kBlock);
    const float madeUp = settled.left.back() / kDc;
    for (size_t i = settled.frames() - kBlock; i < settled.frames(); ++i)
        ASSERT_EQ(settled.left[i] / kDc, madeUp) << "the gain reduction or the make-up gain still moves";
    ASSERT_GT(madeUp, 1.05f);

    s.set(idx::AutoGain, 0.0f);  // the make-up gain glides to 1
    const Stereo out = s.run(Stereo(seconds(0.6), kDc, kDc), kBlock);
    float previousStep = madeUp - out.left[0] / kDc;
    for (size_t i = 1; i < out.frames(); ++i) {
        const float step = out.left[i - 1] / kDc - out.left[i] / kDc;
        ASSERT_GE(step, 0.0f) << i;
        ASSERT_LE(step, previousStep + 2.5e-7f) << "a jump at frame " << i;
        previousStep = step;
    }
    // A step stops moving it within half an ulp / the coefficient of 1: 6e-5 at 48 kHz.
    EXPECT_NEAR(out.left.back() / kDc, 1.0f, 1e-4f);
    EXPECT_EQ(previousStep, 0.0f) << "still moving";
}

// One non-finite input sample must not stick in the loudness measurement: the make-up
// gain goes on following the signal. Comp > EQ, so the output shows the stage's own answer.
TEST(AutoMakeup, ANonFiniteInputSampleLeavesNoLastingTrace) {
    struct Case {
        const char* name;
        float rate;
        float sample;
        double toleranceDb;  // tail level against the undamaged run
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The strip hears a faulty sample as silence, so the run ends as the undamaged one (a
    // stuck make-up gain leaves the tail 12 dB down).
    const Case cases[] = {{"NaN at 44.1 kHz", 44100.0f, nan, 0.2}, {"+inf at 48 kHz", 48000.0f, inf, 0.2},
                          {"NaN at 96 kHz", 96000.0f, nan, 0.2}, {"-inf at 96 kHz", 96000.0f, -inf, 0.2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t frames = static_cast<size_t>(1.2 * c.rate);
        const size_t damaged = static_cast<size_t>(0.4 * c.rate) + 7;
        // Light compression, then heavy: the make-up gain has to follow the change.
        Stereo in = sine(frames, c.rate, 1000.0, dbToAmplitude(-20.0f));
        for (size_t i = damaged; i < frames; ++i) in.left[i] = in.right[i] = in.left[i] * dbToAmplitude(20.0f);
        Stereo hit = in;
        hit.left[damaged] = c.sample;

        const std::initializer_list<Setting> settings = {
            {idx::CompIn, 1.0f}, {idx::AutoGain, 1.0f}, {idx::Threshold, thresholdCell(-20.0f)}};
        Session reference(c.rate, static_cast<int32_t>(kBlock), settings);
        Session session(c.rate, static_cast<int32_t>(kBlock), settings);
        ASSERT_TRUE(reference.loaded() && session.loaded());
        const Stereo expected = reference.run(in, kBlock);
        const Stereo out = session.run(hit, kBlock);

        for (size_t i = damaged + 1; i < frames; ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
        const size_t tail = frames - static_cast<size_t>(0.2 * c.rate);
        EXPECT_NEAR(rmsDb(out.left, tail, frames), rmsDb(expected.left, tail, frames), c.toleranceDb);
        EXPECT_NEAR(rmsDb(out.right, tail, frames), rmsDb(expected.right, tail, frames), c.toleranceDb);
    }
}

}  // namespace

namespace {
using namespace strip_test;

TEST(CompressorStage, SwitchingOnRestartsFromNoGainReduction) {
    Compressor c(2, 5, 3);  // slow attack and release: leftovers would show
    ASSERT_TRUE(c.session.loaded());
    const std::vector<double> first = c.run(0.0f, 0.3);
    ASSERT_GT(first.back(), 5.0);
    c.session.set(idx::CompIn, 0.0f);
    c.run(0.0f, 0.1);  // fades out over 8 ms, then the stage is off
    c.session.set(idx::CompIn, 1.0f);
    const std::vector<double> again = c.run(0.0f, 0.3);
    // the same rise from 0 dB as the first time, apart from the 8 ms blend at the start
    for (size_t i = 400; i < again.size(); i += 97) EXPECT_NEAR(again[i], first[i], 0.05) << i;
}

TEST(CompressorStage, MeterFollowsTheBlendOutWhenSwitchedOff) {
    Compressor c(2, 1, 3);
    ASSERT_TRUE(c.session.loaded());
    c.run(0.0f, 0.5);
    ASSERT_GT(c.session.cell(idx::GainRed), 0.3f);
    c.session.set(idx::CompIn, 0.0f);
    c.run(0.0f, 0.5);  // the model still reports gain reduction, the meter falls with the blend
    EXPECT_LT(c.session.cell(idx::GainRed), 0.01f);
}

}  // namespace
