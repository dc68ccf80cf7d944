// The stored kernel tables of all four rates as built into the library: layout,
// addressing, the rules the stages rely on (continuity, flags, polarity, exact inversion,
// stability), the HP and LP rows against their published decimals at 44.1 and 48 kHz and
// the structure of the fitted HP and LP rows at 88.2 and 96 kHz.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernels/bank.h"
#include "kernels/tables.h"

namespace {

using namespace kerneltables;

// Walks the compiled-in coefficient tables through two lists, one of band tables and one of fixed
// tables, so that most rules are stated once and run per table. bandRow and flagAt turn entry,
// segment and end into an index, and the tests compare what they find there bit for bit or with
// exact equality instead of a tolerance. Three tests go further and run the same rows through
// KernelStage or KernelSet, which ties the layout assumed here to the one the stage reads. A row
// is a run of sections, each holding b0, b1, b2, a1, a2 in that order.
struct BandTable {
    const char* name;
    const double* rows;
    const uint8_t* flags;
    Shape shape;
};

// Each row pairs a table with the flags and shape of the same band and rate. A mismatched pair
// would make bandRow and flagAt index with the wrong strides, and possibly outside the array.
const BandTable bandTables[] = {
    {"hfTable44k", hfTable44k, hfBounds44k, hfShape},  {"hfTable48k", hfTable48k, hfBounds48k, hfShape},
    {"hmTable44k", hmTable44k, hmBounds44k, hmShape}, {"hmTable48k", hmTable48k, hmBounds48k, hmShape},
    {"lmTable44k", lmTable44k, lmBounds44k, lmShape}, {"lmTable48k", lmTable48k, lmBounds48k, lmShape},
    {"lfTable44k", lfTable44k, lfBounds44k, lfShape}, {"lfTable48k", lfTable48k, lfBounds48k, lfShape},
    {"hfTable88k", hfTable88k, hfBounds88k, hfShape},  {"hfTable96k", hfTable96k, hfBounds96k, hfShape},
    {"hmTable88k", hmTable88k, hmBounds88k, hmShape}, {"hmTable96k", hmTable96k, hmBounds96k, hmShape},
    {"lmTable88k", lmTable88k, lmBounds88k, lmShape}, {"lmTable96k", lmTable96k, lmBounds96k, lmShape},
    {"lfTable88k", lfTable88k, lfBounds88k, lfShape}, {"lfTable96k", lfTable96k, lfBounds96k, lfShape},
};

// The choice rests on the name string alone, so an hf table listed under a name without that
// prefix would silently drop out of the two tests that filter with this.
bool isHf(const BandTable& t) { return std::strncmp(t.name, "hf", 2) == 0; }

// Fixed tables have no gain axis and no flags: an entry is a single row, starting at entry *
// rowLength(shape).
struct FixedTable {
    const char* name;
    const double* rows;
    Shape shape;
};

// The order matters: the test of the fitted rows picks indices 4 to 7, which are the 88.2 and 96
// kHz tables. Insert new tables after them, or adjust those indices.
const FixedTable fixedTables[] = {
    {"hpTable44k", hpTable44k, hpShape}, {"hpTable48k", hpTable48k, hpShape}, {"lpTable44k", lpTable44k, lpShape},
    {"lpTable48k", lpTable48k, lpShape}, {"hpTable88k", hpTable88k, hpShape}, {"hpTable96k", hpTable96k, hpShape},
    {"lpTable88k", lpTable88k, lpShape}, {"lpTable96k", lpTable96k, lpShape},
};

// Row `end` (0 lower, 1 upper) of a segment of an entry.
const double* bandRow(const BandTable& t, int32_t entry, int32_t segment, int32_t end) {
    // A curve of `points` gain points has points - 1 segments, and each segment stores two full
    // rows, lower then upper. For hm, with 64 segments per entry and 20 doubles per row, the upper
    // end of segment 10 of entry 3 is row 2 * (3 * 64 + 10) + 1 = 405, starting at double 8100.
    const size_t row = 2 * (size_t(entry) * size_t(t.shape.points - 1) + size_t(segment)) + size_t(end);
    return t.rows + row * size_t(rowLength(t.shape));
}

// Boundary j is the point where segment j - 1 ends and segment j begins. There is one flag per
// segment, so boundary 0 has a flag although nothing precedes it, and the last point of the curve
// has none.
uint8_t flagAt(const BandTable& t, int32_t entry, int32_t boundary) {
    return t.flags[size_t(entry) * size_t(t.shape.points - 1) + size_t(boundary)];
}

// Both poles of 1 + a1 z^-1 + a2 z^-2 lie inside the unit circle exactly when |a2| < 1 and |a1| <
// 1 + a2. The comparisons are strict, so a pole on the circle fails, and so does a NaN. With a2 =
// 0 this reduces to the first-order condition |a1| < 1.
bool stableSection(const double* s) { return std::fabs(s[4]) < 1.0 && std::fabs(s[3]) < 1.0 + s[4]; }

TEST(KernelTables, LieBackToBackInTheirListedOrder) {
    struct Piece {
        const void* start;
        size_t bytes;
    };
    // Sizes are in bytes and written out as numbers, so a changed shape shows up here. For
    // example, 430080 bytes of hmTable44k are 53760 doubles, or 2688 rows of 20, or 1344 segments,
    // which matches the 1344 one-byte flags of hmBounds44k.
    const Piece pieces[] = {
        {hpTable44k, 720},     {hpTable48k, 720},     {lpTable44k, 480},     {lpTable48k, 480},
        {hfTable44k, 225280},  {hfTable48k, 225280},  {hfBounds44k, 1408},   {hfBounds48k, 1408},
        {hmTable44k, 430080},  {hmTable48k, 430080},  {lmTable44k, 430080},  {lmTable48k, 430080},
        {lfTable44k, 337920},  {lfTable48k, 337920},  {hmBounds44k, 1344},   {hmBounds48k, 1344},
        {lmBounds44k, 1344},   {lmBounds48k, 1344},   {lfBounds44k, 704},    {lfBounds48k, 704},
        {hpTable88k, 720},     {hpTable96k, 720},     {lpTable88k, 480},     {lpTable96k, 480},
        {hfTable88k, 225280},  {hfTable96k, 225280},  {hfBounds88k, 1408},   {hfBounds96k, 1408},
        {hmTable88k, 430080},  {hmTable96k, 430080},  {lmTable88k, 430080},  {lmTable96k, 430080},
        {lfTable88k, 337920},  {lfTable96k, 337920},  {hmBounds88k, 1344},   {hmBounds96k, 1344},
        {lmBounds88k, 1344},   {lmBounds96k, 1344},   {lfBounds88k, 704},    {lfBounds96k, 704},
    };
    const auto* first = static_cast<const uint8_t*>(pieces[0].start);
    // The tables hold doubles, so the block has to start on a multiple of 8. The flag arrays
    // between them also have sizes divisible by 8, which keeps the tables behind them aligned
    // without padding.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 8, 0u);
    const uint8_t* next = first;
    for (const Piece& p : pieces) {
        EXPECT_EQ(p.start, next);
        // Continuing from the piece's real start, not from the expected one, makes a single gap
        // fail once instead of at each later piece.
        next = static_cast<const uint8_t*>(p.start) + p.bytes;
    }
    // The 44.1 and 48 kHz pieces add up to 2858720 bytes, and the 88.2 and 96 kHz pieces repeat
    // the same sizes.
    EXPECT_EQ(size_t(next - first), 2u * 2858720u);
}

TEST(KernelTables, TheStageReadsTheAddressedRows) {
    auto bank = std::make_unique<KernelBank>();
    ASSERT_TRUE(bank->configureForRate(16, 44100.0));
    KernelStage& hm = bank->stages[StageHm];
    KernelSet set;
    set.entry = 3;
    // Upper end of segment 10 of entry 3, section 2, coefficient a2.
    set.loadKernel(hm, 10, 1.0);
    // Row 405 starts at 405 * 20 = 8100, and a2 of section 2 is 5 * 2 + 4 = 14 further on, giving
    // 8114. A control of 1.0 lies far above segment 10 and must still give the segment's upper row
    // exactly, with no extrapolation.
    EXPECT_EQ(set.sections[2].a2, hmTable44k[8114]);
    set.loadKernel(hm, 10, 0.0);
    // The lower row is one row length of 20 doubles earlier. A control of 0.0, below the segment,
    // has to stop at it.
    EXPECT_EQ(set.sections[2].a2, hmTable44k[8114 - 20]);
}

// The blend is one fused multiply-add per coefficient, the same on every platform; the
// controls tried include ones where the unfused a + w * (b - a) rounds differently.
TEST(KernelTables, BlendIsFusedPerCoefficient) {
    auto bank = std::make_unique<KernelBank>();
    ASSERT_TRUE(bank->configureForRate(16, 44100.0));
    const KernelStage& hm = bank->stages[StageHm];
    const double* lower = hmTable44k + 2 * (3 * 64 + 10) * 20;
    const double* upper = lower + 20;
    int32_t differsFromUnfused = 0;
    for (int32_t step = 1; step < 64; ++step) {
        // The offset keeps the weights off exact multiples of 1/64, whose short binary form would
        // make many products exact and hide the difference between fused and unfused. The range
        // runs from about 0.017 to 0.985, so the control stays inside segment 10.
        const double w = step / 64.0 + 1e-3;
        // Gain points are spaced along a cosine, so this maps position 10 + w of 64 back to a
        // control. For step 32, w is 0.501 and the control about 0.065.
        const double control = (1.0 - std::cos(M_PI * (10.0 + w) / 64.0)) / 2.0;
        ASSERT_EQ(hm.segmentOf(control), 10);
        // The weight is read back from the stage because the trip through cos and its inverse
        // rounds. Using w itself would differ in the last bits and break the exact comparison
        // below.
        const double weight = hm.axisPosition(control) - 10.0;
        KernelSet set;
        set.entry = 3;
        set.loadKernel(hm, 10, control);
        for (int32_t i = 0; i < 20; ++i) {
            const BiquadSection& q = set.sections[i / 5];
            const double loaded[5] = {q.b0, q.b1, q.b2, q.a1, q.a2};
            const double fused = std::fma(weight, upper[i] - lower[i], lower[i]);
            EXPECT_EQ(loaded[i % 5], fused) << "coefficient " << i;
            differsFromUnfused += fused != lower[i] + weight * (upper[i] - lower[i]);
        }
    }
    // If no coefficient told the two formulas apart, the equalities above would also hold for an
    // unfused blend and prove nothing about fusing.
    EXPECT_GT(differsFromUnfused, 0);
}

TEST(KernelTables, UnflaggedBoundariesAreContinuousBitForBit) {
    for (const BandTable& t : bandTables) {
        SCOPED_TRACE(t.name);
        for (int32_t e = 0; e < t.shape.entries; ++e) {
            // Boundary 0 has no segment before it to be discontinuous with, so its flag must be
            // clear.
            EXPECT_EQ(flagAt(t, e, 0), 0) << "entry " << e;
            for (int32_t j = 0; j < t.shape.points - 1; ++j) ASSERT_LE(flagAt(t, e, j), 1);
            for (int32_t j = 1; j < t.shape.points - 1; ++j) {
                const bool flag = flagAt(t, e, j) != 0;
                // The upper row of one segment and the lower row of the next describe the same
                // gain point. memcmp is stricter than ==, since it also tells -0.0 from 0.0.
                const bool same = std::memcmp(bandRow(t, e, j - 1, 1), bandRow(t, e, j, 0),
                                              sizeof(double) * size_t(rowLength(t.shape))) == 0;
                // The rule runs one way: an unflagged boundary must match, while a flagged one may
                // differ or not.
                EXPECT_TRUE(flag || same) << "entry " << e << " boundary " << j;
            }
        }
    }
}

// Together with the continuity test, this means that neighbouring hf segments share identical rows
// at each inner point, so hf curves have no jumps.
TEST(KernelTables, HfHasNoFlaggedBoundary) {
    for (const uint8_t* flags : {hfBounds44k, hfBounds48k, hfBounds88k, hfBounds96k}) {
        for (size_t i = 0; i < flagCount(hfShape); ++i) ASSERT_EQ(flags[i], 0) << "flag " << i;
    }
}

TEST(KernelTables, BandRowsInvertAndFixedRowsDoNot) {
    for (const BandTable& t : bandTables) {
        SCOPED_TRACE(t.name);
        for (int32_t e = 0; e < t.shape.entries; ++e) {
            for (int32_t s = 0; s < t.shape.points - 1; ++s) {
                // Only b0 of the first section is examined, since that is where the polarity of a
                // band row is carried. Fixed rows must have it positive.
                for (int32_t end = 0; end < 2; ++end) ASSERT_LT(bandRow(t, e, s, end)[0], 0.0) << e << "/" << s;
            }
        }
    }
    for (const FixedTable& f : fixedTables) {
        for (int32_t e = 0; e < f.shape.entries; ++e) EXPECT_GT(f.rows[e * rowLength(f.shape)], 0.0) << f.name;
    }
}

TEST(KernelTables, HfOffAndHfAtMidGainAreExactInversions) {
    for (const BandTable& t : bandTables) {
        if (!isHf(t)) continue;
        SCOPED_TRACE(t.name);
        // Entry 0 is the off position: the first section negates and the second passes its input,
        // whatever the gain, so all its rows are the same.
        const double off[10] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0};
        for (int32_t s = 0; s < t.shape.points - 1; ++s) {
            for (int32_t end = 0; end < 2; ++end) {
                for (int32_t i = 0; i < 10; ++i) ASSERT_EQ(bandRow(t, 0, s, end)[i], off[i]) << s << "/" << end;
            }
        }
        // Point 64 (gain position 0.5): every numerator is its denominator or its negative.
        for (int32_t e = 0; e < t.shape.entries; ++e) {
            // Point 64 is stored twice, as the end of segment 63 and as the start of segment 64,
            // and both copies have to cancel.
            for (const double* row : {bandRow(t, e, 63, 1), bandRow(t, e, 64, 0)}) {
                for (int32_t k = 0; k < t.shape.sections; ++k) {
                    const double* q = row + 5 * k;
                    // With b0 = ±1, b1 = ±a1 and b2 = ±a2, the section's transfer function is
                    // exactly ±1. The equalities have to be exact, because a difference in the
                    // last bit would leave a small residue in the output. The overall sign is left
                    // to the stage test that follows.
                    const double sign = q[0] < 0 ? -1.0 : 1.0;
                    EXPECT_EQ(q[0], sign) << "entry " << e;
                    EXPECT_EQ(q[1], sign * q[3]) << "entry " << e;
                    EXPECT_EQ(q[2], sign * q[4]) << "entry " << e;
                }
            }
        }
    }
}

TEST(KernelTables, HfStagePassesTheInputExactlyInverted) {
    struct Case {
        const BandTable* table;
        int32_t entry;
        double gain;
    };
    std::vector<Case> cases;
    for (const BandTable& t : bandTables) {
        if (!isHf(t)) continue;
        // Entry 0 must invert at any gain, including 0.3, which lies between two points and so
        // exercises the blend. The other entries cancel only at gain 0.5.
        for (double gain : {0.0, 0.3, 0.5, 1.0}) cases.push_back({&t, 0, gain});
        for (int32_t e = 1; e < hfShape.entries; ++e) cases.push_back({&t, e, 0.5});
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    auto hf = std::make_unique<KernelStage>();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.table->name << ", entry " << c.entry << ", gain " << c.gain);
        // The rate is 48000 for the tables of all rates: an exact inversion does not depend on it,
        // and the rows are passed in directly.
        hf->configureStage({c.table->rows, hfShape.entries, hfShape.points, hfShape.sections, false, c.table->flags},
                           16, 48000.0);
        hf->targetEntry = c.entry;
        hf->target = c.gain;
        // Entry and gain are set before settle(), and the exact check starts at frame 0, so there
        // is no allowance for a glide from the previous case.
        hf->settle();
        int32_t budget = 0;
        for (int32_t i = 0; i < 256; ++i) {
            // The two channels get different samples, so a mix-up between them would show. The
            // samples are floats widened to double, and negating them is exact.
            const double x[2] = {sample(random), sample(random)};
            double frame[2] = {x[0], x[1]};
            hf->tickFrame(frame, 2, budget);
            ASSERT_EQ(frame[0], -x[0]) << "frame " << i;
            ASSERT_EQ(frame[1], -x[1]) << "frame " << i;
        }
    }
}

TEST(KernelTables, EveryRowAndEveryMidpointBlendIsStable) {
    for (const BandTable& t : bandTables) {
        SCOPED_TRACE(t.name);
        const int32_t n = rowLength(t.shape);
        std::vector<double> mid(size_t(n), 0.0);
        for (int32_t e = 0; e < t.shape.entries; ++e) {
            for (int32_t s = 0; s < t.shape.points - 1; ++s) {
                const double* lo = bandRow(t, e, s, 0);
                const double* up = bandRow(t, e, s, 1);
                // This is the same fused form as the stage's blend, at weight 0.5. The stable (a1,
                // a2) pairs form a triangle, which is convex, so stable ends imply stable blends
                // between them apart from rounding. That covers each kernel held still, not the
                // effect of changing it while running.
                for (int32_t i = 0; i < n; ++i) mid[size_t(i)] = std::fma(0.5, up[i] - lo[i], lo[i]);
                for (int32_t k = 0; k < t.shape.sections; ++k) {
                    ASSERT_TRUE(stableSection(lo + 5 * k)) << e << "/" << s << " section " << k;
                    ASSERT_TRUE(stableSection(up + 5 * k)) << e << "/" << s << " section " << k;
                    ASSERT_TRUE(stableSection(mid.data() + 5 * k)) << e << "/" << s << " midpoint, section " << k;
                }
            }
        }
    }
}

// The fitted HP and LP rows of 88.2 and 96 kHz keep the printed rows' structure: stable
// sections, and for the high-pass the zeros exactly at DC, in two second-order sections
// and a first-order last one.
TEST(KernelTables, FittedHpAndLpRowsKeepTheStructureOfThePrintedOnes) {
    for (const FixedTable& t : {fixedTables[4], fixedTables[5], fixedTables[6], fixedTables[7]}) {
        SCOPED_TRACE(t.name);
        for (int32_t e = 0; e < t.shape.entries; ++e) {
            const double* row = t.rows + e * rowLength(t.shape);
            for (int32_t k = 0; k < t.shape.sections; ++k) ASSERT_TRUE(stableSection(row + 5 * k)) << e << "/" << k;
            // LP rows have two sections and HP rows three. Only the HP rows have their zeros
            // prescribed, so LP stops after the stability check.
            if (t.shape.sections != hpShape.sections) continue;
            for (int32_t k = 0; k < 3; ++k) {
                const double* q = row + 5 * k;
                // These are (1 - z^-1)^2 twice and 1 - z^-1 once, five zeros at DC in all. Scaling
                // by q[0] leaves the gain free, and the comparison can be exact because doubling a
                // double does not round: in the first 44.1 kHz row, 0.9986517282970424 times -2 is
                // -1.9973034565940848.
                const double zeros[3][3] = {{1, -2, 1}, {1, -2, 1}, {1, -1, 0}};
                for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(q[i], q[0] * zeros[k][i]) << e << "/" << k;
            }
            // Index 14 is a2 of the last section. Zero there, with b2 also zero, makes that
            // section first order.
            EXPECT_EQ(row[14], 0.0) << "entry " << e;
        }
    }
}

// The decimals stay strings so that a failure can print the published text beside the value.
struct PrintedTable {
    const char* name;
    const double* rows;
    std::vector<const char*> decimals;
};

TEST(KernelTables, HpAndLpRowsAreTheirPublishedDecimals) {
    // Each line of strings is one entry, in the same b0, b1, b2, a1, a2 order as the table.
    // Sections after the first have b0 = 1.0, so the gain of the row sits in the first section.
    const PrintedTable printed[] = {
    {"hpTable44k", hpTable44k, {
        "0.9986517282970424", "-1.9973034565940848", "0.9986517282970424", "-1.9986201905900822", "0.9986218597805383", "1.0", "-2.0", "1.0", "-1.999779514411585", "0.9997795262826924", "1.0", "-1.0", "0.0", "-0.9989018475690595", "0.0",
        "0.9959300380188411", "-1.9918600760376821", "0.9959300380188411", "-1.9957318775231516", "0.9957443409085194", "1.0", "-2.0", "1.0", "-1.9997247807701304", "0.9997247996581243", "1.0", "-1.0", "0.0", "-0.9963894606907798", "0.0",
        "0.9932452536301544", "-1.9864905072603087", "0.9932452536301544", "-1.9927565101261115", "0.9927928719382055", "1.0", "-2.0", "1.0", "-1.9997138682749749", "0.9997138887250723", "1.0", "-1.0", "0.0", "-0.9939809523850026", "0.0",
        "0.988664490800664", "-1.977328981601328", "0.988664490800664", "-1.9878930110137487", "0.98799865461523", "1.0", "-2.0", "1.0", "-1.9997073486688535", "0.9997073700732257", "1.0", "-1.0", "0.0", "-0.9896170102796354", "0.0",
        "0.9792452450534549", "-1.9584904901069098", "0.9792452450534549", "-1.977528333650234", "0.9778742323510896", "1.0", "-2.0", "1.0", "-1.9997029233609707", "0.9997029454225643", "1.0", "-1.0", "0.0", "-0.9808962280938525", "0.0",
        "0.9626265654442268", "-1.9252531308884535", "0.9626265654442268", "-1.9590802306171746", "0.9602026231068715", "1.0", "-2.0", "1.0", "-1.9997005691887513", "0.9997005916028222", "1.0", "-1.0", "0.0", "-0.9653045191624994", "0.0",
    }},
    {"hpTable48k", hpTable48k, {
        "0.9987612082231851", "-1.9975224164463703", "0.9987612082231851", "-1.9987323536529813", "0.9987337626982331", "1.0", "-2.0", "1.0", "-1.9997974279373234", "0.9997974379578334", "1.0", "-1.0", "0.0", "-0.9989910274413433", "0.0",
        "0.9962600843796228", "-1.9925201687592455", "0.9962600843796228", "-1.9960789130403187", "0.9960894352276334", "1.0", "-2.0", "1.0", "-1.9997471409153622", "0.9997471568589257", "1.0", "-1.0", "0.0", "-0.9966823303799806", "0.0",
        "0.9937923223861016", "-1.9875846447722032", "0.9937923223861016", "-1.9933458003202622", "0.9933765024154301", "1.0", "-2.0", "1.0", "-1.9997371149484073", "0.9997371322105673", "1.0", "-1.0", "0.0", "-0.9944686474563262", "0.0",
        "0.9895805588998418", "-1.9791611177996835", "0.9895805588998418", "-1.9888791221735944", "0.9889683399685711", "1.0", "-2.0", "1.0", "-1.999731124990677", "0.9997311430583559", "1.0", "-1.0", "0.0", "-0.9904566027039516", "0.0",
        "0.9809148572564972", "-1.9618297145129944", "0.9809148572564972", "-1.9793611476762567", "0.9796533879327599", "1.0", "-2.0", "1.0", "-1.9997270591907141", "0.9997270778131645", "1.0", "-1.0", "0.0", "-0.9824347773546966", "0.0",
        "0.965608657905766", "-1.931217315811532", "0.965608657905766", "-1.9624263551902723", "0.9633753442534727", "1.0", "-2.0", "1.0", "-1.9997248962688854", "0.999724915188868", "1.0", "-1.0", "0.0", "-0.9680785335488015", "0.0",
    }},
    {"lpTable44k", lpTable44k, {
        "0.08662750789416003", "0.003084549150097835", "2.7457916341385327e-05", "-1.279728232691447", "0.5127406303328804", "1.0", "1.1069666795856103", "0.2832989893193926", "0.18669153045955628", "-0.26614025866236174",
        "0.19501974488702292", "0.005856277883333193", "4.396476592234634e-05", "-0.948651026256341", "0.37542002861332807", "1.0", "1.1119384913602333", "0.2859379367604525", "0.31906236811697064", "-0.19016535899972833",
        "0.40913232137771216", "0.0149346753477856", "0.0048615050135215115", "-0.47213654376157", "0.225320783350255", "1.0", "1.1642255457902533", "0.3170802739147153", "0.5126778030477245", "-0.09960351903405792",
        "0.6773111866043159", "-0.015484965471586882", "8.850590228840681e-05", "-0.01744812873930067", "0.10910632184506215", "1.0", "1.1300598964425475", "0.2956695201637576", "0.5421471942523381", "-0.07133769935808346",
        "0.9173859999233723", "-0.10061778460299933", "0.004828391910876904", "-0.079799467067382", "0.0015902804488796228", "1.0", "1.1322827248290752", "0.2961557807002213", "0.9712453938125474", "0.1932322427425741",
        "0.9716644118697066", "0.06285048957423245", "0.0", "0.04670272920165295", "0.0", "1.0", "1.0415307394086224", "0.2406233895863019", "1.0250199566545026", "0.23056122677671914",
    }},
    {"lpTable48k", lpTable48k, {
        "0.07130837520074443", "0.0029685668400723383", "3.0895350826226334e-05", "-1.3389303452625412", "0.5412458757051846", "1.0", "1.0371539678738384", "0.24875233209766323", "0.09557808998758371", "-0.25599494692931174",
        "0.1642943576975822", "0.006030253629912081", "0.00025553752592293846", "-1.0301913762974002", "0.40615641132043806", "1.0", "1.057187368265576", "0.25929034877559537", "0.2416133823398085", "-0.19059735151138457",
        "0.3574354905809583", "0.012762480905925066", "0.0001139232974584891", "-0.5757961223977843", "0.25426013125599617", "1.0", "1.0336136419526523", "0.24634585847703763", "0.35778974358286814", "-0.11336761635189994",
        "0.6187804614194509", "0.014915592760708429", "8.988442475076305e-05", "-0.10472558637001489", "0.13232845558480466", "1.0", "1.034469806654849", "0.24626241881420796", "0.46628593274129637", "-0.05961854730951705",
        "0.8909357254393301", "-0.003713723387632336", "3.86993303550034e-06", "0.2916090333451917", "0.028996048862775188", "1.0", "1.0334651650196103", "0.24502923737933452", "0.5621039052158815", "-0.03133665920950507",
        "0.9668532361493409", "0.05039773338640252", "0.0", "0.03359512860475481", "0.0", "1.0", "0.9049760708211234", "0.17658625459822777", "0.8832440079444066", "0.16540281965269707",
    }},
    };
    for (const PrintedTable& t : printed) {
        SCOPED_TRACE(t.name);
        for (size_t i = 0; i < t.decimals.size(); ++i) {
            // Equality is exact, so the digits must round to the stored double. strtod follows the
            // C locale in force, and one with a decimal comma would stop it at the point.
            EXPECT_EQ(t.rows[i], std::strtod(t.decimals[i], nullptr)) << "value " << i << " (" << t.decimals[i] << ")";
        }
    }
    // The loop above ends with the list of strings, so a short list would pass unnoticed. The
    // counts close that gap for the 44.1 kHz tables: 6 rows of 15 make 90 values, and 6 rows of 10
    // make 60.
    EXPECT_EQ(printed[0].decimals.size(), coefficientCount(hpShape));
    EXPECT_EQ(printed[2].decimals.size(), coefficientCount(lpShape));
}

}  // namespace
