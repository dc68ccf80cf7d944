// Input that is not audio: a sample that is not a number, is infinite, or lies beyond
// +-1e4 (more than 80 dB over full scale, which no audio source gives) is faulty. The
// strip takes it as silence where the input enters, so a run with a faulty block or a
// faulty sample sounds, bit for bit and from that block on, as the same run with silence
// there: through either face, at rates with and without equaliser tables, in both
// orders, with the automatic make-up on and off, "EQ In" on and off. Only the fully
// bypassed strip passes its input on untouched, faulty samples and all.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "tests/lv2/lv2_session.h"
#include "tests/plugin/strip_session.h"

namespace {
using lv2test::PlainSetting;
using lv2test::sameBits;
using strip_test::GuardedChannel;
using strip_test::Stereo;
namespace idx = strip_test::idx;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

constexpr size_t kBlock = 256;
constexpr size_t kFaultyBlock = 24;       // inside a loud burst of the busy signal: the compressor works
constexpr size_t kBlocks = kFaultyBlock + 40;
constexpr size_t kFaultyFrame = 100;      // of the block, for a single faulty sample

enum class Face { Vst, Lv2 };
const char* nameOf(Face face) { return face == Face::Vst ? "VST" : "LV2"; }

// The parameter's cell for a plain value (a choice's position is its plain value).
float cellOf(int32_t index, float plain) {
    const strip::ParameterRow& row = strip::kParameterTable[static_cast<size_t>(index)];
    return (plain - row.minValue) / (row.maxValue - row.minValue);
}

// What a host sees of a run: the output, and the three meters after every block.
struct Played {
    Stereo out;
    std::vector<float> meters;
};
constexpr int32_t kMeters[] = {idx::MeterL, idx::MeterR, idx::GainRed};

::testing::AssertionResult sameMeters(const Played& a, const Played& b) {
    for (size_t i = 0; i < a.meters.size() && i < b.meters.size(); ++i) {
        if (std::memcmp(&a.meters[i], &b.meters[i], sizeof(float)) != 0)
            return ::testing::AssertionFailure() << "block " << i / 3 << ": meter " << i % 3 << " reads "
                                                 << a.meters[i] << " vs " << b.meters[i];
    }
    if (a.meters.size() != b.meters.size()) return ::testing::AssertionFailure() << "not as many meter readings";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameRun(const Played& a, const Played& b) {
    const ::testing::AssertionResult output = sameBits(a.out, b.out);
    return output ? sameMeters(a, b) : output;
}

// Plays the signal in blocks of kBlock with the settings applied before switching on, as
// a host restores a project: through the VST face on separate buffers, through the LV2
// face in place. A power move, when given, lands before its block.
struct PowerMove {
    size_t block = std::numeric_limits<size_t>::max();  // none
    float plain = 1.0f;
    bool none() const { return block == std::numeric_limits<size_t>::max(); }
};

Played play(Face face, double rate, const std::vector<PlainSetting>& settings, const Stereo& in, PowerMove move = {}) {
    Played run;
    const auto append = [&run](const Stereo& part) {
        run.out.left.insert(run.out.left.end(), part.left.begin(), part.left.end());
        run.out.right.insert(run.out.right.end(), part.right.begin(), part.right.end());
    };
    const auto slice = [&in](size_t b) {
        Stereo part;
        const auto from = static_cast<std::ptrdiff_t>(b * kBlock);
        const auto to = static_cast<std::ptrdiff_t>(std::min((b + 1) * kBlock, in.frames()));
        part.left.assign(in.left.begin() + from, in.left.begin() + to);
        part.right.assign(in.right.begin() + from, in.right.begin() + to);
        return part;
    };
    const size_t blocks = (in.frames() + kBlock - 1) / kBlock;
    if (face == Face::Lv2) {
        lv2test::Lv2Session session(rate);
        if (!session.loaded()) return run;
        for (const PlainSetting& s : settings) session.set(s.index, s.plain);
        for (size_t b = 0; b < blocks; ++b) {
            if (b == move.block) session.set(idx::Power, move.plain);
            append(session.block(slice(b), true));
            for (const int32_t meter : kMeters) run.meters.push_back(session.port(meter));
        }
        EXPECT_EQ(run.out.frames(), in.frames());
        return run;
    }
    const std::unique_ptr<vsthost::Instance> host = loadPluginOrStop();
    host->setSampleRate(static_cast<float>(rate));
    host->setBlockSize(static_cast<int32_t>(kBlock));
    for (const PlainSetting& s : settings) host->setParameter(s.index, cellOf(s.index, s.plain));
    host->resume();
    for (size_t b = 0; b < blocks; ++b) {
        if (b == move.block) host->setParameter(idx::Power, cellOf(idx::Power, move.plain));
        const Stereo part = slice(b);
        const size_t n = part.frames();
        GuardedChannel inL(n), inR(n), outL(n), outR(n);
        std::copy(part.left.begin(), part.left.end(), inL.data());
        std::copy(part.right.begin(), part.right.end(), inR.data());
        float* ins[2] = {inL.data(), inR.data()};
        float* outs[2] = {outL.data(), outR.data()};
        host->processReplacing(ins, outs, static_cast<int32_t>(n));
        EXPECT_TRUE(inL.canariesIntact() && inR.canariesIntact() && outL.canariesIntact() && outR.canariesIntact());
        Stereo o;
        o.left.assign(outL.data(), outL.data() + n);
        o.right.assign(outR.data(), outR.data() + n);
        append(o);
        for (const int32_t meter : kMeters) run.meters.push_back(host->getParameter(meter));
    }
    EXPECT_EQ(run.out.frames(), in.frames());
    return run;
}

// Every unit at work: the compressor well into gain reduction, every equaliser band and
// the high-pass shaping (or, with "EQ In" off, the equaliser's dry path), and a pan and
// output gain that the output stage applies.
std::vector<PlainSetting> busyStrip(int32_t order, bool autoGain, bool eqIn = true) {
    return {{idx::Threshold, -22.0f}, {idx::Ratio, 2.0f},  {idx::Attack, 1.0f},    {idx::Hp, 3.0f},
            {idx::LfGain, 4.5f},      {idx::LmGain, -3.0f}, {idx::HmGain, 2.5f},   {idx::HfGain, -6.0f},
            {idx::Output, 2.0f},      {idx::Pan, -20.0f},   {idx::AutoGain, autoGain ? 1.0f : 0.0f},
            {idx::Order, static_cast<float>(order)},        {idx::EqIn, eqIn ? 1.0f : 0.0f}};
}

enum class Extent { WholeBlock, OneSample };

// The signal with the faulty block (both channels, the right one of opposite sign) or
// the single faulty sample (left channel) replaced by value; silence is +0.0 in both.
Stereo withFault(Stereo s, Extent extent, float value) {
    const size_t start = kFaultyBlock * kBlock;
    if (extent == Extent::OneSample) {
        s.left[start + kFaultyFrame] = value;
        return s;
    }
    std::fill(s.left.begin() + static_cast<std::ptrdiff_t>(start),
              s.left.begin() + static_cast<std::ptrdiff_t>(start + kBlock), value);
    std::fill(s.right.begin() + static_cast<std::ptrdiff_t>(start),
              s.right.begin() + static_cast<std::ptrdiff_t>(start + kBlock), value == 0.0f ? 0.0f : -value);
    return s;
}

TEST(FaultyInput, SoundsAsSilenceThere) {
    const float faults[] = {kNaN, kInf, -kInf, 1.0e30f, 1.0e10f, 3.0e5f};
    // With tables (44.1, 48, 96 kHz) and without (32, 192 kHz).
    const double rates[] = {44100.0, 48000.0, 96000.0, 32000.0, 192000.0};
    for (const Face face : {Face::Vst, Face::Lv2}) {
        for (const double rate : rates) {
            const Stereo music = lv2test::busySignal(kBlocks * kBlock, rate);
            for (const int32_t order : {0, 1}) {
                for (const bool autoGain : {false, true}) {
                    for (const bool eqIn : {true, false}) {
                        const std::vector<PlainSetting> strip = busyStrip(order, autoGain, eqIn);
                        for (const Extent extent : {Extent::WholeBlock, Extent::OneSample}) {
                            const Played silent = play(face, rate, strip, withFault(music, extent, 0.0f));
                            for (const float fault : faults) {
                                SCOPED_TRACE(testing::Message()
                                             << nameOf(face) << ", " << rate << " Hz, order " << order
                                             << ", auto gain " << autoGain << ", EQ in " << eqIn << ", "
                                             << (extent == Extent::WholeBlock ? "a block" : "a sample") << " of "
                                             << fault);
                                EXPECT_TRUE(sameRun(play(face, rate, strip, withFault(music, extent, fault)), silent));
                            }
                        }
                    }
                }
            }
        }
    }
}

// Loud audio is no fault: up to 1e4 a sample passes; beyond it, it is silence. A plain
// strip (compressor and equaliser out) gives its input back exactly.
TEST(FaultyInput, TheLimitLiesAtTenThousand) {
    struct Case {
        float sample;
        float heard;
    };
    const Case cases[] = {{9999.0f, 9999.0f},   {-9999.0f, -9999.0f},      {1.0e4f, 1.0e4f}, {-1.0e4f, -1.0e4f},
                          {10001.0f, 0.0f},     {-10001.0f, 0.0f},         {kNaN, 0.0f},     {-kInf, 0.0f},
                          {std::numeric_limits<float>::max(), 0.0f}};
    const std::vector<PlainSetting> plain = {{idx::CompIn, 0.0f}, {idx::EqIn, 0.0f}};
    for (const Face face : {Face::Vst, Face::Lv2}) {
        for (const double rate : {44100.0, 32000.0}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << nameOf(face) << ", " << rate << " Hz, a sample of " << c.sample);
                const Stereo in = withFault(strip_test::sine(kBlocks * kBlock, rate, 440.0, 0.5f), Extent::OneSample,
                                            c.sample);
                const Stereo expected = withFault(in, Extent::OneSample, c.heard);
                EXPECT_TRUE(sameBits(play(face, rate, plain, in).out, expected));
            }
        }
    }
}

// A block of 9999 is audio: the busy strip compresses and filters it, and it is heard.
TEST(FaultyInput, ABlockOfNineThousandNineHundredNinetyNineIsAudio) {
    for (const double rate : {48000.0, 32000.0}) {
        SCOPED_TRACE(rate);
        const Stereo music = lv2test::busySignal(kBlocks * kBlock, rate);
        const std::vector<PlainSetting> strip = busyStrip(0, true);
        const Stereo silent = play(Face::Vst, rate, strip, withFault(music, Extent::WholeBlock, 0.0f)).out;
        const Stereo loud = play(Face::Vst, rate, strip, withFault(music, Extent::WholeBlock, 9999.0f)).out;
        const size_t start = kFaultyBlock * kBlock;
        float peak = 0.0f;
        for (size_t i = start; i < start + kBlock; ++i) {
            ASSERT_TRUE(std::isfinite(loud.left[i]) && std::isfinite(loud.right[i])) << i;
            peak = std::max(peak, std::fabs(loud.left[i]));
        }
        EXPECT_GT(peak, 10.0f * std::fabs(silent.left[start + kBlock - 1]) + 1.0f);
    }
}

// Power off: the strip passes its input on bit for bit, faulty samples included. While
// the power fades, the dry signal it fades toward or away from takes a faulty sample as
// silence, as the processed signal does.
TEST(FaultyInput, PowerOffPassesTheInputPowerFadesHearSilence) {
    struct Case {
        const char* name;
        float power;     // before switching on
        PowerMove move;  // a fade that spans the faulty block
    };
    const Case cases[] = {{"power off", 0.0f, {}},
                          {"switched off just before", 1.0f, {kFaultyBlock - 1, 0.0f}},
                          {"switched on just before", 0.0f, {kFaultyBlock - 1, 1.0f}},
                          {"switched off in it", 1.0f, {kFaultyBlock, 0.0f}}};
    for (const Face face : {Face::Vst, Face::Lv2}) {
        for (const double rate : {44100.0, 32000.0}) {
            const Stereo music = lv2test::busySignal(kBlocks * kBlock, rate);
            for (const Case& c : cases) {
                std::vector<PlainSetting> strip = busyStrip(0, true);
                strip.push_back({idx::Power, c.power});
                for (const Extent extent : {Extent::WholeBlock, Extent::OneSample}) {
                    const Played silent = play(face, rate, strip, withFault(music, extent, 0.0f), c.move);
                    for (const float fault : {kNaN, -kInf, 1.0e30f}) {
                        SCOPED_TRACE(testing::Message() << nameOf(face) << ", " << rate << " Hz, " << c.name << ", "
                                                        << (extent == Extent::WholeBlock ? "a block" : "a sample")
                                                        << " of " << fault);
                        const Stereo in = withFault(music, extent, fault);
                        const Played run = play(face, rate, strip, in, c.move);
                        if (c.power == 0.0f && c.move.none()) {
                            // The meters still show the processed signal, which heard silence.
                            EXPECT_TRUE(sameBits(run.out, in));
                            EXPECT_TRUE(sameMeters(run, silent));
                        } else {
                            EXPECT_TRUE(sameRun(run, silent));
                        }
                    }
                }
            }
        }
    }
}

// A faulty block in a stretch of silence is silence too: the strip falls asleep as soon
// as without it. (A sleeping strip's meters drop at once; an awake one's fall with their
// release, so the meters after each block tell which ran.)
TEST(FaultyInput, AFaultyBlockInSilenceLetsTheStripSleep) {
    for (const Face face : {Face::Vst, Face::Lv2}) {
        for (const double rate : {44100.0, 32000.0}) {
            SCOPED_TRACE(testing::Message() << nameOf(face) << ", " << rate << " Hz");
            // Music, a silence with the faulty block in it before the strip could sleep, music again.
            Stereo in = lv2test::busySignal(40 * kBlock, rate);
            const size_t faultyAt = in.frames() + 10 * kBlock;
            in.left.resize(faultyAt + 60 * kBlock, 0.0f);
            in.right.resize(in.left.size(), 0.0f);
            const Stereo tail = lv2test::busySignal(20 * kBlock, rate);
            in.left.insert(in.left.end(), tail.left.begin(), tail.left.end());
            in.right.insert(in.right.end(), tail.right.begin(), tail.right.end());
            // The compressor out: its release would hold the strip awake for seconds.
            std::vector<PlainSetting> strip = busyStrip(0, false);
            strip.push_back({idx::CompIn, 0.0f});
            const Played silent = play(face, rate, strip, in);
            for (const float fault : {kNaN, -kInf, 1.0e30f}) {
                SCOPED_TRACE(fault);
                Stereo faulty = in;
                std::fill(faulty.left.begin() + static_cast<std::ptrdiff_t>(faultyAt),
                          faulty.left.begin() + static_cast<std::ptrdiff_t>(faultyAt + kBlock), fault);
                EXPECT_TRUE(sameRun(play(face, rate, strip, faulty), silent));
            }
        }
    }
}

}  // namespace
