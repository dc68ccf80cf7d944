// The equaliser curves the stored tables give, played as the stages play them: each
// set of coefficients is loaded with KernelSet::loadKernel (the blend the audio path
// uses) and its magnitude response evaluated in double. Checks the curve figures the
// band gain readouts and the design promise: centre gains and plateaus along the knob,
// centres, widths, corner frequencies, the "Off" entries, agreement of every rate's tables
// with the 48 kHz ones, and blends that stay stable and between their neighbours.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "kernels/bank.h"
#include "kernels/tables.h"

namespace {

using namespace kerneltables;

constexpr double pi = 3.14159265358979323846;
constexpr double gainTolerance = 0.05;   // dB
constexpr double frequencyTolerance = 0.01;  // relative
constexpr double widthTolerance = 0.02;  // octaves
constexpr double lowShelfAt20HzTolerance = 0.25;  // dB; these figures pull against each other
constexpr double rateTolerance = 0.01;   // dB, against 48 kHz up to agreementTopHz
constexpr double agreementTopHz = 18000.0;  // above it the lower rates bend towards their Nyquist
constexpr double blendTolerance = 0.03;  // dB

// Frequencies per curve in the whole-table sweeps; coarser on ARM, where the tests run
// under an emulator.
#if defined(__arm__) || defined(__aarch64__)
constexpr int32_t sweepPoints = 12;
#else
// The narrow top range in agreements() takes a quarter of this, 10 points here, but at least 3.
constexpr int32_t sweepPoints = 40;
#endif

// The values index Rate::bands, so their order has to match the rows written in rates.
enum Band { Hf, Hm, Lm, Lf };

struct Rate {
    double fs;
    StageDescriptor bands[4];
};

// In the bell bands entry 0 is "Off" and choice k owns entries 2k - 1 and 2k, which gives 21
// entries for ten choices.
const Rate rates[] = {
    {44100.0,
     {{hfTable44k, 11, 129, 2, false, hfBounds44k},
      {hmTable44k, 21, 65, 4, true, hmBounds44k},
      {lmTable44k, 21, 65, 4, true, lmBounds44k},
      {lfTable44k, 11, 65, 6, true, lfBounds44k}}},
    {48000.0,
     {{hfTable48k, 11, 129, 2, false, hfBounds48k},
      {hmTable48k, 21, 65, 4, true, hmBounds48k},
      {lmTable48k, 21, 65, 4, true, lmBounds48k},
      {lfTable48k, 11, 65, 6, true, lfBounds48k}}},
    {88200.0,
     {{hfTable88k, 11, 129, 2, false, hfBounds88k},
      {hmTable88k, 21, 65, 4, true, hmBounds88k},
      {lmTable88k, 21, 65, 4, true, lmBounds88k},
      {lfTable88k, 11, 65, 6, true, lfBounds88k}}},
    {96000.0,
     {{hfTable96k, 11, 129, 2, false, hfBounds96k},
      {hmTable96k, 21, 65, 4, true, hmBounds96k},
      {lmTable96k, 21, 65, 4, true, lmBounds96k},
      {lfTable96k, 11, 65, 6, true, lfBounds96k}}},
};
// This has to refer to the element inside rates, not to a copy: the agreement test skips the
// reference by comparing addresses.
const Rate& reference = rates[1];  // 48 kHz: the curves every other rate is held to

// The HP and LP tables of each rate.
struct Filters {
    double fs;
    StageDescriptor hp, lp;
};
// The order matters: the HP and LP agreement test takes element 1 as the 48 kHz reference and
// elements 2 and 3 as the rates to compare with it.
const Filters filterRates[] = {
    {44100.0, {hpTable44k, 6, 1, 3, false, nullptr}, {lpTable44k, 6, 1, 2, false, nullptr}},
    {48000.0, {hpTable48k, 6, 1, 3, false, nullptr}, {lpTable48k, 6, 1, 2, false, nullptr}},
    {88200.0, {hpTable88k, 6, 1, 3, false, nullptr}, {lpTable88k, 6, 1, 2, false, nullptr}},
    {96000.0, {hpTable96k, 6, 1, 3, false, nullptr}, {lpTable96k, 6, 1, 2, false, nullptr}},
};

const char* bandName(Band b) { return b == Hf ? "HF" : b == Hm ? "HM" : b == Lm ? "LM" : "LF"; }

// A stage configured on one band table; the stage is large, so it lives on the heap.
class Stage {
public:
    Stage(const Rate& rate, Band band) : Stage(rate.fs, rate.bands[band]) {}
    // fs is kept as well as passed on, because response() needs it to turn Hz into an angle per
    // sample. It must be the rate the table was made for, or every curve shifts in frequency.
    Stage(double fs, const StageDescriptor& descriptor) : fs_(fs), stage_(std::make_unique<KernelStage>()) {
        stage_->configureStage(descriptor, 16, fs);
    }

    // The coefficients the stage plays for an entry at a control value (a gain position).
    KernelSet load(int32_t entry, double control) const {
        KernelSet set;
        // loadKernel takes no entry argument, so the entry has to be in the set before the call.
        set.entry = entry;
        set.loadKernel(*stage_, stage_->segmentOf(control), control);
        return set;
    }

    // The set at a point inside a segment, at weight w between its two rows.
    KernelSet loadInside(int32_t entry, int32_t segment, double w) const {
        // Position along the stored rows, from 0 at the first to 1 at the last. With 65 points,
        // segment 32 at weight 0.5 gives 32.5 / 64 = 0.5078. It needs at least two points, so the
        // single-row HP and LP tables go through load() instead.
        const double x = (segment + w) / double(stage_->pointCount - 1);
        // Warped tables space their rows evenly in angle, which packs them closer in control near
        // both ends. The 0.5078 above becomes a control of about 0.512, while 0, 0.5 and 1 map to
        // themselves.
        const double control = stage_->warped ? (1.0 - std::cos(pi * x)) / 2.0 : x;
        KernelSet set;
        set.entry = entry;
        // The segment is passed as given rather than looked up from the control, so weight 1.0
        // stays the upper end of this segment instead of becoming the start of the next one.
        set.loadKernel(*stage_, segment, control);
        return set;
    }

    double gainDb(const KernelSet& set, double f) const { return 20.0 * std::log10(std::abs(response(set, f))); }
    double gainDb(int32_t entry, double control, double f) const { return gainDb(load(entry, control), f); }

    // Evaluates the cascade on the unit circle: z1 is one sample of delay at frequency f and z2
    // two. At a quarter of the sample rate, for example, z1 is -i and z2 is -1. The leading 1.0 in
    // the denominator means the sections are taken as normalised to a0 = 1.
    std::complex<double> response(const KernelSet& set, double f) const {
        const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * f / fs_);
        const std::complex<double> z2 = z1 * z1;
        // Starting from 1 makes a set without active sections read as 0 dB.
        std::complex<double> h = 1.0;
        for (int32_t i = 0; i < set.activeSections; ++i) {
            const BiquadSection& s = set.sections[i];
            h *= (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
        }
        return h;
    }

    int32_t segments() const { return stage_->pointCount - 1; }
    double fs() const { return fs_; }

private:
    double fs_;
    std::unique_ptr<KernelStage> stage_;
};

// Maps the knob's -10 .. +10 dB onto the control range 0 .. 1: -10 gives 0, 0 gives 0.5, +5 gives
// 0.75 and +10 gives 1.
double gainPosition(double knobDb) { return knobDb / 20.0 + 0.5; }

// Equal frequency ratios from one end to the other, both ends included. Three points from 18000 to
// 20000 put the middle one at about 18974. The count must be at least 2, as the step divides by
// count - 1.
std::vector<double> logGrid(double from, double to, int32_t count) {
    std::vector<double> f(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) f[size_t(i)] = from * std::pow(to / from, i / double(count - 1));
    return f;
}

std::vector<double> audioGrid(int32_t count) { return logGrid(20.0, 20000.0, count); }

// Frequency of the largest (or, with sign -1, the smallest) gain near a guess.
double extremumFrequency(const Stage& stage, const KernelSet& set, double guess, double sign) {
    // The search runs on log frequency, from a third of the guess to three times it. The cap keeps
    // it below the 22050 Hz Nyquist of 44.1 kHz: a guess of 8231 would otherwise reach 24693. The
    // curve should have a single extremum in that span.
    double lo = std::log(guess / 3.0), hi = std::log(std::min(guess * 3.0, 21000.0));
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    // Golden-section search: each step keeps about 0.618 of the interval, so 80 steps shrink it by
    // a factor near 2e-17, down to the limit of double.
    for (int i = 0; i < 80; ++i) {
        const double a = hi - ratio * (hi - lo), b = lo + ratio * (hi - lo);
        // Multiplying by sign turns a dip into a peak, so one comparison serves both. The end
        // beyond the lower of the two probes is dropped.
        if (sign * stage.gainDb(set, std::exp(a)) > sign * stage.gainDb(set, std::exp(b))) hi = b;
        else lo = a;
    }
    return std::exp((lo + hi) / 2.0);
}

// Frequency between lo and hi where the gain passes `level` (the gain is on different
// sides of it at the two ends).
double crossing(const Stage& stage, const KernelSet& set, double level, double lo, double hi) {
    // Remembering which side the low end is on lets the same bisection follow rising and falling
    // curves. If the gain stays on that side throughout, lo climbs to hi and hi is returned.
    const bool aboveAtLo = stage.gainDb(set, lo) > level;
    for (int i = 0; i < 80; ++i) {
        // The geometric mean halves the interval in octaves rather than in Hz.
        const double mid = std::sqrt(lo * hi);
        if ((stage.gainDb(set, mid) > level) == aboveAtLo) lo = mid;
        else hi = mid;
    }
    return std::sqrt(lo * hi);
}

// Octaves over which the gain exceeds half its peak (or, for a dip, stays below half).
double bellWidth(const Stage& stage, const KernelSet& set, double centre) {
    // Half is meant in dB: a +12 dB peak is measured at +6 dB, a -18 dB dip at -9 dB. The two
    // searches run outwards from the centre, to 12 Hz and to 21500 Hz, which is still below the
    // Nyquist of 44.1 kHz. The gain must have come back past half by those limits for the width to
    // mean anything.
    const double half = stage.gainDb(set, centre) / 2.0;
    return std::log2(crossing(stage, set, half, centre, 21500.0) / crossing(stage, set, half, 12.0, centre));
}

// The readout figure at a knob dB from a row of 21 values (knob -10 .. +10).
double readout(const std::vector<double>& row, double knobDb) {
    const float p = float(knobDb + 10.0);
    // The clamp keeps m + 1 inside the row. Knob +10 gives p = 20 and m = 19, so the weight is 1
    // and the last value comes out. Knob +2.5 gives p = 12.5, halfway between values 12 and 13.
    const int m = std::clamp(int(std::floor(p)), 0, 19);
    return row[size_t(m)] + (p - float(m)) * (row[size_t(m + 1)] - row[size_t(m)]);
}

// The stability triangle of a second-order section: both poles lie inside the unit circle exactly
// when these two inequalities hold.
bool stable(const KernelSet& set) {
    for (int32_t i = 0; i < set.activeSections; ++i) {
        const BiquadSection& s = set.sections[i];
        // Written as a negated "and" so that a NaN coefficient, which fails every comparison,
        // counts as unstable.
        if (!(std::fabs(s.a2) < 1.0 && std::fabs(s.a1) < 1.0 + s.a2)) return false;
    }
    return true;
}

// --- Figures ---------------------------------------------------------------------

std::vector<double> withCut(std::vector<double> cut, std::vector<double> boost) {
    // Ten cut values, this zero for knob 0 and ten boost values make the 21 that readout()
    // indexes, with the zero at position 10.
    cut.push_back(0.0);
    cut.insert(cut.end(), boost.begin(), boost.end());
    return cut;
}

// Bell readout rows: boost rows for knob 0 .. +10, cut rows for knob -10 .. 0.
const std::vector<double> boostRows[] = {
    {0.18, 1.01, 1.95, 2.92, 3.91, 4.96, 6.07, 7.27, 8.59, 10.07, 11.78},
    {0.18, 1.03, 1.99, 2.98, 4.00, 5.07, 6.21, 7.45, 8.81, 10.36, 12.15},
    {0.18, 1.02, 1.97, 2.95, 3.96, 5.01, 6.14, 7.36, 8.70, 10.21, 11.96},
};
// Each row ends in the same 0.18 at knob 0 with which the boost rows begin. The centre-gain test
// drops both before joining a pair of rows.
const std::vector<double> cutRows[] = {
    {-18.75, -14.93, -12.18, -9.99, -8.15, -6.53, -5.07, -3.71, -2.42, -1.17, 0.18},
    {-18.74, -14.93, -12.18, -9.99, -8.15, -6.53, -5.07, -3.71, -2.42, -1.17, 0.18},
    {-18.73, -14.92, -12.17, -9.99, -8.15, -6.53, -5.06, -3.71, -2.42, -1.17, 0.18},
    {-20.04, -15.71, -12.71, -10.38, -8.44, -6.75, -5.23, -3.82, -2.49, -1.21, 0.18},
    {-20.05, -15.71, -12.71, -10.38, -8.44, -6.75, -5.23, -3.82, -2.49, -1.21, 0.18},
    {-19.37, -15.31, -12.44, -10.18, -8.29, -6.64, -5.15, -3.76, -2.45, -1.19, 0.18},
    {-19.36, -15.31, -12.44, -10.18, -8.29, -6.64, -5.15, -3.76, -2.45, -1.19, 0.18},
};

// The widths are in octaves as bellWidth() measures them, at full boost and at full cut.
struct BellChoice {
    double centre;
    int boostRow;  // index into boostRows
    int cutRow;    // index into cutRows
    double boostWidth;
    double cutWidth;
};

// The position in the list is the choice number less one, and the tests read choices 1 to 10
// without a length check, so both lists need exactly this order and at least ten elements.
const BellChoice hmChoices[] = {
    {1470, 0, 0, 3.42, 2.12}, {1827, 0, 0, 2.96, 1.78}, {2184, 0, 1, 2.55, 1.49}, {2715, 0, 0, 3.00, 1.81},
    {3245, 0, 1, 2.60, 1.53}, {3878, 0, 0, 2.25, 1.30}, {4728, 0, 0, 2.97, 1.78}, {5650, 0, 0, 2.57, 1.51},
    {6752, 0, 0, 2.54, 1.48}, {8231, 0, 2, 2.17, 1.25},
};
const BellChoice lmChoices[] = {
    {224, 0, 0, 3.42, 2.12}, {273, 0, 0, 2.98, 1.79}, {326, 0, 0, 2.58, 1.52}, {390, 1, 3, 2.88, 1.64},
    {466, 1, 4, 2.51, 1.40}, {568, 1, 4, 2.13, 1.16}, {679, 1, 4, 2.85, 1.62}, {828, 1, 4, 2.43, 1.34},
    {989, 2, 5, 2.91, 1.70}, {1206, 2, 6, 2.48, 1.42},
};

struct BellBand {
    Band band;
    const BellChoice* choices;
};
const BellBand bellBands[] = {{Hm, hmChoices}, {Lm, lmChoices}};

// halfGainHz is where the gain in dB is half of that measured at the reference frequency. An empty
// readoutRow means there is no row to compare, and it must not be passed to readout(), which
// indexes without checking.
struct Shelf {
    int32_t entry;
    double refGain;  // at 16 kHz (HF) or 20 Hz (LF), gain position 1
    double halfGainHz;
    std::vector<double> readoutRow;
};

// The high-shelf test picks entry 9 as element 4 of this list, so adding or reordering shelves
// means changing that index too.
const Shelf hfShelves[] = {
    {1, 16.0, 4070, withCut({-16.63, -13.41, -10.92, -8.92, -7.25, -5.79, -4.49, -3.28, -2.15, -1.07},
                            {1.07, 2.15, 3.28, 4.49, 5.79, 7.25, 8.92, 10.92, 13.41, 16.63})},
    {3, 17.2, 2660, {}},
    {5, 17.7, 1950, {}},
    {7, 17.9, 1390, {}},
    {9, 18.0, 980, withCut({-18.06, -14.01, -11.24, -9.12, -7.38, -5.88, -4.54, -3.32, -2.18, -1.08},
                           {1.08, 2.18, 3.32, 4.54, 5.88, 7.38, 9.12, 11.24, 14.01, 18.06})},
};

// Unlike the high shelves, each of these needs a full row: the test reads every one at all 21 knob
// steps.
const Shelf lfShelves[] = {
    {2, 17.2, 103, withCut({-16.84, -12.82, -10.13, -8.11, -6.49, -5.12, -3.93, -2.86, -1.87, -0.92},
                           {0.92, 1.87, 2.86, 3.93, 5.12, 6.49, 8.11, 10.13, 12.82, 16.84})},
    {4, 17.8, 172, withCut({-17.66, -13.59, -10.85, -8.76, -7.06, -5.61, -4.32, -3.16, -2.07, -1.02},
                           {1.02, 2.07, 3.16, 4.32, 5.61, 7.06, 8.76, 10.85, 13.59, 17.66})},
    {6, 18.0, 335, withCut({-18.01, -13.92, -11.14, -9.03, -7.29, -5.81, -4.49, -3.28, -2.15, -1.06},
                           {1.06, 2.15, 3.28, 4.49, 5.81, 7.29, 9.03, 11.14, 13.92, 18.01})},
    {8, 17.9, 603, withCut({-18.09, -14.00, -11.22, -9.09, -7.35, -5.86, -4.53, -3.31, -2.17, -1.07},
                           {1.07, 2.17, 3.31, 4.53, 5.86, 7.35, 9.09, 11.22, 14.00, 18.09})},
    {10, 17.9, 1108, withCut({-18.12, -14.03, -11.24, -9.11, -7.37, -5.87, -4.54, -3.32, -2.17, -1.08},
                             {1.08, 2.17, 3.32, 4.54, 5.87, 7.37, 9.11, 11.24, 14.03, 18.12})},
};

// Knob settings 0, +2.5, +5, +7.5 and +10 dB as gain positions. The five-value gain laws in the
// tests are paired with these by index.
const double lawPositions[] = {0.5, 0.625, 0.75, 0.875, 1.0};

// --- Tests -----------------------------------------------------------------------

TEST(KernelCurves, BellCentreGainsFollowTheReadoutRowsAlongTheKnob) {
    for (const Rate& rate : rates) {
        for (const BellBand& bb : bellBands) {
            const Stage stage(rate, bb.band);
            for (int k = 1; k <= 10; ++k) {
                const BellChoice& c = bb.choices[k - 1];
                // Takes the cut row without its last value and the boost row without its first, so
                // that withCut() can put its single zero between them and knob -10 .. +10 lands on
                // positions 0 .. 20.
                const std::vector<double> row = withCut(
                    std::vector<double>(cutRows[c.cutRow].begin(), cutRows[c.cutRow].end() - 1), std::vector<double>(
                        boostRows[c.boostRow].begin() + 1, boostRows[c.boostRow].end()));
                for (int knob = -10; knob <= 10; ++knob) {
                    if (knob == 0) continue;  // the readout shows the broadband level there
                    // Boost is read from the odd entry of a choice and cut from the even one:
                    // choice 3 uses entry 5 for positive knob values and entry 6 for negative
                    // ones.
                    const int32_t entry = knob > 0 ? 2 * k - 1 : 2 * k;
                    EXPECT_NEAR(stage.gainDb(entry, gainPosition(knob), c.centre), readout(row, knob), gainTolerance)
                        << bandName(bb.band) << " choice " << k << " knob " << knob << " at " << rate.fs;
                }
                // At the middle position the two entries of a choice are not quite flat and differ
                // slightly from each other, so each gets its own figure in place of the row's
                // zero.
                EXPECT_NEAR(stage.gainDb(2 * k - 1, 0.5, c.centre), 0.08, gainTolerance) << k;
                EXPECT_NEAR(stage.gainDb(2 * k, 0.5, c.centre), 0.05, gainTolerance) << k;
            }
        }
    }
}

TEST(KernelCurves, BellCentresAndWidthsAtFullBoostAndFullCut) {
    for (const Rate& rate : rates) {
        for (const BellBand& bb : bellBands) {
            const Stage stage(rate, bb.band);
            for (int k = 1; k <= 10; ++k) {
                const BellChoice& c = bb.choices[k - 1];
                const KernelSet boost = stage.load(2 * k - 1, 1.0);
                const KernelSet cut = stage.load(2 * k, 0.0);
                // The widths below are taken from the measured peak and dip, not from the nominal
                // centre, so a small shift in centre frequency does not also count as an error in
                // width.
                const double peak = extremumFrequency(stage, boost, c.centre, +1.0);
                const double dip = extremumFrequency(stage, cut, c.centre, -1.0);
                const std::string where = std::string(bandName(bb.band)) + " choice " + std::to_string(k);
                // Dividing by the nominal centre makes the tolerance relative: 1 % is about 15 Hz
                // at 1470 Hz and 82 Hz at 8231 Hz.
                EXPECT_NEAR(peak / c.centre, 1.0, frequencyTolerance) << where;
                EXPECT_NEAR(dip / c.centre, 1.0, frequencyTolerance) << where;
                EXPECT_NEAR(bellWidth(stage, boost, peak), c.boostWidth, widthTolerance) << where;
                EXPECT_NEAR(bellWidth(stage, cut, dip), c.cutWidth, widthTolerance) << where;
            }
        }
    }
}

TEST(KernelCurves, HmCentreGainLaws) {
    struct Law {
        int32_t entryOfChoice1;  // entry of the first choice; choice k adds 2(k - 1)
        double gains[5];         // at lawPositions
        double fullCut;
    };
    // Odd entries follow the first law and even entries the second, which reaches further both
    // ways: 18.95 dB against 11.78 at full boost.
    const Law laws[] = {{1, {0.08, 2.43, 4.96, 7.90, 11.78}, -11.55}, {2, {0.05, 3.16, 6.64, 11.16, 18.95}, -18.75}};
    for (const Rate& rate : rates) {
        const Stage stage(rate, Hm);
        for (const Law& law : laws) {
            for (int k = 1; k <= 10; ++k) {
                // Choice 10 gives entry 19 under the first law and entry 20 under the second.
                const int32_t entry = law.entryOfChoice1 + 2 * (k - 1);
                const BellChoice& c = hmChoices[k - 1];
                for (int i = 0; i < 5; ++i)
                    EXPECT_NEAR(stage.gainDb(entry, lawPositions[i], c.centre), law.gains[i], gainTolerance)
                        << "entry " << entry << " position " << lawPositions[i];
                // The full cut of the even entries varies by a few hundredths between choices, so
                // it comes from the choice's own cut row; the odd entries share one figure.
                const double fullCut = law.entryOfChoice1 == 2 ? cutRows[c.cutRow][0] : law.fullCut;
                EXPECT_NEAR(stage.gainDb(entry, 0.0, c.centre), fullCut, gainTolerance) << "entry " << entry;
            }
        }
    }
}

TEST(KernelCurves, BellOffEntriesLiftByABroadbandFractionOfADecibel) {
    for (const Rate& rate : rates) {
        for (Band band : {Hm, Lm}) {
            const Stage stage(rate, band);
            // Both ends and the middle of the control range have to give the same lift, as "Off"
            // must not react to the gain knob.
            for (double control : {0.0, 0.5, 1.0}) {
                EXPECT_NEAR(stage.gainDb(0, control, 20.0), 0.14, gainTolerance);
                for (double f : audioGrid(24)) {
                    // The lift is a little smaller at the very bottom, where it is checked at 20
                    // Hz alone; the flat part is held to its figure from 200 Hz up.
                    if (f < 200.0) continue;
                    EXPECT_NEAR(stage.gainDb(0, control, f), 0.18, gainTolerance) << f;
                }
            }
        }
    }
}

TEST(KernelCurves, HfShelvesAt16kHzAndTheirHalfGainFrequencies) {
    const double entry9Law[] = {0.0, 2.74, 5.88, 10.12, 18.02};
    for (const Rate& rate : rates) {
        const Stage stage(rate, Hf);
        for (const Shelf& s : hfShelves) {
            const KernelSet top = stage.load(s.entry, 1.0);
            const double g16 = stage.gainDb(top, 16000.0);
            EXPECT_NEAR(g16, s.refGain, gainTolerance) << "entry " << s.entry;
            // One entry serves both directions here, so full cut has to mirror full boost, unlike
            // the bells with their separate cut entries.
            EXPECT_NEAR(stage.gainDb(s.entry, 0.0, 16000.0), -s.refGain, gainTolerance) << "entry " << s.entry;
            // Half is taken from the gain just measured, not from the table figure. Entry 1 with
            // its 16 dB has to pass 8 dB at 4070 Hz. At 100 Hz the shelf has hardly begun, which
            // puts the two ends on different sides of the level.
            EXPECT_NEAR(crossing(stage, top, g16 / 2.0, 100.0, 16000.0) / s.halfGainHz, 1.0, frequencyTolerance)
                << "entry " << s.entry;
        }
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(stage.gainDb(9, lawPositions[i], 16000.0), entry9Law[i], gainTolerance) << lawPositions[i];
        // Entry 9 reaches its plateau by 16 kHz, so there the readout row can be heard.
        const Shelf& shelf9 = hfShelves[4];
        // Knob 0 is included, since this entry is flat at the middle position and the row holds 0
        // there.
        for (int knob = -10; knob <= 10; ++knob)
            EXPECT_NEAR(stage.gainDb(9, gainPosition(knob), 16000.0), readout(shelf9.readoutRow, knob), gainTolerance)
                << "knob " << knob;
    }
}

// The plateau of a low shelf without its sub-sonic roll-off: a section that blocks DC
// counts with its passband (Nyquist) gain, every other section with its DC gain.
double lowPlateauDb(const KernelSet& set) {
    double gain = 1.0;
    for (int32_t i = 0; i < set.activeSections; ++i) {
        const BiquadSection& s = set.sections[i];
        // The numerator at z = 1. If it vanishes, the section has a zero at DC, and its DC gain
        // would pull the whole product to zero.
        const double dcNumerator = s.b0 + s.b1 + s.b2;
        // The sum of the coefficients may miss zero by rounding, so it is judged relative to b0.
        // The replacement is the gain at z = -1, where the signs of b1 and a1 flip: a numerator of
        // 1, -2, 1 sums to 0 at DC but to 4 at Nyquist.
        if (std::fabs(dcNumerator) < 1e-12 * std::fabs(s.b0)) gain *= std::fabs((s.b0 - s.b1 + s.b2) / (1.0 - s.a1 + s.a2));
        else gain *= std::fabs(dcNumerator / (1.0 + s.a1 + s.a2));
    }
    return 20.0 * std::log10(gain);
}

TEST(KernelCurves, LfShelvesFollowTheirReadoutsAndFigures) {
    const double entry6Law[] = {-0.02, 2.69, 5.81, 10.06, 17.95};
    for (const Rate& rate : rates) {
        const Stage stage(rate, Lf);
        for (const Shelf& s : lfShelves) {
            // The readout rows describe the plateau without the roll-off, so they are compared
            // with lowPlateauDb() and not with the gain at 20 Hz, which the roll-off already
            // lowers.
            for (int knob = -10; knob <= 10; ++knob)
                EXPECT_NEAR(lowPlateauDb(stage.load(s.entry, gainPosition(knob))), readout(s.readoutRow, knob),
                            gainTolerance)
                    << "entry " << s.entry << " knob " << knob;
            const KernelSet top = stage.load(s.entry, 1.0);
            const double g20 = stage.gainDb(top, 20.0);
            EXPECT_NEAR(g20, s.refGain, lowShelfAt20HzTolerance) << "entry " << s.entry;
            const double cut20 = stage.gainDb(s.entry, 0.0, 20.0);
            // The full cuts at 20 Hz are held to a common range rather than to a figure per entry:
            // with the tolerance, from -18.35 to -16.65 dB.
            EXPECT_GE(cut20, -18.1 - lowShelfAt20HzTolerance) << "entry " << s.entry;
            EXPECT_LE(cut20, -16.9 + lowShelfAt20HzTolerance) << "entry " << s.entry;
            // The boosted curve falls again below its peak, so the search for half gain starts at
            // the peak, found between 10 and 90 Hz, where the gain is surely above the level.
            const double from = extremumFrequency(stage, top, 30.0, +1.0);
            EXPECT_NEAR(crossing(stage, top, g20 / 2.0, from, 20000.0) / s.halfGainHz, 1.0, frequencyTolerance)
                << "entry " << s.entry;
        }
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(stage.gainDb(6, lawPositions[i], 20.0), entry6Law[i], gainTolerance) << lawPositions[i];
        // "Off" keeps a trace of the sub-sonic roll-off at 20 Hz; from 100 Hz up it has to be flat
        // within 0.005 dB, ten times tighter than the usual tolerance.
        EXPECT_NEAR(stage.gainDb(0, 0.5, 20.0), -0.02, gainTolerance);
        for (double f : audioGrid(24)) {
            if (f < 100.0) continue;
            EXPECT_NEAR(stage.gainDb(0, 0.5, f), 0.0, 0.005) << f;
        }
    }
}

TEST(KernelCurves, HpAndLpCornersAndSlopes) {
    const double hpCorners[] = {9.1, 29.1, 48.9, 82.3, 153.3, 279.5};
    const double hpOctaveBelow[] = {-17.4, -15.1, -15.3, -15.6, -15.1, -15.1};
    // Entries 4 and 5 have no corner here because they are still above -3 dB at 20 kHz; they are
    // checked by their gains further down.
    const double lpCorners[] = {4027, 5881, 8899, 13099};
    for (const Filters& rate : filterRates) {
        SCOPED_TRACE(rate.fs);
        const Stage hpStage(rate.fs, rate.hp), lpStage(rate.fs, rate.lp);
        for (int32_t e = 0; e < 6; ++e) {
            // These tables have a single row and no gain knob, so the control value is simply 0.
            const KernelSet set = hpStage.load(e, 0.0);
            // The high-pass rises through -3 dB and the low-pass below falls through it;
            // crossing() handles both, given one end on each side.
            EXPECT_NEAR(crossing(hpStage, set, -3.0, 2.0, 2000.0) / hpCorners[e], 1.0, frequencyTolerance) << e;
            // The gain one octave below the nominal corner pins the slope: for entry 1 that is
            // -15.1 dB at 14.55 Hz.
            EXPECT_NEAR(hpStage.gainDb(set, hpCorners[e] / 2.0), hpOctaveBelow[e], gainTolerance) << e;
        }
        EXPECT_LT(hpStage.gainDb(0, 0.0, 5.0), -10.0);
        for (int32_t e = 0; e < 4; ++e)
            EXPECT_NEAR(crossing(lpStage, lpStage.load(e, 0.0), -3.0, 1000.0, 20000.0) / lpCorners[e], 1.0,
                        frequencyTolerance)
                << e;
        // One octave above the first corner, at 8054 Hz.
        EXPECT_NEAR(lpStage.gainDb(0, 0.0, 2.0 * lpCorners[0]), -16.2, gainTolerance);
        EXPECT_NEAR(lpStage.gainDb(4, 0.0, 20000.0), -2.47, gainTolerance);
        EXPECT_NEAR(lpStage.gainDb(5, 0.0, 10000.0), -0.16, gainTolerance);
        EXPECT_NEAR(lpStage.gainDb(5, 0.0, 20000.0), -0.61, gainTolerance);
    }
}

// Worst |gain difference| in dB of two sets over a grid.
double worstDifference(const Stage& a, const KernelSet& x, const Stage& b, const KernelSet& y,
                       const std::vector<double>& grid) {
    double worst = 0.0;
    // Each set is evaluated through its own stage, so both curves are compared at the same
    // frequency in Hz although their sample rates differ.
    for (double f : grid) worst = std::max(worst, std::fabs(a.gainDb(x, f) - b.gainDb(y, f)));
    return worst;
}

// Every rate plays the 48 kHz curves, at every stored point and midway between points,
// within rateTolerance up to agreementTopHz; above it the curves of the lower rates bend
// towards their Nyquist, so there they are held to the gain tolerance only. 44.1 kHz keeps
// its agreement over the whole band.
struct Agreement {
    const char* name;
    std::vector<double> grid;
    double tolerance;
};

std::vector<Agreement> agreements(double fs) {
    // With the coarse ARM sweep a quarter is 3 points, the least that still covers both ends and
    // the middle of the range.
    const int32_t top = std::max(sweepPoints / 4, 3);
    // An exact comparison is enough, as the rate comes straight from the literals in the tables
    // above.
    if (fs == 44100.0) return {{"20 Hz .. 20 kHz", audioGrid(sweepPoints), rateTolerance}};
    return {{"20 Hz .. 18 kHz", logGrid(20.0, agreementTopHz, sweepPoints), rateTolerance},
            {"18 .. 20 kHz", logGrid(agreementTopHz, 20000.0, top), gainTolerance}};
}

TEST(KernelCurves, EveryRatePlaysTheCurvesOf48kHzAtStoredPointsAndBlends) {
    for (const Rate& rate : rates) {
        if (&rate == &reference) continue;
        for (const Agreement& range : agreements(rate.fs)) {
            for (Band band : {Hf, Hm, Lm, Lf}) {
                const Stage other(rate, band), at48(reference, band);
                for (int32_t e = 0; e < rate.bands[band].entryCount; ++e) {
                    double worst = 0.0;
                    // The segment count of the 48 kHz table drives both stages, which relies on
                    // every rate storing the same number of points for a band.
                    for (int32_t seg = 0; seg < at48.segments(); ++seg) {
                        // Weight 0.0 plays the row at the start of the segment and 0.5 the blend
                        // midway to the next one.
                        for (double w : {0.0, 0.5}) {
                            worst = std::max(worst, worstDifference(other, other.loadInside(e, seg, w), at48,
                                                                    at48.loadInside(e, seg, w), range.grid));
                        }
                    }
                    // One check per entry on the worst case over all segments keeps a failure to a
                    // single message instead of one per frequency.
                    EXPECT_LE(worst, range.tolerance)
                        << bandName(band) << " entry " << e << " at " << rate.fs << ", " << range.name;
                }
            }
        }
    }
}

TEST(KernelCurves, EveryRatePlaysTheHpAndLpCurvesOf48kHz) {
    const Filters& at48 = filterRates[1];
    const Stage hp48(at48.fs, at48.hp), lp48(at48.fs, at48.lp);
    // Only 88.2 and 96 kHz are compared here; the 44.1 kHz filters are held to the corner and gain
    // figures of HpAndLpCornersAndSlopes.
    for (const Filters& rate : {filterRates[2], filterRates[3]}) {
        const Stage hp(rate.fs, rate.hp), lp(rate.fs, rate.lp);
        for (const Agreement& range : agreements(rate.fs)) {
            for (int32_t e = 0; e < 6; ++e) {
                EXPECT_LE(worstDifference(hp, hp.load(e, 0.0), hp48, hp48.load(e, 0.0), range.grid), range.tolerance)
                    << "HP entry " << e << " at " << rate.fs << ", " << range.name;
                EXPECT_LE(worstDifference(lp, lp.load(e, 0.0), lp48, lp48.load(e, 0.0), range.grid), range.tolerance)
                    << "LP entry " << e << " at " << rate.fs << ", " << range.name;
            }
        }
    }
}

// A blend inside a segment is stable and sounds between the curves at its two ends: a
// pole or zero that changed sections between the two rows would show as a blend far
// outside them.
TEST(KernelCurves, BlendsStayStableAndBetweenTheirEnds) {
    const std::vector<double> grid = audioGrid(sweepPoints);
    for (const Rate& rate : rates) {
        for (Band band : {Hf, Hm, Lm, Lf}) {
            const Stage stage(rate, band);
            for (int32_t e = 0; e < rate.bands[band].entryCount; ++e) {
                double worst = 0.0;
                for (int32_t seg = 0; seg < stage.segments(); ++seg) {
                    // Weights 0 and 1 of the same segment give its two stored rows, the limits for
                    // every blend between them.
                    const KernelSet lower = stage.loadInside(e, seg, 0.0), upper = stage.loadInside(e, seg, 1.0);
                    for (double w : {0.13, 0.5, 0.87}) {
                        const KernelSet mid = stage.loadInside(e, seg, w);
                        // The magnitude of an unstable filter can still look ordinary, so
                        // stability needs its own check, and the test stops at the first failure.
                        ASSERT_TRUE(stable(mid)) << bandName(band) << " entry " << e << " segment " << seg;
                        for (double f : grid) {
                            const double lo = stage.gainDb(lower, f), hi = stage.gainDb(upper, f), g = stage.gainDb(mid, f);
                            // Positive only where the blend leaves the range of its ends. With
                            // ends at 3 and 4 dB, a blend of 4.02 counts 0.02 and passes, while
                            // 3.5 gives -0.5 and leaves worst unchanged.
                            worst = std::max(worst, std::max(std::min(lo, hi) - g, g - std::max(lo, hi)));
                        }
                    }
                }
                EXPECT_LE(worst, blendTolerance) << bandName(band) << " entry " << e << " at " << rate.fs;
            }
        }
    }
}

}  // namespace
