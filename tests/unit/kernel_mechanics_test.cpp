// Mechanics of the kernel bank with small synthetic tables: segment and weight along the
// control axis, rate set-up, pre-roll, the one-pre-roll-per-call budget, deferral and
// tracking at flagged boundaries, crossfade and mix ramp lengths, sanitised input.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "kernels/bank.h"
#include "kernels/tables.h"

namespace {

// Doubles per section in a table row, in the order b0, b1, b2, a1, a2. A row holds its sections
// back to back, so a two-section row spans 10 doubles.
constexpr int32_t coefs = 5;

// A table whose every row carries its own point index in b0 of the first section, so a
// loaded set's b0 is the position along the axis (segment + weight). The other
// coefficients give each entry its own stable, non-trivial response.
struct SyntheticTable {
    // Rows run entry by entry, then segment by segment, and each segment stores both of its end
    // rows. Interior points therefore appear twice: five points give four segments and eight rows
    // per entry. A table with one point has a single row per entry.
    std::vector<double> rows;
    // One byte per entry and segment. Index j is the boundary at point j, between segments j - 1
    // and j, so with five points the useful interior values are 1 to 3.
    std::vector<uint8_t> flags;
    StageDescriptor descriptor;

    SyntheticTable(int32_t entries, int32_t points, int32_t sections, bool warped, std::vector<int32_t> flagged = {}) {
        // The pole moves with the entry, so two entries give different output for the same input;
        // the crossfade tests depend on that. The 0.5 added to the point keeps b0 away from zero
        // at point 0.
        auto pushRow = [&](int32_t entry, double point) {
            for (int32_t k = 0; k < sections; ++k) {
                const double pole = -0.2 - 0.15 * entry - 0.05 * k;
                if (k == 0) {
                    rows.insert(rows.end(), {point + 0.5, 0.25 * entry, 0.0, pole, 0.0});
                } else {
                    rows.insert(rows.end(), {1.0, 0.1, 0.0, pole, 0.1});
                }
            }
        };
        for (int32_t e = 0; e < entries; ++e) {
            if (points < 2) {
                pushRow(e, 0.0);
                continue;
            }
            // Consecutive segments repeat their shared point with equal values, so the position
            // read from b0 is continuous across a boundary, flagged or not.
            for (int32_t s = 0; s < points - 1; ++s) {
                pushRow(e, s);
                pushRow(e, s + 1);
            }
        }
        if (points >= 2) {
            flags.assign(size_t(entries) * size_t(points - 1), 0);
            for (int32_t e = 0; e < entries; ++e) {
                // The same boundaries are flagged for every entry, so an entry switch does not
                // change which crossings need a crossfade.
                for (int32_t j : flagged) flags[size_t(e) * size_t(points - 1) + size_t(j)] = 1;
            }
        }
        // The descriptor holds raw pointers into the two vectors, so it is filled once they have
        // reached their final size. The table has to outlive any stage configured from it, and a
        // copied table would still point at the original's data.
        descriptor = {rows.data(), entries, points, sections, warped, flags.empty() ? nullptr : flags.data()};
    }
};

// Position loaded into a set of a ramp table: b0 - 0.5.
double loadedPosition(const KernelSet& set) { return set.sections[0].b0 - 0.5; }

// Six synthetic stages; the band stages have five points (four segments), unwarped,
// with boundaries flagged as given.
struct SyntheticBank {
    // Each table has three entries, so tests that set targetEntry directly must stay within 0 to
    // 2. The high-pass and low-pass stages have one point and hence no control axis.
    SyntheticTable hp{3, 1, 2, false};
    SyntheticTable lp{3, 1, 1, false};
    SyntheticTable hf{3, 5, 2, false};
    SyntheticTable hm{3, 5, 2, false, {1}};
    SyntheticTable lm{3, 5, 2, false, {3}};
    SyntheticTable lf{3, 5, 3, false};
    // Declared after the tables, so it is destroyed before the data its stages point to.
    std::unique_ptr<KernelBank> bank = std::make_unique<KernelBank>();

    explicit SyntheticBank(double rate = 44100.0) {
        const StageDescriptor all[StageCount] = {hp.descriptor, lp.descriptor, hf.descriptor,
                                                 hm.descriptor, lm.descriptor, lf.descriptor};
        // The 16 is the update interval in frames: a stage moves its control and considers a
        // switch once every 16 frames, starting with the first frame after configuration.
        bank->configureWith(all, 16, rate);
    }
    KernelStage& stage(StageIndex i) { return bank->stages[i]; }
};

// A deterministic test signal.
float signal(int32_t n, int32_t channel) {
    // Depends on nothing but the frame number and channel, so any stretch can be generated again.
    // The channels differ in phase and in the second frequency, which would expose state shared
    // between them.
    return static_cast<float>(0.5 * std::sin(0.05 * n + channel) + 0.25 * std::sin(0.31 * n * (channel + 1)));
}

// Makes exactly one processFrames call, so the whole block shares one pre-roll budget. The clock
// carries the signal on from call to call without a jump; the processed output is discarded, since
// callers look at the bank's state.
void run(KernelBank& bank, int32_t frames, int32_t& clock) {
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) {
        left[size_t(i)] = signal(clock + i, 0);
        right[size_t(i)] = signal(clock + i, 1);
    }
    float* channels[2] = {left.data(), right.data()};
    bank.processFrames(channels, 2, frames);
    clock += frames;
}

// --- Control axis -----------------------------------------------------------------------------

struct AxisCase {
    int32_t points;
    bool warped;
    double control;
    int32_t segment;
    double weight;
};

// Position is control times segment count, after the arccosine mapping when warped: 0.6 on five
// points gives 2.4, hence segment 2 and weight 0.4. The top end stays in the last segment with
// weight 1 rather than opening a segment past the table. Out-of-range controls clamp to the ends
// and NaN lands at 0.
TEST(KernelAxis, SegmentAndWeightOfAControlValue) {
    const AxisCase cases[] = {
        {65, true, 0.5, 32, 0.0},   {65, true, 1.0, 63, 1.0},    {65, true, 0.0, 0, 0.0},
        {129, false, 0.25, 32, 0.0}, {129, false, 1.0, 127, 1.0}, {129, false, 0.0, 0, 0.0},
        {129, false, -0.3, 0, 0.0},  {129, false, 1.7, 127, 1.0}, {5, false, 0.6, 2, 0.4},
        {65, true, std::numeric_limits<double>::quiet_NaN(), 0, 0.0},
    };
    for (const AxisCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.points << " points, warped " << c.warped << ", control " << c.control);
        SyntheticTable table(1, c.points, 1, c.warped);
        KernelStage stage;
        stage.configureStage(table.descriptor, 16, 44100.0);
        EXPECT_EQ(stage.segmentOf(c.control), c.segment);
        KernelSet set;
        set.loadKernel(stage, c.segment, c.control);
        EXPECT_EQ(set.segment, c.segment);
        // Neighbouring rows differ by exactly 1 in b0, so what remains after subtracting the
        // segment is the interpolation weight.
        EXPECT_NEAR(loadedPosition(set) - c.segment, c.weight, 1e-12);
        EXPECT_EQ(set.activeSections, 1);
    }
}

TEST(KernelAxis, WarpedAxisIsDenseAtTheEnds) {
    SyntheticTable table(1, 65, 1, true);
    KernelStage stage;
    stage.configureStage(table.descriptor, 16, 44100.0);
    // acos(1 - 2x) / pi: a small gain position reaches far along the axis.
    EXPECT_EQ(stage.segmentOf(0.01), static_cast<int32_t>(std::acos(0.98) / M_PI * 64));
    EXPECT_GT(stage.segmentOf(0.01), 3);
    EXPECT_LT(stage.segmentOf(0.99), 61);
    // Just either side of the midpoint the segment must change from 31 to 32, so the mapping may
    // not round towards the nearest point.
    EXPECT_EQ(stage.segmentOf(0.5 + 1e-12), 32);
    EXPECT_EQ(stage.segmentOf(0.5 - 1e-12), 31);
}

TEST(KernelAxis, ASetOutsideItsSegmentStaysAtTheNearestEnd) {
    SyntheticTable table(1, 5, 1, false);
    KernelStage stage;
    stage.configureStage(table.descriptor, 16, 44100.0);
    KernelSet set;
    // A control of 0.9 is position 3.6, past the end of segment 1, so the weight clamps to 1 and
    // the set loads point 2. Extrapolating would give coefficients outside the table. A stage that
    // has to wait at a flagged boundary relies on this clamp.
    set.loadKernel(stage, 1, 0.9);
    EXPECT_EQ(loadedPosition(set), 2.0);
    set.loadKernel(stage, 1, 0.0);
    EXPECT_EQ(loadedPosition(set), 1.0);
}

TEST(KernelAxis, FixedRowStagesCopyTheEntryRow) {
    SyntheticTable table(3, 1, 2, false);
    KernelStage stage;
    // Set before configureStage, which loads the running set straight from the target entry, so no
    // crossfade is needed to reach entry 2.
    stage.targetEntry = 2;
    stage.configureStage(table.descriptor, 16, 44100.0);
    // Skips two entries of two sections each, 20 doubles. The checks then read indices 5 to 9, the
    // second section, which also proves the stride between sections.
    const double* row = table.rows.data() + 2 * 2 * coefs;
    const BiquadSection& s = stage.current.sections[1];
    EXPECT_EQ(stage.current.entry, 2);
    EXPECT_EQ(stage.current.activeSections, 2);
    EXPECT_EQ(s.b0, row[5]);
    EXPECT_EQ(s.b1, row[6]);
    EXPECT_EQ(s.b2, row[7]);
    EXPECT_EQ(s.a1, row[8]);
    EXPECT_EQ(s.a2, row[9]);
    EXPECT_EQ(stage.segmentOf(0.7), 0);
}

// --- Rates and targets ---------------------------------------------------------------------

struct RateCase {
    double rate;
    bool accepted;
    const double* hpTable;
    int32_t switchFade;
    int32_t boundaryFade;
    int32_t mixRamp;
};

// A rate is accepted when it lies strictly less than 0.5 Hz from a table rate. Rounding to the
// nearest integer would not do: 95999.5 would round up to 96000, yet it must be refused. Entry
// fades and the mix ramp last 20 ms and boundary fades 10 ms, so 44100 gives 882 and 441 frames.
// At 47999.6 the length must still be 960, where truncating 959.992 would give 959.
TEST(KernelBankRate, OnlyTheFourTableRatesAreAccepted) {
    const RateCase cases[] = {
        {44100.0, true, hpTable44k, 882, 441, 882},     {44100.4, true, hpTable44k, 882, 441, 882},
        {47999.6, true, hpTable48k, 960, 480, 960},     {48000.0, true, hpTable48k, 960, 480, 960},
        {88199.6, true, hpTable88k, 1764, 882, 1764},   {88200.0, true, hpTable88k, 1764, 882, 1764},
        {96000.0, true, hpTable96k, 1920, 960, 1920},   {96000.4, true, hpTable96k, 1920, 960, 1920},
        {44100.5, false, nullptr, 0, 0, 0},             {88200.5, false, nullptr, 0, 0, 0},
        {95999.5, false, nullptr, 0, 0, 0},             {192000.0, false, nullptr, 0, 0, 0},
        {32000.0, false, nullptr, 0, 0, 0},             {0.0, false, nullptr, 0, 0, 0},
        {std::numeric_limits<double>::quiet_NaN(), false, nullptr, 0, 0, 0},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.rate);
        // A new bank per case, so a refused rate can be compared with the construction defaults
        // instead of the previous case's set-up.
        auto bank = std::make_unique<KernelBank>();
        ASSERT_EQ(bank->configureForRate(16, c.rate), c.accepted);
        if (!c.accepted) {
            // Untouched: still the construction defaults.
            EXPECT_EQ(bank->stages[StageHp].table, nullptr);
            EXPECT_EQ(bank->stages[StageHm].pointCount, 1);
            EXPECT_EQ(bank->mixRampLength, 882);
            continue;
        }
        EXPECT_EQ(bank->stages[StageHp].table, c.hpTable);
        EXPECT_EQ(bank->mixRampLength, c.mixRamp);
        for (const KernelStage& stage : bank->stages) {
            EXPECT_EQ(stage.switchFade, c.switchFade);
            EXPECT_EQ(stage.boundaryFade, c.boundaryFade);
            EXPECT_EQ(stage.fadeLength, c.switchFade);
            EXPECT_EQ(stage.prerollLength, 2048);  // frames at every rate: the history holds 4096
            EXPECT_EQ(stage.current.activeSections, stage.sectionCount);
            EXPECT_EQ(stage.current.entry, stage.targetEntry);
        }
    }
}

// The factor is exp(-16 / (0.02 * rate)), one step per 16-frame update. At 44100 that is exp(-16 /
// 882) = 0.982023. Changing the update interval without changing the factor would alter the glide
// time.
TEST(KernelBankRate, SmoothingIsTwentyMillisecondsPerUpdate) {
    const struct {
        double rate, smoothing;
    } cases[] = {{44100.0, 0.982023}, {48000.0, 0.983471}, {88200.0, 0.990971}, {96000.0, 0.991701}};
    for (const auto& c : cases) EXPECT_NEAR(SyntheticBank(c.rate).stage(StageHm).smoothing, c.smoothing, 1e-6) << c.rate;
}

// Settings applied before any rate is known are kept, and configuration then starts directly on
// them: no entry crossfade, no glide and no mix ramp, so the bank is settled at once.
TEST(KernelBankRate, ReconfigurationStartsFromTheStoredSettings) {
    auto bank = std::make_unique<KernelBank>();
    EqSettings e;
    e.hmEntry = 6;
    e.hmGain = 0.2;
    e.eqIn = false;
    bank->applySettings(e);
    ASSERT_TRUE(bank->configureForRate(16, 48000.0));
    EXPECT_EQ(bank->stages[StageHm].current.entry, 6);
    EXPECT_EQ(bank->stages[StageHm].control, 0.2);
    EXPECT_EQ(bank->mix, 0.0);
    EXPECT_TRUE(bank->isSettled());
}

struct SettingsCase {
    const char* what;
    EqSettings settings;
    StageIndex stage;
    int32_t entry;
    double target;
};

// Takes a plain function pointer, which lambdas without captures convert to, so each case states
// just its difference from the default settings.
EqSettings with(void (*edit)(EqSettings&)) {
    EqSettings e;
    edit(e);
    return e;
}

// Entries clamp to the last one in each real table, so 9 becomes 5 for the high-pass and 27
// becomes 20 for StageHm. Gains clamp to 0..1 and NaN becomes 0 rather than the default 0.5.
// Stages with one row per entry have no gain and keep a target of 0.
TEST(KernelBankTargets, EntriesWithinTheTables) {
    const SettingsCase cases[] = {
        {"hp entry -1", with([](EqSettings& e) { e.hpEntry = -1; }), StageHp, 0, 0.0},
        {"hp entry 9", with([](EqSettings& e) { e.hpEntry = 9; }), StageHp, 5, 0.0},
        {"lp default (off)", EqSettings{}, StageLp, 5, 0.0},
        {"lp entry 1", with([](EqSettings& e) { e.lpEntry = 1; }), StageLp, 1, 0.0},
        {"hf entry 1", with([](EqSettings& e) { e.hfEntry = 1; }), StageHf, 1, 0.5},
        {"hf entry 9", with([](EqSettings& e) { e.hfEntry = 9; }), StageHf, 9, 0.5},
        {"hf gain -0.3", with([](EqSettings& e) { e.hfGain = -0.3; }), StageHf, 0, 0.0},
        {"hf gain 1.4", with([](EqSettings& e) { e.hfGain = 1.4; }), StageHf, 0, 1.0},
        {"hm entry 27", with([](EqSettings& e) { e.hmEntry = 27; }), StageHm, 20, 0.5},
        {"hm entry 1", with([](EqSettings& e) { e.hmEntry = 1; e.hmGain = 0.75; }), StageHm, 1, 0.75},
        {"lm entry 20", with([](EqSettings& e) { e.lmEntry = 20; }), StageLm, 20, 0.5},
        {"lm entry -4", with([](EqSettings& e) { e.lmEntry = -4; }), StageLm, 0, 0.5},
        {"lf entry 6", with([](EqSettings& e) { e.lfEntry = 6; }), StageLf, 6, 0.5},
        {"lf entry 15", with([](EqSettings& e) { e.lfEntry = 15; }), StageLf, 10, 0.5},
        {"lf gain NaN", with([](EqSettings& e) { e.lfGain = std::numeric_limits<double>::quiet_NaN(); }), StageLf, 0, 0.0},
    };
    auto bank = std::make_unique<KernelBank>();
    ASSERT_TRUE(bank->configureForRate(16, 44100.0));
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.what);
        bank->applySettings(c.settings);
        EXPECT_EQ(bank->stages[c.stage].targetEntry, c.entry);
        EXPECT_EQ(bank->stages[c.stage].target, c.target);
        // Only targets: the running set waits for processing or a snap.
        bank->snapToTargets();
        EXPECT_EQ(bank->stages[c.stage].current.entry, c.entry);
        EXPECT_EQ(bank->stages[c.stage].control, c.target);
    }
}

// --- Pre-roll and crossfade --------------------------------------------------------------------

TEST(KernelStageSwitch, PrerollWarmsTheNewSetOverTheFramesBeforeThisOne) {
    SyntheticTable table(2, 1, 2, false);
    KernelStage stage;
    stage.configureStage(table.descriptor, 16, 44100.0);
    int32_t budget = 1;
    // More than the history length, so the ring has wrapped; ends just before an update.
    const int32_t before = 16 * 313;
    std::vector<double> input;
    // One frame more than is played before the switch: the last one is the frame on which the
    // switch happens.
    for (int32_t n = 0; n <= before; ++n) input.push_back(signal(n, 0));
    for (int32_t n = 0; n < before; ++n) {
        // The second channel is the negated first, so state written to the wrong channel would
        // show up as a sign error.
        double frame[2] = {input[size_t(n)], -input[size_t(n)]};
        stage.tickFrame(frame, 2, budget);
    }
    // 5008 is a multiple of 16, so the next frame is an update, the point at which a stage looks
    // at its target entry.
    ASSERT_EQ(stage.updateCounter, 0);

    stage.targetEntry = 1;
    double frame[2] = {input[size_t(before)], -input[size_t(before)]};
    stage.tickFrame(frame, 2, budget);
    ASSERT_TRUE(stage.fading);
    EXPECT_EQ(budget, 0);
    EXPECT_EQ(stage.previous.entry, 0);
    EXPECT_EQ(stage.current.entry, 1);

    // The same entry running from silence over the 2048 frames before, then this frame.
    KernelStage reference;
    reference.targetEntry = 1;
    reference.configureStage(table.descriptor, 16, 44100.0);
    // Zero is enough: the reference is configured on entry 1 and so has no switch to pay for.
    int32_t unused = 0;
    // The pre-roll covers frames 2960 to 5007, which straddle frame 4096 where the history wraps,
    // so a wrong read order would change the state. The comparison is exact because both paths
    // must do the same arithmetic on the same frames.
    for (int32_t n = before - 2048; n <= before; ++n) {
        double f[2] = {input[size_t(n)], -input[size_t(n)]};
        reference.tickFrame(f, 2, unused);
    }
    for (int32_t k = 0; k < 2; ++k) {
        for (int32_t c = 0; c < 2; ++c) {
            EXPECT_EQ(stage.current.sections[k].s1[c], reference.current.sections[k].s1[c]);
            EXPECT_EQ(stage.current.sections[k].s2[c], reference.current.sections[k].s2[c]);
        }
    }
}

struct FadeCase {
    double rate;
    bool boundary;
    int32_t length;
};

TEST(KernelStageSwitch, CrossfadesSpanTheirLength) {
    const FadeCase cases[] = {{44100.0, false, 882}, {48000.0, false, 960}, {96000.0, false, 1920},
                              {44100.0, true, 441},  {48000.0, true, 480},  {96000.0, true, 960}};
    for (const FadeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << (c.boundary ? " boundary" : " entry"));
        SyntheticBank b(c.rate);
        KernelStage& hm = b.stage(StageHm);  // flag at boundary 1
        if (c.boundary) {
            // From the start of segment 1 downward: crosses boundary 1 at the first update.
            hm.target = 0.25;
            hm.settle();
            hm.target = 0.0;
        } else {
            hm.targetEntry = 2;
        }
        int32_t budget = 1;
        int32_t frames = 0;
        double frame[2] = {0.1, 0.2};
        hm.tickFrame(frame, 2, budget);
        ASSERT_TRUE(hm.fading);
        EXPECT_EQ(hm.fadeLength, c.length);
        // The first frame of a fade is all previous set.
        EXPECT_EQ(hm.fadeProgress, 1);
        // The count starts at 1 for the frame already played, so it ends equal to the fade length.
        // The cap of 5000 lies above the longest fade, 1920, and stops a fade that does not finish
        // from hanging the test.
        for (frames = 1; hm.fading && frames < 5000; ++frames) hm.tickFrame(frame, 2, budget);
        EXPECT_EQ(frames, c.length);
    }
}

TEST(KernelStageSwitch, FadeWeightsRunFromPreviousToCurrent) {
    SyntheticTable table(2, 1, 1, false);
    KernelStage stage;
    stage.configureStage(table.descriptor, 16, 44100.0);
    // Overwritten after configureStage, which derives it from the rate. The fade takes its length
    // from here when it starts.
    stage.switchFade = 4;
    stage.targetEntry = 1;
    int32_t budget = 1;
    double frame[1] = {0.5};
    stage.tickFrame(frame, 1, budget);
    ASSERT_TRUE(stage.fading);
    // Twins running one set each, fed the same frames, predict the blend.
    auto twin = [&](const KernelSet& set) {
        KernelStage t = stage;
        t.fading = false;
        t.current = set;
        return t;
    };
    for (int32_t i = 1; i <= 4; ++i) {
        // Copied again each round, before the stage advances, so both twins start from the filter
        // state the stage is about to use.
        KernelStage oldSet = twin(stage.previous), newSet = twin(stage.current);
        double x[1] = {0.5}, p[1] = {0.5}, q[1] = {0.5};
        stage.tickFrame(x, 1, budget);
        oldSet.tickFrame(p, 1, budget);
        newSet.tickFrame(q, 1, budget);
        const double w = i / 4.0;
        // The first frame, already played, had weight 0. Rounds 1 to 3 use 0.25, 0.5 and 0.75, and
        // round 4 is the new set alone, since the fade ended after its fourth frame.
        const double expected = i < 4 ? (1.0 - w) * p[0] + w * q[0] : q[0];
        EXPECT_EQ(x[0], expected) << "frame " << i;
        // If both sets gave the same output, any weight would pass the check above.
        EXPECT_NE(p[0], q[0]);
    }
    EXPECT_FALSE(stage.fading);
}

// --- Budget across stages --------------------------------------------------------------------

TEST(KernelBankBudget, OnePrerollPerCallInStageOrder) {
    SyntheticBank b;
    for (KernelStage& stage : b.bank->stages) stage.targetEntry = 1;
    int32_t clock = 0;
    std::vector<int32_t> order;
    // Calls of 16 frames each meet exactly one update frame per stage.
    for (int32_t call = 0; call < 8; ++call) {
        std::vector<bool> switchedBefore;
        // Taken before the call, so a stage is recorded in the call in which its entry changed.
        for (KernelStage& stage : b.bank->stages) switchedBefore.push_back(stage.current.entry == 1);
        run(*b.bank, 16, clock);
        int32_t switched = 0;
        for (int32_t i = 0; i < StageCount; ++i) {
            if (!switchedBefore[size_t(i)] && b.bank->stages[i].current.entry == 1) {
                order.push_back(i);
                ++switched;
            }
        }
        EXPECT_LE(switched, 1) << "call " << call;
    }
    EXPECT_EQ(order, (std::vector<int32_t>{StageHp, StageLp, StageHf, StageHm, StageLm, StageLf}));
}

TEST(KernelBankBudget, AWaitingStageKeepsFollowingItsControl) {
    SyntheticBank b;
    b.stage(StageHp).targetEntry = 1;
    b.stage(StageHf).targetEntry = 2;
    b.stage(StageHf).target = 0.9;
    int32_t clock = 0;
    // One frame is one update. The high-pass comes first and spends the budget, so StageHf keeps
    // entry 0, yet its control still moves from 0.5 to about 0.507, position 2.03. Reblending
    // within an entry costs no budget.
    run(*b.bank, 1, clock);
    const KernelStage& hf = b.stage(StageHf);
    EXPECT_TRUE(b.stage(StageHp).fading);
    EXPECT_EQ(hf.current.entry, 0);
    EXPECT_FALSE(hf.fading);
    EXPECT_GT(hf.control, 0.5);
    EXPECT_NEAR(loadedPosition(hf.current), hf.control * 4, 1e-12);
    // These 16 frames contain one update, on their last frame, and the new call brings a new
    // budget.
    run(*b.bank, 16, clock);
    EXPECT_EQ(hf.current.entry, 2);
    EXPECT_TRUE(hf.fading);
}

// --- Flagged boundaries -------------------------------------------------------------------------

TEST(KernelStageBoundary, CrossingWithoutBudgetIsDeferred) {
    SyntheticBank b;
    KernelStage& hm = b.stage(StageHm);  // flag at boundary 1
    hm.target = 0.25;  // start of segment 1
    hm.settle();
    hm.target = 0.0;
    int32_t none = 0;
    double frame[2] = {0.3, -0.3};
    // One update takes the control from 0.25 to about 0.2455, position 0.98, which belongs to
    // segment 0. With no budget to warm a second set the stage stays in segment 1, while the
    // control itself goes on gliding.
    hm.tickFrame(frame, 2, none);
    EXPECT_TRUE(hm.deferred);
    EXPECT_FALSE(hm.fading);
    EXPECT_EQ(hm.current.segment, 1);
    EXPECT_EQ(loadedPosition(hm.current), 1.0);  // held at the segment's near end
    EXPECT_LT(hm.control, 0.25);
    // A pending crossing counts as unsettled, so a caller waiting for the bank to settle does not
    // stop too early.
    EXPECT_FALSE(hm.isSettled());

    // Later updates without budget stay deferred; the first with budget crosses.
    for (int32_t i = 0; i < 16 * 3; ++i) hm.tickFrame(frame, 2, none);
    EXPECT_TRUE(hm.deferred);
    EXPECT_EQ(hm.current.segment, 1);
    int32_t budget = 1;
    for (int32_t i = 0; i < 16; ++i) hm.tickFrame(frame, 2, budget);
    EXPECT_FALSE(hm.deferred);
    EXPECT_TRUE(hm.fading);
    EXPECT_EQ(hm.fadeLength, 441);
    EXPECT_EQ(budget, 0);
    EXPECT_EQ(hm.current.segment, 0);
    EXPECT_EQ(hm.previous.segment, 1);
}

TEST(KernelStageBoundary, UnflaggedBoundariesReblendWithoutAFade) {
    SyntheticBank b;
    KernelStage& hf = b.stage(StageHf);  // no flags
    hf.target = 1.0;
    int32_t budget = 1;
    double frame[2] = {0.3, -0.3};
    // 1200 updates are enough: closing a gap of 0.5 to below 1e-9 at a factor of 0.982 takes about
    // 1105. The control then lands exactly on the target, which the equality below needs.
    for (int32_t i = 0; i < 16 * 1200; ++i) {
        hf.tickFrame(frame, 2, budget);
        ASSERT_FALSE(hf.fading);
        // The counter reads 1 just after an update frame, when the coefficients have been reloaded
        // from the current control.
        if (hf.updateCounter == 1) {
            ASSERT_NEAR(loadedPosition(hf.current), hf.axisPosition(hf.control), 1e-12);
        }
    }
    // The control passed from segment 2 to 3 without spending the pre-roll, so unflagged
    // boundaries do not compete with other stages for it.
    EXPECT_EQ(budget, 1);
    EXPECT_EQ(hf.control, 1.0);
    EXPECT_TRUE(hf.isSettled());
}

// During a crossfade both sets follow the control, but neither may jump a flagged boundary, as no
// third set exists to fade to. From 0.5 the control falls below 0.25 on its 39th update, around
// frame 609, well inside the 882-frame entry fade, so the test does reach this case.
TEST(KernelStageBoundary, TrackingNeverCrossesAFlaggedBoundary) {
    SyntheticBank b;
    KernelStage& hm = b.stage(StageHm);  // flag at boundary 1
    hm.target = 0.5;
    hm.settle();
    // An entry switch while the control glides down through boundary 1.
    hm.targetEntry = 1;
    hm.target = 0.0;
    int32_t budget = 1;
    double frame[2] = {0.3, -0.3};
    hm.tickFrame(frame, 2, budget);
    ASSERT_TRUE(hm.fading);
    // The first update already moves the control to about 0.491, position 1.96. Boundary 2 is
    // unflagged, so both sets may go from segment 2 to 1 freely.
    ASSERT_EQ(hm.current.segment, 1);
    bool crossedDuringFade = false;
    while (hm.fading) {
        hm.tickFrame(frame, 2, budget);
        if (hm.segmentOf(hm.control) == 0 && hm.fading) {
            crossedDuringFade = true;
            EXPECT_EQ(hm.current.segment, 1);
            EXPECT_EQ(hm.previous.segment, 1);
            EXPECT_EQ(loadedPosition(hm.current), 1.0);
            EXPECT_EQ(loadedPosition(hm.previous), 1.0);
        }
    }
    ASSERT_TRUE(crossedDuringFade);
    // After the fade, the next update takes the boundary with its own crossfade.
    budget = 1;
    while (hm.updateCounter != 0) hm.tickFrame(frame, 2, budget);
    hm.tickFrame(frame, 2, budget);
    EXPECT_TRUE(hm.fading);
    EXPECT_EQ(hm.fadeLength, 441);
    EXPECT_EQ(hm.current.segment, 0);
}

TEST(KernelStageBoundary, EntryChangeWaitsWhileAFadeRuns) {
    SyntheticBank b;
    KernelStage& lf = b.stage(StageLf);
    lf.targetEntry = 1;
    int32_t budget = 1;
    double frame[2] = {0.3, -0.3};
    lf.tickFrame(frame, 2, budget);
    ASSERT_TRUE(lf.fading);
    lf.targetEntry = 2;
    int32_t frames = 1;
    // The budget is refilled first, so what holds entry 2 back is the running fade and not a
    // missing pre-roll. The total of 882 frames shows that the new target neither restarts nor
    // shortens the fade.
    for (budget = 1; lf.fading; ++frames) lf.tickFrame(frame, 2, budget);
    EXPECT_EQ(frames, 882);
    EXPECT_EQ(lf.current.entry, 1);
    while (lf.updateCounter != 0) lf.tickFrame(frame, 2, budget);
    lf.tickFrame(frame, 2, budget);
    EXPECT_EQ(lf.current.entry, 2);
    EXPECT_EQ(lf.previous.entry, 1);
    EXPECT_TRUE(lf.fading);
}

// --- Mix, input sanitising, settling ------------------------------------------------------------

// The ramp adds 1 / length per frame and stops exactly at its end. Rounding in the sum can
// leave a residue below 1e-12 after `length` frames, taken by one more frame.
TEST(KernelBankMix, EqInRampsOverItsLength) {
    const struct {
        double rate;
        int32_t length;
    } cases[] = {{44100.0, 882}, {48000.0, 960}, {88200.0, 1764}, {96000.0, 1920}};
    for (const auto& [rate, length] : cases) {
        SCOPED_TRACE(rate);
        SyntheticBank b(rate);
        int32_t clock = 0;
        // Off comes first because the bank starts with the EQ in; starting with on would leave no
        // ramp to measure. The second round then ramps back up from exactly 0.
        for (bool eqIn : {false, true}) {
            SCOPED_TRACE(eqIn ? "on" : "off");
            const double target = eqIn ? 1.0 : 0.0;
            EqSettings e;
            e.eqIn = eqIn;
            b.bank->applySettings(e);
            run(*b.bank, length - 1, clock);
            // After length - 1 steps one step is left, for example 1 / 882 at 44100.
            EXPECT_NEAR(std::fabs(b.bank->mix - target), 1.0 / length, 1e-12);
            EXPECT_FALSE(b.bank->isSettled());
            run(*b.bank, 1, clock);
            EXPECT_NEAR(b.bank->mix, target, 1e-12);
            run(*b.bank, 1, clock);
            EXPECT_EQ(b.bank->mix, target);
            EXPECT_TRUE(b.bank->isSettled());
        }
    }
}

TEST(KernelBankMix, DryMixPassesTheInputExactlyWhileStagesRun) {
    SyntheticBank b;
    EqSettings e;
    e.eqIn = false;
    e.hmEntry = 1;
    b.bank->applySettings(e);
    b.bank->snapToTargets();
    // Set after the snap, so the mix is already at 0 while this stage still has a glide to run.
    // The output must match bit for bit, yet control and history have to advance, so the filters
    // are not stale when the EQ is switched in.
    b.stage(StageHm).target = 0.9;
    std::vector<float> left, right;
    for (int32_t i = 0; i < 64; ++i) {
        left.push_back(signal(i, 0));
        right.push_back(signal(i, 1));
    }
    const std::vector<float> inLeft = left, inRight = right;
    float* channels[2] = {left.data(), right.data()};
    b.bank->processFrames(channels, 2, 64);
    EXPECT_EQ(left, inLeft);
    EXPECT_EQ(right, inRight);
    EXPECT_GT(b.stage(StageHm).control, 0.5);
    EXPECT_EQ(b.stage(StageHm).historyPosition, 64);
}

TEST(KernelBankInput, DefensiveCallsDoNothing) {
    SyntheticBank b;
    float left[4] = {1, 2, 3, 4};
    // With a count of 2 the null second pointer makes the whole call a no-op, the valid first
    // channel included. With a count of 1 the second pointer is not considered.
    float* channels[2] = {left, nullptr};
    b.bank->processFrames(channels, 2, 4);
    b.bank->processFrames(nullptr, 2, 4);
    b.bank->processFrames(channels, 1, 0);
    b.bank->processFrames(channels, 0, 4);
    EXPECT_EQ(left[3], 4.0f);
    EXPECT_EQ(b.stage(StageHp).historyPosition, 0);
    // One channel is fine.
    b.bank->processFrames(channels, 1, 4);
    EXPECT_EQ(b.stage(StageHp).historyPosition, 4);
    EXPECT_EQ(b.stage(StageHp).channelCount, 1);
}

TEST(KernelBankInput, WritesOnlyTheFramesItIsGiven) {
    constexpr float canary = -1234.5f;
    constexpr size_t guard = 8;
    // Covers a single frame, exactly one update interval, one frame more, two intervals, and a
    // block longer than the 882-frame fade.
    for (int32_t frames : {1, 16, 17, 32, 1000}) {
        SCOPED_TRACE(frames);
        SyntheticBank b;
        EqSettings e;
        e.hpEntry = 1;  // an entry switch, so the first call pre-rolls
        b.bank->applySettings(e);
        std::vector<float> left(size_t(frames) + 2 * guard, canary), right(left);
        for (size_t i = guard; i < guard + size_t(frames); ++i) left[i] = right[i] = 0.25f;
        float* channels[2] = {left.data() + guard, right.data() + guard};
        b.bank->processFrames(channels, 2, frames);
        for (size_t i = 0; i < guard; ++i) {
            EXPECT_EQ(left[i], canary);
            EXPECT_EQ(right[i], canary);
            EXPECT_EQ(left[left.size() - 1 - i], canary);
            EXPECT_EQ(right[right.size() - 1 - i], canary);
        }
        // A changed last frame shows that processing reaches the end of the block, which the guard
        // values alone would not reveal.
        EXPECT_NE(left[guard + size_t(frames) - 1], 0.25f);
    }
}

TEST(KernelBankSettle, SettledOnlyOnceEveryTargetIsReached) {
    SyntheticBank b;
    EXPECT_TRUE(b.bank->isSettled());
    EqSettings e;
    e.hmEntry = 2;
    e.hmGain = 0.8;
    b.bank->applySettings(e);
    EXPECT_FALSE(b.bank->isSettled());
    int32_t clock = 0;
    int32_t frames = 0;
    // The gap of 0.3 needs about 1076 updates, roughly 17200 frames, to close. The cap of 44100
    // leaves room for that and still ends the loop if the bank does not settle.
    while (!b.bank->isSettled() && frames < 44100) {
        run(*b.bank, 32, clock);
        frames += 32;
    }
    EXPECT_TRUE(b.bank->isSettled());
    // The crossfade alone is 882 frames; the glide to 1e-9 takes much longer.
    EXPECT_GT(frames, 882 + 16 * 500);
    EXPECT_EQ(b.stage(StageHm).current.entry, 2);
    EXPECT_EQ(b.stage(StageHm).control, 0.8);
}

TEST(KernelBankSettle, FixedRowStagesKeepTheirControlAtZero) {
    SyntheticBank b;
    EqSettings e;
    e.hpEntry = 2;
    e.lpEntry = 1;
    b.bank->applySettings(e);
    int32_t clock = 0;
    // 3200 frames in separate calls: the two switches take their budgets from different calls, and
    // both 882-frame fades have time to finish.
    for (int32_t i = 0; i < 100; ++i) run(*b.bank, 32, clock);
    for (StageIndex i : {StageHp, StageLp}) {
        EXPECT_EQ(b.stage(i).control, 0.0);
        EXPECT_EQ(b.stage(i).current.segment, 0);
    }
    EXPECT_EQ(b.stage(StageHp).current.entry, 2);
    EXPECT_EQ(b.stage(StageLp).current.entry, 1);
}

}  // namespace
