// The LV2 face through the project's LV2 host: loading by URI, the features offered,
// the rate from instantiate, in-place runs, hostile control values, switching off and
// on, runs of 0 frames, and the meters on their output ports.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/lv2/lv2_session.h"

namespace {
using namespace lv2test;
namespace idx = strip_test::idx;

constexpr double kRate = 44100.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Compressor working, equaliser bending: most of the strip in the signal.
const std::initializer_list<PlainSetting> kBusyStrip = {
    {idx::Threshold, -24.0f}, {idx::Ratio, 2.0f}, {idx::Attack, 1.0f},  {idx::Release, 4.0f},
    {idx::AutoGain, 1.0f},    {idx::Hp, 2.0f},    {idx::LfGain, 4.5f},  {idx::LmFreq, 6.0f},
    {idx::LmGain, -3.25f},    {idx::HfGain, 2.0f}, {idx::Output, 1.5f}, {idx::Pan, -30.0f}};

Stereo render(Lv2Session& session, const Stereo& in, size_t blockFrames) { return runInBlocks(session, in, blockFrames); }

TEST(Lv2Face, IsFoundByItsUriAndNoOther) {
    std::string error;
    auto strip = lv2host::Instance::load(lv2host::pluginPath(), kUri, kRate, {}, &error);
    ASSERT_TRUE(strip) << error;
    EXPECT_STREQ(strip->descriptor().URI, kUri);
    EXPECT_FALSE(lv2host::Instance::load(lv2host::pluginPath(), "urn:wendrask:other", kRate, {}, &error));
}

// The features a host offers change nothing in the output: the block length is only a
// hint, and blocks longer than the offered maximum still run.
TEST(Lv2Face, GivesTheSameOutputWhateverFeaturesTheHostOffers) {
    const Stereo in = busySignal(20000, kRate);
    Lv2Session bare(kRate, kBusyStrip, {false, 0});
    const Stereo reference = render(bare, in, 500);
    const lv2host::Features offers[] = {{true, 0}, {true, 64}, {true, 500}, {true, 8192}, {false, 8192}};
    for (const lv2host::Features& features : offers) {
        SCOPED_TRACE(::testing::Message() << "map " << features.uridMap << ", maxBlockLength " << features.maxBlockLength);
        Lv2Session session(kRate, kBusyStrip, features);
        EXPECT_TRUE(sameBits(render(session, in, 500), reference));
    }
}

// At a rate without equaliser tables the strip says so once, through the host's log,
// while instantiating; at the table rates, and to a host without a log, it says nothing.
TEST(Lv2Face, WarnsOnceThroughTheLogWhenTheRateHasNoEqualiserTables) {
    struct Case {
        double rate;
        size_t warnings;
    };
    const Case cases[] = {{32000.0, 1}, {22050.0, 1}, {192000.0, 1}, {44100.0, 0}, {48000.0, 0}, {96000.0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        std::vector<std::string> log;
        Lv2Session session(c.rate, {}, {true, 512, &log});
        ASSERT_TRUE(session.loaded());
        session.block(busySignal(600, c.rate));  // switching on and running say nothing more
        ASSERT_EQ(log.size(), c.warnings);
        if (c.warnings == 0) continue;
        EXPECT_EQ(log[0].rfind("http://lv2plug.in/ns/ext/log#Warning ", 0), 0u) << log[0];
        EXPECT_NE(log[0].find("44100, 48000, 88200 and 96000 Hz"), std::string::npos) << log[0];
    }
    auto silent = lv2host::Instance::load(lv2host::pluginPath(), kUri, 32000.0, {false, 0, nullptr});
    EXPECT_TRUE(silent);
}

TEST(Lv2Face, RunsInPlaceAsOnSeparateBuffers) {
    const Stereo in = busySignal(12000, kRate);
    Lv2Session separate(kRate, kBusyStrip), inPlace(kRate, kBusyStrip);
    for (size_t start = 0; start < in.frames(); start += 1000) {
        Stereo part;
        part.left.assign(in.left.begin() + static_cast<long>(start), in.left.begin() + static_cast<long>(start + 1000));
        part.right.assign(in.right.begin() + static_cast<long>(start), in.right.begin() + static_cast<long>(start + 1000));
        ASSERT_TRUE(sameBits(inPlace.block(part, true), separate.block(part, false))) << "block at " << start;
    }
}

// The rate of instantiate reaches the processor: the equaliser, designed for 44.1, 48,
// 88.2 and 96 kHz, is out of the path at 32 kHz.
TEST(Lv2Face, ProcessesAtTheRateOfInstantiate) {
    const std::initializer_list<PlainSetting> boost = {{idx::CompIn, 0.0f}, {idx::LfGain, 10.0f}, {idx::LfFreq, 3.0f}};
    const std::initializer_list<PlainSetting> flat = {{idx::CompIn, 0.0f}, {idx::EqIn, 0.0f}};
    for (const double rate : {44100.0, 48000.0, 96000.0, 32000.0}) {
        SCOPED_TRACE(rate);
        const Stereo in = strip_test::sine(16384, rate, 100.0, 0.1f);
        Lv2Session boosted(rate, boost), plain(rate, flat);
        const Stereo a = render(boosted, in, 512), b = render(plain, in, 512);
        const double gain = strip_test::rmsDb(a.left, 8192, 16384) - strip_test::rmsDb(b.left, 8192, 16384);
        if (rate == 32000.0) EXPECT_TRUE(sameBits(a, b));
        else EXPECT_GT(gain, 6.0);
    }
}

// A hostile value on a control port does what its sane counterpart does: non-finite
// values are dropped (the last value stays), values out of range clamp, integer ports round.
TEST(Lv2Face, TreatsHostileControlValuesAsTheirSaneCounterparts) {
    struct Case {
        int32_t index;
        float before;
        float hostile;
        float sane;
    };
    const Case cases[] = {
        {idx::Output, 3.5f, 1e9f, 12.0f},         {idx::Output, 3.5f, kNaN, 3.5f},
        {idx::Output, 3.5f, -kInf, 3.5f},         {idx::Threshold, -10.0f, -1e30f, -40.0f},
        {idx::Threshold, -10.0f, kInf, -10.0f},   {idx::Ratio, 1.0f, 7.4f, 2.0f},
        {idx::Ratio, 1.0f, -3.0f, 0.0f},          {idx::Ratio, 0.0f, 1.6f, 2.0f},
        {idx::Hp, 2.0f, kNaN, 2.0f},              {idx::Hp, 2.0f, 0.6f, 1.0f},
        {idx::Pan, 40.0f, kInf, 40.0f},
        {idx::Pan, 40.0f, -250.0f, -100.0f},
        // A toggled port is on for any value above zero, off at zero and below.
        {idx::CompIn, 1.0f, 0.3f, 1.0f},          {idx::CompIn, 1.0f, 0.0f, 0.0f},
        {idx::Phase, 0.0f, 0.3f, 1.0f},           {idx::Phase, 0.0f, 1e-30f, 1.0f},
        {idx::Phase, 1.0f, -0.5f, 0.0f},          {idx::AutoGain, 0.0f, 0.49f, 1.0f},
        {idx::Phase, 0.0f, 7.0f, 1.0f},           {idx::Power, 1.0f, -kNaN, 1.0f},
        {idx::Power, 0.0f, 0.25f, 1.0f},          {idx::Power, 1.0f, -0.0f, 0.0f},
        {idx::LmGain, 2.0f, std::numeric_limits<float>::denorm_min(), 0.0f},
    };
    const Stereo in = busySignal(6000, kRate);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << strip::kParameterTable[static_cast<size_t>(c.index)].id << " = " << c.hostile);
        Lv2Session hostile(kRate, kBusyStrip), sane(kRate, kBusyStrip);
        hostile.set(c.index, c.before);
        sane.set(c.index, c.before);
        ASSERT_TRUE(sameBits(render(hostile, in, 300), render(sane, in, 300)));
        hostile.set(c.index, c.hostile);
        sane.set(c.index, c.sane);
        const Stereo out = render(hostile, in, 300);
        EXPECT_TRUE(sameBits(out, render(sane, in, 300)));
        for (size_t i = 0; i < out.frames(); ++i) ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]));
    }
}

// deactivate and activate switch off and on: the signal state starts again, as in an
// instance that has only just been switched on with the same settings.
TEST(Lv2Face, SwitchingOffAndOnResetsTheSignalState) {
    const Stereo history = busySignal(10000, kRate), in = busySignal(6000, kRate);
    Lv2Session used(kRate, kBusyStrip), fresh(kRate, kBusyStrip);
    render(used, history, 256);
    fresh.block(Stereo(0));  // takes the settings, plays nothing
    for (Lv2Session* s : {&used, &fresh}) {
        s->host().deactivate();
        s->host().activate();
    }
    EXPECT_TRUE(sameBits(render(used, in, 256), render(fresh, in, 256)));
}

// What the host set before switching on is in force from the first frame: a strip
// restored switched off passes the input through untouched, without fading from "on".
TEST(Lv2Face, StartsAtTheControlValuesSetBeforeSwitchingOn) {
    const Stereo in = busySignal(4096, kRate);
    Lv2Session strip(kRate, {{idx::Power, 0.0f}, {idx::Output, 12.0f}, {idx::Threshold, -40.0f}});
    EXPECT_TRUE(sameBits(strip.block(in), in));
}

TEST(Lv2Face, RunOfNoFramesTouchesNoBuffer) {
    Lv2Session strip(kRate, kBusyStrip);
    render(strip, busySignal(3000, kRate), 300);
    const Stereo out = strip.block(Stereo(0));
    EXPECT_EQ(out.frames(), 0u);  // the canaries around the empty buffers are checked inside
}

TEST(Lv2Face, WritesTheMetersToTheirOutputPorts) {
    Lv2Session strip(kRate, {{idx::Threshold, -30.0f}, {idx::Ratio, 2.0f}, {idx::Output, 6.0f}, {idx::EqIn, 0.0f}});
    for (const int32_t meter : {idx::GainRed, idx::MeterL, idx::MeterR}) strip.set(meter, -1.0f);
    render(strip, strip_test::sine(22050, kRate, 440.0, 0.9f), 256);
    EXPECT_GT(strip.port(idx::GainRed), 10.0f);
    EXPECT_LE(strip.port(idx::GainRed), 20.0f);
    for (const int32_t meter : {idx::MeterL, idx::MeterR}) {
        EXPECT_GE(strip.port(meter), 6.0f) << "a loud level reads high";
        EXPECT_LE(strip.port(meter), 23.0f);
    }
}

TEST(Lv2Face, LeavesAnUnconnectedControlAtItsValue) {
    const Stereo in = busySignal(8000, kRate);
    Lv2Session connected(kRate, kBusyStrip), unconnected(kRate, kBusyStrip);
    render(connected, in, 400);
    render(unconnected, in, 400);
    unconnected.disconnect(idx::Output);
    unconnected.set(idx::Output, -12.0f);  // no longer read
    EXPECT_TRUE(sameBits(render(unconnected, in, 400), render(connected, in, 400)));
}

}  // namespace
