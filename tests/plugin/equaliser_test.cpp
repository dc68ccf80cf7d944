// The equaliser through the built plugin, as a host drives it, at each of the four rates
// it has tables for: filter corners measured from impulse responses, the controls' codes
// and variants, the rates it accepts, the sign of the whole chain and click-free switching.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "strip/parameter_ids.h"
#include "tests/plugin/load_plugin.h"

namespace {

using namespace param;

// The rates the equaliser has tables for.
const float tableRates[] = {44100.0f, 48000.0f, 88200.0f, 96000.0f};

// A strip with the compressor out and every band off, so only the equaliser shapes it.
class Strip {
public:
    explicit Strip(float rate) : rate_(rate) {
        plugin_ = loadPluginOrStop();
        plugin_->setSampleRate(rate);
        plugin_->setBlockSize(512);
        plugin_->setParameter(CompIn, 0.0f);
        for (int32_t band : {LfFreq, LmFreq, HmFreq, HfFreq}) choose(band, 0);
        for (int32_t gain : {LfGain, LmGain, HmGain, HfGain}) setGain(gain, 0.0f);
    }
    explicit operator bool() const { return plugin_ != nullptr; }

    void choose(int32_t index, int32_t choice) {
        const int32_t count = index == LmFreq || index == HmFreq ? 11 : 6;
        plugin_->setParameter(index, (static_cast<float>(choice) + 0.5f) / static_cast<float>(count));
    }
    void setGain(int32_t index, float db) { plugin_->setParameter(index, (db + 10.0f) / 20.0f); }
    void set(int32_t index, float normalized) { plugin_->setParameter(index, normalized); }
    void start() { plugin_->resume(); }

    // Both channels; the right one carries the impulse negated.
    std::vector<float> impulseResponse(int32_t frames) {
        std::vector<float> left(static_cast<size_t>(frames), 0.0f), right(left);
        left[0] = 1.0f;
        right[0] = -1.0f;
        plugin_->processStereo(left.data(), right.data(), frames, 512);
        for (int32_t i = 0; i < frames; ++i) EXPECT_EQ(right[size_t(i)], -left[size_t(i)]) << "frame " << i;
        return left;
    }
    void process(std::vector<float>& left, std::vector<float>& right, int32_t blockFrames = 256) {
        plugin_->processStereo(left.data(), right.data(), static_cast<int32_t>(left.size()), blockFrames);
    }
    float rate() const { return rate_; }

private:
    float rate_;
    std::unique_ptr<vsthost::Instance> plugin_;
};

struct Response {
    std::vector<float> h;
    double rate;

    std::complex<double> at(double hz) const {
        const double w = 2.0 * M_PI * hz / rate;
        // Rotating phasor, renormalised now and then so its length stays 1.
        const std::complex<double> step = std::polar(1.0, -w);
        std::complex<double> phasor = 1.0, sum = 0.0;
        for (size_t n = 0; n < h.size(); ++n) {
            sum += static_cast<double>(h[n]) * phasor;
            phasor *= step;
            if ((n & 1023) == 1023) phasor /= std::abs(phasor);
        }
        return sum;
    }
    double db(double hz) const { return 20.0 * std::log10(std::abs(at(hz))); }

    // Frequency between lo and hi where the level relative to `reference` crosses `levelDb`,
    // by bisection on a logarithmic axis; the level must be monotonic in between.
    double crossing(double lo, double hi, double levelDb, double reference) const {
        const bool rising = db(hi) > db(lo);
        for (int32_t i = 0; i < 24; ++i) {
            const double mid = std::sqrt(lo * hi);
            const bool above = db(mid) - reference > levelDb;
            if (above == rising) {
                hi = mid;
            } else {
                lo = mid;
            }
        }
        return std::sqrt(lo * hi);
    }
};

Response measure(Strip& strip, int32_t frames) {
    strip.start();
    return {strip.impulseResponse(frames), strip.rate()};
}

// --- High-pass and low-pass corners ---------------------------------------------------------------

struct CornerCase {
    int32_t choice;
    double cornerHz;
    double octaveDb;  // level one octave beyond the corner; NaN when not given
};

// Measured on the whole chain, whose band stages are flat only from about 20 Hz up; the
// "Off" corner (9.1 Hz) lies below that, so it is checked as infrasound removal.
TEST(EqualiserFilters, HighPassCornersAtEveryTableRate) {
    const CornerCase cases[] = {
        {1, 29.1, -15.1}, {2, 48.9, -15.3}, {3, 82.3, -15.6}, {4, 153.3, -15.1}, {5, 279.5, -15.1},
    };
    for (float rate : tableRates) {
        for (const CornerCase& c : cases) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, choice " << c.choice);
            Strip strip(rate);
            ASSERT_TRUE(strip);
            strip.choose(Hp, c.choice);
            const Response r = measure(strip, 1 << 16);
            const double reference = r.db(2000.0);
            EXPECT_NEAR(r.crossing(2.0, 1500.0, -3.0, reference), c.cornerHz, 0.01 * c.cornerHz);
            EXPECT_NEAR(r.db(c.cornerHz / 2.0) - reference, c.octaveDb, 0.3);
        }
    }
}

TEST(EqualiserFilters, HighPassOffStillRemovesInfrasound) {
    Strip strip(44100.0f);
    ASSERT_TRUE(strip);
    const Response r = measure(strip, 1 << 17);
    EXPECT_LT(r.db(5.0) - r.db(2000.0), -10.0);
}

struct LevelPoint {
    double hz;
    double db;
};

TEST(EqualiserFilters, LowPassCornersAndLevelsAtEveryTableRate) {
    const double notGiven = std::nan("");
    const CornerCase corners[] = {{0, 4027.0, -16.2}, {1, 5881.0, notGiven}, {2, 8899.0, notGiven}, {3, 13099.0, notGiven}};
    const struct {
        int32_t choice;
        LevelPoint point;
    } levels[] = {{4, {20000.0, -2.47}}, {5, {10000.0, -0.16}}, {5, {20000.0, -0.61}}};
    for (float rate : tableRates) {
        SCOPED_TRACE(rate);
        for (const CornerCase& c : corners) {
            SCOPED_TRACE(testing::Message() << "choice " << c.choice);
            Strip strip(rate);
            ASSERT_TRUE(strip);
            strip.choose(Lp, c.choice);
            const Response r = measure(strip, 1 << 15);
            const double reference = r.db(300.0);
            EXPECT_NEAR(r.crossing(1000.0, 20000.0, -3.0, reference), c.cornerHz, 0.01 * c.cornerHz);
            if (!std::isnan(c.octaveDb)) {
                EXPECT_NEAR(r.db(2.0 * c.cornerHz) - reference, c.octaveDb, 0.3);
            }
        }
        for (const auto& l : levels) {
            SCOPED_TRACE(testing::Message() << "choice " << l.choice << " at " << l.point.hz << " Hz");
            Strip strip(rate);
            ASSERT_TRUE(strip);
            strip.choose(Lp, l.choice);
            const Response r = measure(strip, 1 << 15);
            EXPECT_NEAR(r.db(l.point.hz) - r.db(300.0), l.point.db, 0.15);
        }
    }
}

// --- Rates, sign, EQ in ---------------------------------------------------------------------------------

bool isIdentity(const std::vector<float>& h) {
    if (h[0] != 1.0f) return false;
    return std::all_of(h.begin() + 1, h.end(), [](float x) { return x == 0.0f; });
}

// Every rate without tables leaves the whole equaliser out: the strip passes the impulse
// untouched.
TEST(EqualiserRates, OnlyTheFourTableRatesCarryTheEqualiser) {
    const struct {
        float rate;
        bool equalised;
    } cases[] = {{44100.0f, true},  {44100.4f, true},  {47999.6f, true},  {48000.0f, true},
                 {88200.0f, true},  {88199.6f, true},  {96000.0f, true},  {96000.4f, true},
                 {44100.5f, false}, {88200.5f, false}, {96000.5f, false}, {192000.0f, false},
                 {176400.0f, false}, {32000.0f, false}, {22050.0f, false}, {800.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        Strip strip(c.rate);
        ASSERT_TRUE(strip);
        strip.choose(Hp, 5);
        strip.choose(Lp, 0);
        strip.choose(HmFreq, 3);
        strip.setGain(HmGain, 8.0f);
        strip.start();
        EXPECT_EQ(isIdentity(strip.impulseResponse(4096)), !c.equalised);
    }
}

TEST(EqualiserChain, TheFourBandInversionsCancel) {
    for (float rate : tableRates) {
        SCOPED_TRACE(rate);
        Strip strip(rate);
        ASSERT_TRUE(strip);
        const Response r = measure(strip, 1 << 16);
        // Bands off and filters open: nearly flat, and in phase, at mid frequencies.
        for (double hz : {500.0, 1000.0, 3000.0}) {
            const std::complex<double> h = r.at(hz);
            EXPECT_NEAR(std::abs(h), 1.0, 0.05) << hz << " Hz";
            EXPECT_GT(h.real() / std::abs(h), 0.99) << hz << " Hz";
        }
    }
}

TEST(EqualiserChain, EqInSwitchesOnJustBelowHalf) {
    const struct {
        float value;
        bool equalised;
    } cases[] = {{0.0f, false}, {0.49994f, false}, {0.49996f, true}, {0.5f, true}, {1.0f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Strip strip(44100.0f);
        ASSERT_TRUE(strip);
        strip.choose(Hp, 4);
        strip.set(EqIn, c.value);
        strip.start();
        EXPECT_EQ(isIdentity(strip.impulseResponse(2048)), !c.equalised);
    }
}

// --- Band controls: codes and variants --------------------------------------------------------------

struct BandCase {
    const char* what;
    int32_t freq;
    int32_t choice;
    int32_t gain;
    float gainDb;
    double hz;       // where the level is read
    double expectDb; // relative to the level with the band at 0 dB
    double tolerance;
};

TEST(EqualiserBands, ChoicesReachTheirCurves) {
    const BandCase cases[] = {
        // Bells boost along the wide curve and cut along the narrow, deeper one.
        {"HM 1.5 kHz boost", HmFreq, 1, HmGain, 10.0f, 1470.0, 11.78, 1.0},
        {"HM 1.5 kHz cut", HmFreq, 1, HmGain, -10.0f, 1470.0, -18.75, 1.5},
        {"HM 8.2 kHz boost", HmFreq, 10, HmGain, 10.0f, 8231.0, 11.78, 1.0},
        {"HM 8.2 kHz cut", HmFreq, 10, HmGain, -10.0f, 8231.0, -18.75, 1.5},
        {"LM 220 Hz boost", LmFreq, 1, LmGain, 10.0f, 224.0, 11.78, 1.0},
        {"LM 220 Hz cut", LmFreq, 1, LmGain, -10.0f, 224.0, -18.75, 1.5},
        {"LM 1.2 kHz cut", LmFreq, 10, LmGain, -10.0f, 1206.0, -19.37, 1.5},
        // Shelves: HF codes run downward as the label rises; LF takes the shelf entries.
        {"HF 15 kHz", HfFreq, 5, HfGain, 10.0f, 16000.0, 16.0, 1.0},
        {"HF 15 kHz, half gain", HfFreq, 5, HfGain, 10.0f, 4070.0, 8.0, 1.5},
        {"HF 3.3 kHz", HfFreq, 1, HfGain, 10.0f, 16000.0, 18.0, 1.0},
        {"HF 3.3 kHz, half gain", HfFreq, 1, HfGain, 10.0f, 980.0, 9.0, 1.5},
        {"HF 3.3 kHz cut", HfFreq, 1, HfGain, -10.0f, 16000.0, -18.0, 1.0},
        {"LF 100 Hz", LfFreq, 3, LfGain, 10.0f, 20.0, 18.0, 1.0},
        {"LF 100 Hz, half gain", LfFreq, 3, LfGain, 10.0f, 335.0, 9.0, 1.5},
        {"LF 33 Hz", LfFreq, 1, LfGain, 10.0f, 20.0, 17.2, 1.0},
        {"LF 330 Hz, half gain", LfFreq, 5, LfGain, 10.0f, 1108.0, 9.0, 1.5},
    };
    for (float rate : tableRates) {
        for (const BandCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " at " << rate << " Hz");
            Strip flat(rate), shaped(rate);
            ASSERT_TRUE(flat && shaped);
            for (Strip* s : {&flat, &shaped}) s->choose(c.freq, c.choice);
            shaped.setGain(c.gain, c.gainDb);
            const Response base = measure(flat, 1 << 15), r = measure(shaped, 1 << 15);
            EXPECT_NEAR(r.db(c.hz) - base.db(c.hz), c.expectDb, c.tolerance);
        }
    }
}

TEST(EqualiserBands, BellVariantFollowsTheSignOfTheGain) {
    // Just below 0 dB the bell takes its cut curve; at 0 dB the boost curve. Both are
    // nearly flat, but they are different tables: the responses differ.
    Strip atZero(44100.0f), justBelow(44100.0f), zeroAgain(44100.0f);
    for (Strip* s : {&atZero, &justBelow, &zeroAgain}) {
        ASSERT_TRUE(*s);
        s->choose(HmFreq, 4);
    }
    atZero.setGain(HmGain, 0.0f);
    zeroAgain.setGain(HmGain, 0.0f);
    justBelow.setGain(HmGain, -0.05f);
    const Response a = measure(atZero, 8192), b = measure(justBelow, 8192), c = measure(zeroAgain, 8192);
    EXPECT_EQ(a.h, c.h);
    EXPECT_NE(a.h, b.h);
    EXPECT_NEAR(a.db(2715.0), b.db(2715.0), 0.3);
}

// --- Switching without clicks ------------------------------------------------------------------------

double largestStep(const std::vector<float>& x, size_t from, size_t to) {
    double most = 0.0;
    for (size_t i = from + 1; i < to; ++i) most = std::max(most, std::fabs(double(x[i]) - double(x[i - 1])));
    return most;
}

struct SwitchCase {
    const char* what;
    int32_t index;
    float before;
    float after;
};

TEST(EqualiserSwitching, CurveChangesCrossfadeWithoutAClick) {
    const SwitchCase cases[] = {
        {"HM frequency", HmFreq, (1 + 0.5f) / 11, (9 + 0.5f) / 11},
        {"HM boost to cut (variant)", HmGain, 0.8f, 0.2f},
        {"LM frequency", LmFreq, (2 + 0.5f) / 11, (8 + 0.5f) / 11},
        {"HP choice", Hp, 0.5f / 6, 5.5f / 6},
        {"LP choice", Lp, 5.5f / 6, 0.5f / 6},
        {"LF frequency", LfFreq, 1.5f / 6, 5.5f / 6},
        {"HF frequency", HfFreq, 1.5f / 6, 4.5f / 6},
    };
    for (float rate : tableRates) {
        for (const SwitchCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " at " << rate << " Hz");
            Strip strip(rate);
            ASSERT_TRUE(strip);
            for (int32_t band : {LfFreq, LmFreq, HmFreq, HfFreq}) strip.choose(band, 2);
            for (int32_t gain : {LfGain, LmGain, HmGain, HfGain}) strip.setGain(gain, 6.0f);
            strip.set(c.index, c.before);
            strip.start();
            const size_t half = size_t(rate);  // one second each side of the change
            std::vector<float> left(2 * half), right(2 * half);
            for (size_t i = 0; i < left.size(); ++i) {
                left[i] = right[i] = static_cast<float>(0.2 * std::sin(2.0 * M_PI * 700.0 * double(i) / rate));
            }
            std::vector<float> first(left.begin(), left.begin() + long(half)), firstR(first);
            std::vector<float> second(left.begin() + long(half), left.end()), secondR(second);
            strip.process(first, firstR);
            strip.set(c.index, c.after);
            strip.process(second, secondR);
            std::vector<float> out(first);
            out.insert(out.end(), second.begin(), second.end());
            const size_t settle = half / 2;
            const double steady = std::max(largestStep(out, settle, half), largestStep(out, out.size() - settle, out.size()));
            const double around = largestStep(out, half - 256, half + half / 4);
            EXPECT_GT(steady, 0.0);
            EXPECT_LT(around, 1.1 * steady);
        }
    }
}

}  // namespace
