// The one-pole step shared by the smoothers of the signal path, and the processing rate.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/signal_path.h"
#include "dsp/smoothing.h"

namespace {

float coefficientFor(double fs) { return 1.0f - expf(-1.0f / (static_cast<float>(fs) * 0.02f)); }

// Steps until the value equals its target, or -1 when it stops short.
int stepsToArrive(float from, float to, double fs, bool withArrivalOnStall) {
    const float coef = coefficientFor(fs);
    float x = from;
    for (int i = 1; i < 1000000; ++i) {
        float next = withArrivalOnStall ? smoothToward(x, to, coef, 0.0001f) : x + coef * (to - x);
        if (!withArrivalOnStall && std::fabs(to - next) < 0.0001f) next = to;
        if (next == to) return i;
        if (next == x) return -1;
        x = next;
    }
    return -1;
}

TEST(Smoothing, ArrivesWhereAPlainStepStalls) {
    const float plus12dB = powf(10.0f, 12.0f / 20.0f);
    const float plus7dB = powf(10.0f, 7.0f / 20.0f);
    struct Case {
        const char* name;
        float from, to;
        double fs;
    };
    const Case cases[] = {
        {"+12 dB output from 0 dB at 44.1 kHz", 1.0f, plus12dB, 44100.0},
        {"+7 dB output from 0 dB at 44.1 kHz", 1.0f, plus7dB, 44100.0},
        {"onto 1.0 from above at 96 kHz", plus12dB, 1.0f, 96000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // the fault being mended: without arrival-on-stall these never get there
        EXPECT_EQ(stepsToArrive(c.from, c.to, c.fs, false), -1);
        const int steps = stepsToArrive(c.from, c.to, c.fs, true);
        EXPECT_GT(steps, 0);
        // a 20 ms one-pole to within 1e-4 of a few units takes about ln(4e4) time constants
        EXPECT_LT(steps, static_cast<int>(12 * 0.02 * c.fs));
    }
}

TEST(Smoothing, SnapsWithinTolerance) {
    EXPECT_EQ(smoothToward(0.99995f, 1.0f, 0.001f, 0.0001f), 1.0f);
    EXPECT_LT(smoothToward(0.5f, 1.0f, 0.001f, 0.0001f), 1.0f);
    EXPECT_EQ(smoothToward(1.0f, 1.0f, 0.001f, 0.0001f), 1.0f);
}

TEST(ProcessingRate, UnusableHostRatesRunAt44100) {
    struct Case {
        double host, fs;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {{44100.0, 44100.0}, {48000.0, 48000.0}, {1000.5, 1000.5},   {96000.0, 96000.0},
                          {1000.0, 44100.0},  {0.0, 44100.0},     {-48000.0, 44100.0}, {inf, 44100.0},
                          {-inf, 44100.0},    {std::nan(""), 44100.0}, {1e300, 44100.0}};
    for (const Case& c : cases) EXPECT_EQ(processingRate(c.host), c.fs) << c.host;
}

}  // namespace
