// The power switch: a crossfade to the block's own input, which survives in-place
// processing, while the meters keep showing the processed signal.
#include <cstring>

#include "tests/plugin/strip_session.h"

namespace {
using namespace strip_test;

Stereo music(size_t frames) {
    Stereo s(frames);
    for (size_t i = 0; i < frames; ++i) {
        s.left[i] = 0.6f * std::sin(0.0123f * static_cast<float>(i)) + 0.3f * std::sin(0.331f * static_cast<float>(i));
        s.right[i] = (i % 89 == 0) ? 0.9f : -0.2f * std::cos(0.05f * static_cast<float>(i));
    }
    return s;
}

// Power off from the start: processed with a full strip (compressor, equaliser, +12 dB).
const std::initializer_list<Setting> kBusyStripPowerOff = {
    {idx::Power, 0.0f}, {idx::Output, 1.0f}, {idx::Threshold, 0.0f}, {idx::Ratio, 1.0f},
    {idx::Hp, 0.4f}, {idx::LmGain, 0.9f}, {idx::AutoGain, 1.0f}};

TEST(PowerOff, OutputIsTheInputBitForBit) {
    struct Case {
        const char* name;
        bool inPlace;
        size_t blockFrames;
        float rate;
    };
    const Case cases[] = {{"separate buffers", false, 256, 44100.0f}, {"in place", true, 256, 44100.0f},
                          {"in place, odd blocks", true, 77, 44100.0f}, {"one frame blocks", false, 1, 44100.0f},
                          {"in place at 96 kHz", true, 256, 96000.0f}, {"odd blocks at 88.2 kHz", false, 77, 88200.0f}};
    // Music, then long enough a silence for the strip to fall asleep (with a stretch of
    // negative zeros in it), then music again.
    Stereo in = music(6000);
    Stereo again = music(6000);
    Stereo silence(30000);
    std::fill(silence.left.begin() + 20000, silence.left.begin() + 21000, -0.0f);
    for (const Stereo* part : {&silence, &again}) {
        in.left.insert(in.left.end(), part->left.begin(), part->left.end());
        in.right.insert(in.right.end(), part->right.begin(), part->right.end());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.rate, 256, kBusyStripPowerOff);
        ASSERT_TRUE(s.loaded());
        for (size_t start = 0; start < in.frames(); start += c.blockFrames) {
            const size_t n = std::min(c.blockFrames, in.frames() - start);
            Stereo part;
            part.left.assign(in.left.begin() + start, in.left.begin() + start + n);
            part.right.assign(in.right.begin() + start, in.right.begin() + start + n);
            const Stereo out = c.inPlace ? s.blockInPlace(part) : s.block(part);
            ASSERT_EQ(std::memcmp(out.left.data(), part.left.data(), n * sizeof(float)), 0) << start;
            ASSERT_EQ(std::memcmp(out.right.data(), part.right.data(), n * sizeof(float)), 0) << start;
        }
    }
}

TEST(PowerOff, BlockLongerThanTheDryRingsInPlace) {
    // The rings hold 16384 frames for a 256-frame block size; the host grows its block.
    Session s(44100.0f, 256, kBusyStripPowerOff);
    ASSERT_TRUE(s.loaded());
    const Stereo in = music(40000);
    const Stereo out = s.blockInPlace(in);
    for (size_t i = 0; i < in.frames(); ++i) {
        ASSERT_EQ(out.left[i], in.left[i]) << i;
        ASSERT_EQ(out.right[i], in.right[i]) << i;
    }
}

TEST(PowerOff, MetersKeepShowingTheProcessedSignal) {
    const Stereo in = music(44100);
    std::vector<float> readings[2];
    for (float power : {1.0f, 0.0f}) {
        Session s(44100.0f, 512, kPlainStrip, {{idx::Power, power}, {idx::Output, 1.0f}});
        ASSERT_TRUE(s.loaded());
        s.run(in, 512);
        for (int32_t meter : {idx::MeterL, idx::MeterR, idx::GainRed}) readings[power > 0 ? 0 : 1].push_back(s.cell(meter));
    }
    EXPECT_EQ(readings[0], readings[1]);
    // +12 dB pushes the processed signal into the clip flag although the dry input never clips
    EXPECT_GE(std::lround(readings[1][0] * 23.0f), 12);
}

TEST(PowerToggle, FadeTurnsAroundWithoutAJump) {
    Session s(44100.0f, 64, kPlainStrip, {{idx::Output, outputCell(-12.0f)}});
    ASSERT_TRUE(s.loaded());
    const Stereo dc(64, 0.8f, 0.8f);
    for (int i = 0; i < 20; ++i) s.block(dc);  // settled at the processed level
    const float processed = s.block(dc).left.back();
    s.set(idx::Power, 0.0f);
    std::vector<float> trace;
    for (int i = 0; i < 3; ++i) {
        const Stereo o = s.block(dc);
        trace.insert(trace.end(), o.left.begin(), o.left.end());
    }
    s.set(idx::Power, 1.0f);
    for (int i = 0; i < 10; ++i) {
        const Stereo o = s.block(dc);
        trace.insert(trace.end(), o.left.begin(), o.left.end());
    }
    // one fade step moves by (dry - processed) / 441
    const float stepSize = (0.8f - processed) / 441.0f;
    for (size_t i = 1; i < trace.size(); ++i) ASSERT_LE(std::fabs(trace[i] - trace[i - 1]), stepSize * 1.01f) << i;
    const size_t turn = 3 * 64;
    EXPECT_GT(trace[turn - 1], trace[turn - 2]);  // rising toward the dry level
    EXPECT_LT(trace[turn], trace[turn - 1]);      // and back down at once
    EXPECT_EQ(trace.back(), processed);
}

}  // namespace

namespace {
using namespace strip_test;

TEST(InPlace, SameResultAsSeparateBuffers) {
    const std::initializer_list<Setting> busy = {{idx::Threshold, 0.2f}, {idx::AutoGain, 1.0f}, {idx::Hp, 0.6f},
                                                 {idx::LfGain, 0.8f}, {idx::Pan, 0.3f}};
    Session separate(44100.0f, 128, busy);
    Session inPlace(44100.0f, 128, busy);
    ASSERT_TRUE(separate.loaded() && inPlace.loaded());
    const Stereo in = music(128 * 100);
    for (size_t start = 0; start < in.frames(); start += 128) {
        if (start == 128 * 40) {
            for (Session* s : {&separate, &inPlace}) {
                s->set(idx::Order, 1.0f);
                s->set(idx::Power, 0.0f);
            }
        }
        Stereo part;
        part.left.assign(in.left.begin() + start, in.left.begin() + start + 128);
        part.right.assign(in.right.begin() + start, in.right.begin() + start + 128);
        const Stereo a = separate.block(part);
        const Stereo b = inPlace.blockInPlace(part);
        ASSERT_EQ(a.left, b.left) << start;
        ASSERT_EQ(a.right, b.right) << start;
    }
}

}  // namespace
