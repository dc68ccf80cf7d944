// Hosts that skip steps or stretch the rules: processing before switching on, empty
// blocks, blocks far beyond the announced size, missing channel arrays, closing at once.
// Each must sound exactly like the well-behaved host's session, or at least do no harm.

#include <dlfcn.h>

#include "tests/plugin/strip_session.h"

namespace {
using namespace strip_test;

// The compressor and the equaliser at work, so every stage carries state.
const std::initializer_list<Setting> kBusyStrip = {
    {idx::Threshold, thresholdCell(-24.0f)}, {idx::Ratio, 1.0f}, {idx::LfGain, 0.85f}, {idx::HmGain, 0.3f}, {idx::Hp, 0.4f}};

Stereo music(size_t frames, double rate) {
    Stereo s(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        s.left[i] = static_cast<float>(0.6 * std::sin(2.0 * M_PI * 180.0 * t) + 0.2 * std::sin(2.0 * M_PI * 2900.0 * t));
        s.right[i] = static_cast<float>(0.7 * std::sin(2.0 * M_PI * 330.0 * t + 1.0));
    }
    return s;
}

TEST(HostQuirks, ProcessingBeforeSwitchingOnSoundsAsAfterIt) {
    struct Case {
        const char* name;
        bool announceRate;
    };
    for (const Case c : {Case{"rate and block size announced", true}, Case{"nothing announced", false}}) {
        SCOPED_TRACE(c.name);
        Session reference(44100.0f, 128, kBusyStrip);
        ASSERT_TRUE(reference.loaded());
        auto quirky = loadPluginOrStop();
        ASSERT_TRUE(quirky);
        if (c.announceRate) {
            quirky->setSampleRate(44100.0f);
            quirky->setBlockSize(128);
        }
        for (const Setting& s : kBusyStrip) quirky->setParameter(s.index, s.cell);
        const Stereo in = music(4096, 44100.0);
        const Stereo expected = reference.run(in, 128);
        Stereo got = in;
        quirky->processStereo(got.left.data(), got.right.data(), static_cast<int32_t>(got.frames()), 128);
        EXPECT_TRUE(got.left == expected.left && got.right == expected.right);
    }
}

// Every processReplacing call asks the host for the time exactly once (index 0, the
// request flags 0x3e00), awake or asleep, whatever its length; the only other calls into
// the host are the announcements of values.
TEST(HostQuirks, EveryBlockAsksForTheTimeOnce) {
    Session s(48000.0f, 256, kBusyStrip);
    ASSERT_TRUE(s.loaded());
    const Stereo sound = music(48000, 48000.0);
    const Stereo silence(48000);
    struct Span {
        const Stereo* signal;
        size_t block;
    };
    // Music, a block far beyond the announced size, then silence long enough to fall asleep.
    for (const Span span : {Span{&sound, 256}, Span{&sound, 20000}, Span{&silence, 256}}) {
        for (size_t start = 0; start + span.block <= span.signal->frames(); start += span.block) {
            Stereo part;
            part.left.assign(span.signal->left.begin() + start, span.signal->left.begin() + start + span.block);
            part.right.assign(span.signal->right.begin() + start, span.signal->right.begin() + start + span.block);
            s.host().clearCalls();
            s.block(part);
            int32_t timeRequests = 0;
            for (const vsthost::HostCall& c : s.host().calls) {
                if (c.opcode != audioMasterGetTime) {
                    EXPECT_EQ(c.opcode, audioMasterAutomate);
                    continue;
                }
                ++timeRequests;
                EXPECT_EQ(c.index, 0);
                EXPECT_EQ(c.value, 0x3e00);
            }
            ASSERT_EQ(timeRequests, 1) << "block of " << span.block << " frames at " << start;
        }
    }
}

// The strip follows no tempo or position: a host answering with a running transport
// hears exactly what a host answering nothing hears.
TEST(HostQuirks, TheTransportChangesNoSample) {
    Session quiet(48000.0f, 256, kBusyStrip), playing(48000.0f, 256, kBusyStrip);
    ASSERT_TRUE(quiet.loaded() && playing.loaded());
    VstTimeInfo time{};
    time.samplePos = 96000.0;
    time.sampleRate = 48000.0;
    time.tempo = 140.0;
    time.ppqPos = 12.5;
    time.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid;
    playing.host().timeInfo = &time;
    const Stereo in = music(24000, 48000.0);
    const Stereo a = quiet.run(in, 256), b = playing.run(in, 256);
    EXPECT_TRUE(a.left == b.left && a.right == b.right);
}

TEST(HostQuirks, EmptyBlocksTouchNothingAndChangeNothing) {
    Session steady(48000.0f, 64, kBusyStrip);
    Session interrupted(48000.0f, 64, kBusyStrip);
    ASSERT_TRUE(steady.loaded() && interrupted.loaded());
    const Stereo in = music(64 * 40, 48000.0);
    const Stereo expected = steady.run(in, 64);

    Stereo got;
    GuardedChannel l(0), r(0);
    float* empty[2] = {l.data(), r.data()};
    for (size_t start = 0; start < in.frames(); start += 64) {
        for (int32_t frames : {0, -1, -4096}) interrupted.host().processReplacing(empty, empty, frames);
        Stereo part;
        part.left.assign(in.left.begin() + start, in.left.begin() + start + 64);
        part.right.assign(in.right.begin() + start, in.right.begin() + start + 64);
        const Stereo o = interrupted.block(part);
        got.left.insert(got.left.end(), o.left.begin(), o.left.end());
        got.right.insert(got.right.end(), o.right.begin(), o.right.end());
    }
    EXPECT_TRUE(l.canariesIntact() && r.canariesIntact());
    EXPECT_TRUE(got.left == expected.left && got.right == expected.right);
}

// The announced size is a promise hosts break: one huge call must give the samples of
// the same signal in announced-size blocks, beyond the dry rings' length too.
TEST(HostQuirks, BlocksBeyondTheAnnouncedSizeSoundAsSmallBlocks) {
    for (size_t frames : {size_t{8192}, size_t{40000}}) {
        SCOPED_TRACE(frames);
        Session small(48000.0f, 64, kBusyStrip);
        Session huge(48000.0f, 64, kBusyStrip);
        ASSERT_TRUE(small.loaded() && huge.loaded());
        const Stereo in = music(frames, 48000.0);
        const Stereo expected = small.run(in, 64);
        const Stereo got = huge.block(in);
        EXPECT_TRUE(got.left == expected.left && got.right == expected.right);
    }
}

// A new rate or block size while switched on prepares again before the next block:
// from then on the strip sounds as a fresh one switched on with those values.
TEST(HostQuirks, NewRateOrSizeWhileSwitchedOnStartsAfresh) {
    struct Case {
        const char* name;
        float rate;
        int32_t blockFrames;
        bool autoGain;
    };
    const Case cases[] = {{"new rate", 48000.0f, 256, false},
                          {"new block size", 44100.0f, 1000, false},
                          {"new rate with auto gain", 48000.0f, 256, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float autoGain = c.autoGain ? 1.0f : 0.0f;
        Session running(44100.0f, 256, kBusyStrip, {{idx::AutoGain, autoGain}});
        Session fresh(c.rate, c.blockFrames, kBusyStrip, {{idx::AutoGain, autoGain}});
        ASSERT_TRUE(running.loaded() && fresh.loaded());
        running.run(music(44100, 44100.0), 256);
        running.host().setSampleRate(c.rate);
        running.host().setBlockSize(c.blockFrames);
        const Stereo in = music(8000, c.rate);
        const Stereo expected = fresh.run(in, static_cast<size_t>(c.blockFrames));
        const Stereo got = running.run(in, static_cast<size_t>(c.blockFrames));
        EXPECT_TRUE(got.left == expected.left && got.right == expected.right);
    }
}

TEST(HostQuirks, MissingChannelArraysGiveSilenceOrNothing) {
    struct Case {
        const char* name;
        bool inputs, outputs;
    };
    for (const Case c : {Case{"no input array", false, true}, Case{"no output array", true, false},
                         Case{"neither", false, false}}) {
        SCOPED_TRACE(c.name);
        Session s(44100.0f, 256, kBusyStrip);
        ASSERT_TRUE(s.loaded());
        GuardedChannel inL(256), inR(256), outL(256), outR(256);
        for (int i = 0; i < 256; ++i) {
            inL.data()[i] = inR.data()[i] = 0.5f;
            outL.data()[i] = outR.data()[i] = 9.0f;
        }
        float* ins[2] = {inL.data(), inR.data()};
        float* outs[2] = {outL.data(), outR.data()};
        for (int b = 0; b < 3; ++b) s.host().processReplacing(c.inputs ? ins : nullptr, c.outputs ? outs : nullptr, 256);
        EXPECT_TRUE(inL.canariesIntact() && inR.canariesIntact() && outL.canariesIntact() && outR.canariesIntact());
        EXPECT_EQ(inL.data()[255], 0.5f) << "the input is the host's";
        // separate outputs without inputs: cleared, as for any block the strip cannot play
        const float expectedOut = c.outputs ? 0.0f : 9.0f;
        for (int i = 0; i < 256; ++i) ASSERT_EQ(outL.data()[i], expectedOut) << i;
        // the strip still plays normally afterwards
        const Stereo after = s.block(music(256, 44100.0));
        for (float x : after.left) ASSERT_TRUE(std::isfinite(x));
    }
}

// Hosts that scan plugins open and close each one at once, many times in a row.
TEST(HostQuirks, ClosingRightAfterTheEntryPoint) {
    void* library = dlopen(vsthost::pluginPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto main = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(dlsym(library, "VSTPluginMain"));
    ASSERT_NE(main, nullptr);
    const audioMasterCallback host = [](AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) -> intptr_t {
        return opcode == audioMasterVersion ? 2400 : 0;
    };
    for (int round = 0; round < 20; ++round) {
        AEffect* effect = main(round % 2 ? host : nullptr);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 0);
    }
    dlclose(library);
}

}  // namespace
