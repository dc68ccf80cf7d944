// Sleep after a stretch of digital silence, and waking up in the very block that
// brings a change. A sleeping block clears the meter levels at once, while an awake
// processor lets them fall with their 300 ms release: the left meter cell shows which
// of the two ran. With blocks as long as the meter period, every block publishes.
#include "tests/plugin/strip_session.h"

namespace {
using namespace strip_test;

constexpr float kRate = 44100.0f;
constexpr size_t kPeriod = 1764;  // 40 ms at 44.1 kHz
constexpr float kAwakeFloor = 9.0f / 23.0f;

Stereo square(size_t frames, float amplitude) {
    Stereo s(frames);
    for (size_t i = 0; i < frames; ++i) s.left[i] = s.right[i] = (i / 50) % 2 ? amplitude : -amplitude;
    return s;
}

// Loud, then five silent blocks: 8820 quiet samples, asleep after the fifth.
void bringToSleep(Session& s) {
    s.block(square(kPeriod, 0.5f));
    s.block(square(kPeriod, 0.5f));
    for (int i = 0; i < 5; ++i) s.block(Stereo(kPeriod));
    ASSERT_GE(s.cell(idx::MeterL), kAwakeFloor) << "the level must still read high when sleep begins";
}

float nudged(float cell) { return cell < 0.5f ? cell + 0.3f : cell - 0.3f; }

TEST(Sleep, BeginsAfter8192QuietSamples) {
    Session s(kRate, static_cast<int32_t>(kPeriod));
    ASSERT_TRUE(s.loaded());
    s.block(square(kPeriod, 0.5f));
    s.block(square(kPeriod, 0.5f));
    for (int i = 0; i < 4; ++i) s.block(Stereo(kPeriod));  // 7056 quiet samples: still awake
    s.block(Stereo(kPeriod));
    EXPECT_GE(s.cell(idx::MeterL), kAwakeFloor);
    const Stereo asleep = s.block(Stereo(kPeriod));  // 8820: this block sleeps
    EXPECT_EQ(s.cell(idx::MeterL), 0.0f);
    EXPECT_EQ(s.cell(idx::MeterR), 0.0f);
    for (size_t i = 0; i < asleep.frames(); ++i) ASSERT_EQ(asleep.left[i], 0.0f);
}

TEST(Sleep, ReachedAfterTheOutputGainTravelledToItsTarget) {
    struct Case {
        float rate, fromDb, toDb;
    };
    for (const Case c : {Case{44100.0f, 0.0f, 12.0f}, Case{96000.0f, 12.0f, 0.0f}}) {
        SCOPED_TRACE(c.rate);
        const size_t period = static_cast<size_t>(std::lround(0.04 * c.rate));
        Session s(c.rate, static_cast<int32_t>(period), kPlainStrip, {{idx::Output, outputCell(c.fromDb)}});
        ASSERT_TRUE(s.loaded());
        s.set(idx::Output, outputCell(c.toDb));
        s.run(square(static_cast<size_t>(c.rate), 0.2f), period);  // a second: the gain arrives
        s.run(Stereo(period * 12), period);
        EXPECT_EQ(s.cell(idx::MeterL), 0.0f) << "never went to sleep";
    }
}

// With the equaliser in, sleep also waits for the bank: after a band's gain change its
// control glides for about 0.4 s, so 200 ms of silence do not send the strip to sleep
// yet; once the bank has arrived, the silence does.
TEST(Sleep, WaitsForTheEqualiserToSettle) {
    for (float rate : {44100.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        const size_t period = static_cast<size_t>(std::lround(0.04 * rate));
        Session s(rate, static_cast<int32_t>(period), {{idx::CompIn, 0.0f}}, {{idx::HmFreq, choiceCell(3, 11)}});
        ASSERT_TRUE(s.loaded());
        s.run(square(2 * period, 0.5f), period);
        s.set(idx::HmGain, 0.9f);
        s.run(Stereo(5 * period), period);
        EXPECT_GT(s.cell(idx::MeterL), 0.0f) << "slept while the equaliser was still gliding";
        s.run(Stereo(25 * period), period);
        EXPECT_EQ(s.cell(idx::MeterL), 0.0f) << "never went to sleep";
    }
}

// After heavy compression the gain reduction goes on releasing through the silence that
// follows: the strip may sleep only once it has run out, or it would hold the reduction
// and the next note would start far too quiet. Then the note sounds as on a fresh strip.
TEST(Sleep, WaitsForTheGainReductionToRelease) {
    const std::initializer_list<Setting> heavy = {{idx::EqIn, 0.0f},
                                                  {idx::CompIn, 1.0f},
                                                  {idx::Ratio, choiceCell(2, 3)},
                                                  {idx::Threshold, thresholdCell(-40.0f)},
                                                  {idx::Release, choiceCell(3, 5)}};  // 1.2 s
    constexpr size_t kBlock = 512;
    const size_t second = static_cast<size_t>(kRate);
    Session used(kRate, kBlock, heavy);
    Session fresh(kRate, kBlock, heavy);
    ASSERT_TRUE(used.loaded() && fresh.loaded());
    const Stereo note = sine(2048, kRate, 1000.0, 1.0f);
    used.run(sine(second / 2, kRate, 1000.0, 1.0f), kBlock);
    used.run(Stereo(20 * second), kBlock);
    const Stereo again = used.run(note, kBlock);
    const Stereo first = fresh.run(note, kBlock);
    for (size_t i = 0; i < note.frames(); ++i) {
        ASSERT_NEAR(again.left[i], first.left[i], 1e-4f) << i;
        ASSERT_NEAR(again.right[i], first.right[i], 1e-4f) << i;
    }
}

// Sleeping blocks hold "Gain Red." at 0 dB. With the compressor switched off nothing
// holds sleep back while the meter is still falling from heavy compression: once
// asleep it reads 0, not the figure it had when sleep began.
TEST(Sleep, GainReductionMeterReadsZeroAsleep) {
    Session s(kRate, static_cast<int32_t>(kPeriod),
              {{idx::EqIn, 0.0f}, {idx::Ratio, choiceCell(2, 3)}, {idx::Threshold, thresholdCell(-40.0f)}});
    ASSERT_TRUE(s.loaded());
    s.run(sine(12 * kPeriod, kRate, 1000.0, 1.0f), kPeriod);
    ASSERT_EQ(s.cell(idx::GainRed), 1.0f);
    s.set(idx::CompIn, 0.0f);
    s.run(Stereo(10 * kPeriod), kPeriod);  // asleep after the fifth block
    EXPECT_EQ(s.cell(idx::GainRed), 0.0f);
}

TEST(Sleep, AnyNonMeterParameterWakesAndMeterCellsDoNot) {
    for (int32_t index = 0; index < idx::Count; ++index) {
        SCOPED_TRACE(index);
        Session s(kRate, static_cast<int32_t>(kPeriod));
        ASSERT_TRUE(s.loaded());
        bringToSleep(s);
        s.set(index, nudged(s.cell(index)));
        s.block(Stereo(kPeriod));
        const bool meter = index == idx::GainRed || index == idx::MeterL || index == idx::MeterR;
        if (meter) {
            EXPECT_EQ(s.cell(idx::MeterL), 0.0f) << "woke up";
        } else {
            EXPECT_GE(s.cell(idx::MeterL), kAwakeFloor) << "stayed asleep";
        }
    }
}

TEST(Sleep, NonSilentInputWakesInTheSameBlock) {
    Session s(kRate, static_cast<int32_t>(kPeriod));
    ASSERT_TRUE(s.loaded());
    bringToSleep(s);
    Stereo click(kPeriod);
    click.left[100] = 0.5f;
    click.right[101] = -1e-20f;
    const Stereo out = s.block(click);
    EXPECT_EQ(out.left[100], 0.5f);
    EXPECT_EQ(out.right[101], -1e-20f);
}

// Asleep, in place and out of place, the output is +0.0 whatever silence came in: input
// that is all +0.0 leaves its own buffer as it is, negative zeros and faulty samples are
// replaced.
TEST(Sleep, AsleepTheOutputIsPositiveZeroForEverySilentInput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const bool inPlace : {false, true}) {
        for (const float quiet : {0.0f, -0.0f, nan, -inf}) {
            SCOPED_TRACE(testing::Message() << (inPlace ? "in place, " : "out of place, ") << quiet);
            Session s(kRate, static_cast<int32_t>(kPeriod));
            ASSERT_TRUE(s.loaded());
            bringToSleep(s);
            Stereo silence(kPeriod);
            for (size_t i = 0; i < kPeriod; ++i) silence.left[i] = silence.right[i] = i % 3 ? 0.0f : quiet;
            for (int k = 0; k < 2; ++k) {
                const Stereo out = inPlace ? s.blockInPlace(silence) : s.block(silence);
                ASSERT_EQ(s.cell(idx::MeterL), 0.0f) << "awake";
                for (size_t i = 0; i < kPeriod; ++i) {
                    ASSERT_EQ(std::bit_cast<uint32_t>(out.left[i]), 0u) << i;
                    ASSERT_EQ(std::bit_cast<uint32_t>(out.right[i]), 0u) << i;
                }
            }
        }
    }
}

TEST(Sleep, ParameterChangeTakesEffectFromTheWakingBlock) {
    Session s(kRate, static_cast<int32_t>(kPeriod));
    ASSERT_TRUE(s.loaded());
    bringToSleep(s);
    s.set(idx::Output, outputCell(12.0f));
    s.block(Stereo(kPeriod));  // silent, but awake: the gain smoother travels
    const Stereo out = s.block(Stereo(kPeriod, 0.1f, 0.1f));
    // after 1764 samples of a 20 ms one-pole from 1 toward 3.98 the gain is above 3.5;
    // a processor that slept through the silent block would start at 1.0
    EXPECT_GT(out.left[0], 0.35f);
}

TEST(Sleep, QuietBlockAfterAWakeSendsItBackAtOnce) {
    Session s(kRate, static_cast<int32_t>(kPeriod));
    ASSERT_TRUE(s.loaded());
    bringToSleep(s);
    s.set(idx::Attack, 0.0f);  // wakes, but with the compressor off nothing moves
    s.block(Stereo(kPeriod));
    EXPECT_GE(s.cell(idx::MeterL), kAwakeFloor);  // this block ran awake
    s.block(Stereo(kPeriod));
    EXPECT_EQ(s.cell(idx::MeterL), 0.0f);          // and the next one slept again
}

}  // namespace
