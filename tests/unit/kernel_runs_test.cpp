// The bank filters stage by stage over runs of frames, with the section loops specialised
// by section count and, per CPU, loops of their own (kernels/sections_*.cpp). Checked here
// against a plain frame-by-frame, channel-by-channel reference written from the algorithm,
// and every compiled path of section loops against the portable one: the same output bit
// for bit, and the same state and input histories afterwards, over odd call sizes, entry
// switches with their pre-rolls (one of them over the histories' wrap), boundary
// crossfades, gain glides, "EQ In" ramps, loud spikes and settled calls across the wrap,
// with an update every 16 frames (the strip's) and every 12.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernels/bank.h"
#include "kernels/sections.h"

namespace {

double referenceCascade(KernelSet& set, int32_t c, double x) {
    for (int32_t k = 0; k < set.activeSections; ++k) {
        BiquadSection& s = set.sections[k];
        const double y = std::fma(s.b0, x, s.s1[c]);
        s.s1[c] = s.s2[c] + std::fma(s.b1, x, -(s.a1 * y));
        s.s2[c] = std::fma(s.b2, x, -(s.a2 * y));
        x = y;
    }
    return x;
}

void referenceTick(KernelStage& stage, double* frame, int32_t channels, int32_t& budget) {
    stage.channelCount = channels;
    if (stage.updateCounter == 0) stage.updateControl(budget);
    if (++stage.updateCounter >= stage.updateInterval) stage.updateCounter = 0;
    for (int32_t c = 0; c < channels; ++c) stage.history[c][stage.historyPosition] = frame[c];
    stage.historyPosition = (stage.historyPosition + 1) & (kernelHistoryLength - 1);
    if (!stage.fading) {
        for (int32_t c = 0; c < channels; ++c) frame[c] = referenceCascade(stage.current, c, frame[c]);
        return;
    }
    const double w = static_cast<double>(stage.fadeProgress) / static_cast<double>(stage.fadeLength);
    for (int32_t c = 0; c < channels; ++c) {
        const double p = referenceCascade(stage.previous, c, frame[c]);
        const double q = referenceCascade(stage.current, c, frame[c]);
        frame[c] = (1.0 - w) * p + w * q;
    }
    if (++stage.fadeProgress >= stage.fadeLength) stage.fading = false;
}

void referenceFrames(KernelBank& bank, float* const* channels, int32_t count, int32_t frames) {
    int32_t budget = 1;
    const double mixTarget = bank.settings.eqIn ? 1.0 : 0.0;
    const double step = 1.0 / bank.mixRampLength;
    for (int32_t i = 0; i < frames; ++i) {
        double dry[2], wet[2];
        for (int32_t c = 0; c < count; ++c) {
            dry[c] = wet[c] = static_cast<double>(channels[c][i]);
        }
        for (KernelStage& stage : bank.stages) referenceTick(stage, wet, count, budget);
        if (bank.mix < mixTarget) bank.mix = std::min(bank.mix + step, mixTarget);
        if (bank.mix > mixTarget) bank.mix = std::max(bank.mix - step, mixTarget);
        for (int32_t c = 0; c < count; ++c) {
            channels[c][i] = static_cast<float>(std::fma(bank.mix, wet[c], (1.0 - bank.mix) * dry[c]));
        }
    }
}

void expectSameSet(const KernelSet& a, const KernelSet& b) {
    EXPECT_EQ(a.entry, b.entry);
    EXPECT_EQ(a.segment, b.segment);
    ASSERT_EQ(a.activeSections, b.activeSections);
    for (int32_t k = 0; k < kernelMaxSections; ++k) {
        for (int32_t c = 0; c < kernelMaxChannels; ++c) {
            EXPECT_EQ(a.sections[k].s1[c], b.sections[k].s1[c]) << "section " << k << " channel " << c;
            EXPECT_EQ(a.sections[k].s2[c], b.sections[k].s2[c]) << "section " << k << " channel " << c;
        }
        EXPECT_EQ(a.sections[k].b0, b.sections[k].b0);
        EXPECT_EQ(a.sections[k].a2, b.sections[k].a2);
    }
}

void expectSameBank(const KernelBank& a, const KernelBank& b) {
    EXPECT_EQ(a.mix, b.mix);
    for (int32_t i = 0; i < StageCount; ++i) {
        SCOPED_TRACE(testing::Message() << "stage " << i);
        const KernelStage& x = a.stages[i];
        const KernelStage& y = b.stages[i];
        EXPECT_EQ(x.control, y.control);
        EXPECT_EQ(x.updateCounter, y.updateCounter);
        EXPECT_EQ(x.historyPosition, y.historyPosition);
        EXPECT_EQ(x.fading, y.fading);
        EXPECT_EQ(x.deferred, y.deferred);
        EXPECT_EQ(x.fadeProgress, y.fadeProgress);
        expectSameSet(x.current, y.current);
        if (x.fading) expectSameSet(x.previous, y.previous);
        for (int32_t c = 0; c < kernelMaxChannels; ++c) {
            EXPECT_EQ(std::memcmp(x.history[c], y.history[c], sizeof(x.history[c])), 0) << "history of channel " << c;
        }
    }
}

// A deterministic signal with some level, so every section carries state.
float sample(int32_t n, int32_t channel) {
    return static_cast<float>(0.45 * std::sin(0.021 * n + channel) + 0.3 * std::sin(0.47 * n * (channel + 1)) +
                              0.05 * std::sin(2.9 * n));
}

// What happens before a call: a new setting, or a loud spike inside the call.
struct Step {
    int32_t frames;
    void (*change)(EqSettings&);
    float spike = 0.0f;  // placed at frame frames / 2 of the left channel when not 0
};

void nothing(EqSettings&) {}
void newHmEntry(EqSettings& e) { e.hmEntry = e.hmEntry == 5 ? 11 : 5; }
void newHpAndLp(EqSettings& e) {  // two switches wanted in one call: the budget decides
    e.hpEntry = e.hpEntry == 2 ? 4 : 2;
    e.lpEntry = e.lpEntry == 3 ? 1 : 3;
}
void lfAcross(EqSettings& e) { e.lfGain = e.lfGain > 0.5 ? 0.08 : 0.93; }  // crosses flagged boundaries
void glide(EqSettings& e) {
    e.hfGain = 1.0 - e.hfGain;
    e.lmGain = 1.0 - e.lmGain;
}
void eqOut(EqSettings& e) { e.eqIn = false; }
void eqIn(EqSettings& e) { e.eqIn = true; }
void newVariant(EqSettings& e) { e.lmEntry = e.lmEntry == 10 ? 9 : 10; }  // boost or cut curve

const Step session[] = {
    {0, nothing},        {1, nothing},      {31, newHmEntry}, {33, nothing},
    {511, newHpAndLp},   {1, lfAcross},     {31, glide},      {33, newVariant},
    {511, nothing, 1.0e4f},                                   {17, eqOut},
    {511, lfAcross},     {1, eqIn},         {33, newHmEntry, -1.0e4f},
    {31, glide},         {511, newHpAndLp, 9999.0f},
    {16, lfAcross},      {32, nothing},     {5, newVariant},  {511, nothing, -5000.0f},
    {33, glide},         {511, nothing},
    // Past the histories' length (4096 frames): the next pre-roll reads across the wrap.
    {511, nothing},      {511, glide},      {33, newHmEntry}, {64, lfAcross},
    // Settled again: each call runs as one, down to the shortest calls.
    {24000, nothing},    {1, nothing},      {2, nothing},     {3, nothing},
    {4, nothing},        {31, nothing},     {33, nothing},    {130, nothing},
};

EqSettings startingSettings() {
    EqSettings e;
    e.hpEntry = 2;
    e.lpEntry = 3;
    e.hfEntry = 5;
    e.hfGain = 0.35;
    e.hmEntry = 5;
    e.hmGain = 0.7;
    e.lmEntry = 10;
    e.lmGain = 0.3;
    e.lfEntry = 6;
    e.lfGain = 0.8;
    return e;
}

constexpr float canary = -777.25f;
constexpr size_t guard = 8;

// The slow side of a comparison: the frame-by-frame reference, or the bank itself.
using Processor = void (*)(KernelBank&, float* const*, int32_t, int32_t);
void onTheBank(KernelBank& bank, float* const* channels, int32_t count, int32_t frames) {
    bank.processFrames(channels, count, frames);
}

// Moving stages with one pre-roll per 32 frames: in one call, and in calls of 32 frames.
constexpr int32_t prerollPeriod = 32;
void inPrerollPeriods(KernelBank& bank, float* const* channels, int32_t count, int32_t frames) {
    bank.processFrames(channels, count, frames, prerollPeriod);
}
void periodByPeriod(KernelBank& bank, float* const* channels, int32_t count, int32_t frames) {
    for (int32_t done = 0; done < frames; done += prerollPeriod) {
        float* const from[2] = {channels[0] + done, channels[1] + done};
        bank.processFrames(from, count, std::min(prerollPeriod, frames - done));
    }
}

// Two banks from the starting settings: `fast` on `loops`, processed by `fastSide`, `slow`
// on the portable loops (its pre-rolls included) and processed by `reference`. A rate
// without tables of its own takes the 48 kHz ones.
struct BankPair {
    std::unique_ptr<KernelBank> fast = std::make_unique<KernelBank>();
    std::unique_ptr<KernelBank> slow = std::make_unique<KernelBank>();
    Processor reference;
    Processor fastSide;
    int32_t clock = 0;

    BankPair(const SectionLoops& loops, Processor reference, double rate, int32_t interval,
             Processor fastSide = onTheBank)
        : reference(reference), fastSide(fastSide) {
        fast->useSectionLoops(loops);
        slow->useSectionLoops(portableSectionLoops);
        for (KernelBank* bank : {fast.get(), slow.get()}) {
            if (KernelBank::hasTablesFor(rate)) {
                EXPECT_TRUE(bank->configureForRate(interval, rate));
            } else {
                bank->configureWith(KernelBank::tablesFor(48000.0), interval, rate);  // its own time constants
            }
            bank->applySettings(startingSettings());
            bank->snapToTargets();
        }
    }

    // One call of `frames` frames on both, in canary-guarded buffers; the same samples out.
    void expectSameCall(int32_t frames, int32_t channels, float spike = 0.0f) {
        std::vector<std::vector<float>> a(2, std::vector<float>(size_t(frames) + 2 * guard, canary));
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < frames; ++i) a[c][guard + size_t(i)] = sample(clock + i, c);
        }
        if (spike != 0.0f && frames > 0) a[0][guard + size_t(frames / 2)] = spike;
        std::vector<std::vector<float>> b = a;
        float* fastChannels[2] = {a[0].data() + guard, a[1].data() + guard};
        float* slowChannels[2] = {b[0].data() + guard, b[1].data() + guard};
        fastSide(*fast, fastChannels, channels, frames);
        reference(*slow, slowChannels, channels, frames);
        ASSERT_EQ(a, b) << "call at frame " << clock;
        for (int32_t c = 0; c < 2; ++c) {
            for (size_t i = 0; i < guard; ++i) {
                EXPECT_EQ(a[c][i], canary);
                EXPECT_EQ(a[c][a[c].size() - 1 - i], canary);
            }
        }
        clock += frames;
    }
};

// The whole session from the starting settings.
void expectSameOverTheSession(const SectionLoops& loops, Processor reference, double rate, int32_t channels,
                              int32_t interval, Processor fastSide = onTheBank) {
    BankPair banks(loops, reference, rate, interval, fastSide);
    EqSettings e = startingSettings();
    int32_t call = 0;
    for (const Step& step : session) {
        SCOPED_TRACE(testing::Message() << "call " << call++ << ", " << step.frames << " frames");
        step.change(e);
        banks.fast->applySettings(e);
        banks.slow->applySettings(e);
        banks.expectSameCall(step.frames, channels, step.spike);
        if (testing::Test::HasFatalFailure()) return;
    }
    EXPECT_TRUE(banks.fast->isSettled());
    expectSameBank(*banks.fast, *banks.slow);
}

// Settled calls that reach the histories' wrap 1, 2, 3 or 30 frames into a pass: the
// pass goes on in pieces up to the wrap and after it, however short the first one.
void expectSameAcrossTheWrap(const SectionLoops& loops, Processor reference, int32_t channels) {
    for (const int32_t beforeWrap : {1, 2, 3, 30}) {
        SCOPED_TRACE(testing::Message() << beforeWrap << " frames before the wrap");
        BankPair banks(loops, reference, 48000.0, 16);
        for (const int32_t frames : {kernelHistoryLength - beforeWrap, 64, 64}) {
            banks.expectSameCall(frames, channels);
            if (testing::Test::HasFatalFailure()) return;
        }
        EXPECT_TRUE(banks.fast->isSettled());
        expectSameBank(*banks.fast, *banks.slow);
    }
}

TEST(KernelRuns, SameAsFrameByFrameOverASession) {
    for (const SectionLoops* loops : compiledSectionLoops()) {
        // 12 frames between updates as well as the strip's 16: the settled counters then take no mask.
        for (const int32_t interval : {16, 12}) {
            for (const double rate : {44100.0, 48000.0}) {
                for (const int32_t channels : {2, 1}) {
                    SCOPED_TRACE(testing::Message() << loops->name << ", " << rate << " Hz, " << channels
                                                    << " channel(s), an update every " << interval << " frames");
                    expectSameOverTheSession(*loops, referenceFrames, rate, channels, interval);
                }
            }
        }
    }
}

TEST(KernelRuns, SettledCallsAcrossTheHistoriesWrap) {
    for (const SectionLoops* loops : compiledSectionLoops()) {
        SCOPED_TRACE(loops->name);
        expectSameAcrossTheWrap(*loops, referenceFrames, 2);
    }
}

// The paths this build must have on this CPU, so that the comparison below cannot shrink
// to the portable loops alone unnoticed.
std::vector<std::string> expectedPaths() {
    std::vector<std::string> names{"portable"};
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("x86-64-v3")) names.push_back("x86-64-v3");
    if (__builtin_cpu_supports("x86-64-v4")) names.push_back("x86-64-v4");
#elif defined(__arm__)
    names.push_back("armv7");
#elif defined(__aarch64__)
    names.push_back("aarch64-neon");
#endif
    return names;
}

TEST(KernelRuns, EveryCompiledPathGivesThePortableNumbers) {
    std::vector<std::string> compiled;
    for (const SectionLoops* loops : compiledSectionLoops()) compiled.push_back(loops->name);
    for (const std::string& name : expectedPaths()) {
        EXPECT_NE(std::find(compiled.begin(), compiled.end(), name), compiled.end()) << name << " is not compiled in";
    }
    EXPECT_STREQ(compiledSectionLoops().front()->name, "portable");
    EXPECT_EQ(chosenSectionLoops(), compiledSectionLoops().back());

    for (const SectionLoops* loops : compiledSectionLoops()) {
        if (loops == &portableSectionLoops) continue;
        for (const int32_t channels : {2, 1}) {
            for (const double rate : {44100.0, 48000.0}) {
                SCOPED_TRACE(testing::Message() << loops->name << ", " << rate << " Hz, " << channels << " channel(s)");
                expectSameOverTheSession(*loops, onTheBank, rate, channels, 16);
            }
            SCOPED_TRACE(testing::Message() << loops->name << ", " << channels << " channel(s)");
            expectSameAcrossTheWrap(*loops, onTheBank, channels);
        }
    }
}

// Each path's blend of two table rows gives the portable coefficients bit for bit, for
// every section count, at the ends of a segment and between, with rows of mixed signs and
// sizes (the difference rounded before the fused step), and leaves the states alone.
TEST(KernelRuns, EveryPathBlendsRowsAsThePortableOne) {
    constexpr int32_t perSection = 5;
    double lower[kernelMaxSections * perSection];
    double upper[kernelMaxSections * perSection];
    for (int32_t i = 0; i < kernelMaxSections * perSection; ++i) {
        lower[i] = std::sin(1.7 * i + 0.3) * std::pow(10.0, (i % 7) - 3);
        upper[i] = i % 4 == 0 ? lower[i] : -0.37 * lower[i] + std::cos(0.9 * i) * 1e-3;
    }
    for (const SectionLoops* loops : compiledSectionLoops()) {
        for (int32_t count = 1; count <= kernelMaxSections; ++count) {
            for (const double w : {0.0, 1.0, 0.25, 0.7071067811865476, 1.0 / 3.0}) {
                SCOPED_TRACE(testing::Message() << loops->name << ", " << count << " sections, w " << w);
                BiquadSection expected[kernelMaxSections];
                BiquadSection blended[kernelMaxSections];
                for (int32_t k = 0; k < kernelMaxSections; ++k) {
                    blended[k].s1[0] = expected[k].s1[0] = 0.5 + k;
                    blended[k].s2[1] = expected[k].s2[1] = -0.25 - k;
                }
                portableBlendRows(expected, lower, upper, w, count);
                loops->blendRows(blended, lower, upper, w, count);
                EXPECT_EQ(std::memcmp(expected, blended, sizeof(expected)), 0);
            }
        }
    }
}

// A call with a pre-roll budget per period computes what calls of one period each do,
// the update points taken in flight or not; also at a low rate, where a crossfade ends
// within the period of its pre-roll and a run can start with the budget spent.
TEST(KernelRuns, PrerollPeriodsAsCallsOfOnePeriod) {
    for (const SectionLoops* loops : compiledSectionLoops()) {
        for (const double rate : {48000.0, 1500.0}) {
            SCOPED_TRACE(testing::Message() << loops->name << ", " << rate << " Hz");
            expectSameOverTheSession(*loops, periodByPeriod, rate, 2, 16, inPrerollPeriods);
        }
    }
}

// A pre-roll leaves the fresh set in the state the plain cascade reaches over the
// stage's last 2048 input frames from silence, for every section count of the tables.
void expectPrerollIsThePlainCascade(const SectionLoops& loops) {
    auto bank = std::make_unique<KernelBank>();
    bank->useSectionLoops(loops);
    ASSERT_TRUE(bank->configureForRate(16, 48000.0));
    EqSettings e = startingSettings();
    bank->applySettings(e);
    bank->snapToTargets();
    std::vector<float> left(3000), right(3000);
    for (int32_t i = 0; i < 3000; ++i) {
        left[size_t(i)] = sample(i, 0);
        right[size_t(i)] = sample(i, 1);
    }
    float* channels[2] = {left.data(), right.data()};
    bank->processFrames(channels, 2, 3000);
    for (KernelStage& stage : bank->stages) {
        SCOPED_TRACE(testing::Message() << stage.sectionCount << " sections");
        stage.targetEntry = stage.current.entry == 1 ? 2 : 1;
        KernelStage expected = stage;
        int32_t budget = 1;
        stage.updateControl(budget);
        ASSERT_TRUE(stage.fading);
        expected.current.entry = stage.current.entry;
        expected.current.clearState();
        expected.current.loadKernel(expected, stage.current.segment, expected.control);
        for (int32_t back = expected.prerollLength; back >= 1; --back) {
            const int32_t index = (expected.historyPosition - back) & (kernelHistoryLength - 1);
            for (int32_t c = 0; c < 2; ++c) referenceCascade(expected.current, c, expected.history[c][index]);
        }
        expectSameSet(stage.current, expected.current);
    }
}

TEST(KernelRuns, PrerollIsThePlainCascadeOverTheHistory) {
    for (const SectionLoops* loops : compiledSectionLoops()) {
        SCOPED_TRACE(loops->name);
        expectPrerollIsThePlainCascade(*loops);
    }
}

}  // namespace
