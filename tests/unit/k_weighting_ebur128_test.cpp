// Our K-weighted energy against Debian's libebur128 on the same signal: integrated
// loudness of a steady stereo signal is -0.691 + 10 log10 of the mean K-weighted energy.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <vector>

#include "dsp/compressor_stage.h"

namespace {

// Builds an interleaved stereo signal of steady sines and compares the loudness from
// KWeightingFilter with libebur128's at three sample rates. Each channel mixes a lower and a
// higher tone, so the weighting is tried at several frequencies at once.
std::vector<float> testSignal(double fs, int frames) {
    std::vector<float> x(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = i / fs;
        x[2 * i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 997.0 * t) + 0.2 * std::sin(2 * M_PI * 6100.0 * t));
        x[2 * i + 1] = static_cast<float>(0.25 * std::sin(2 * M_PI * 120.0 * t) + 0.1 * std::sin(2 * M_PI * 3300.0 * t));
    }
    return x;
}

TEST(KWeightingAgainstLibebur128, SameLoudnessOfASteadySignal) {
    for (double fs : {44100.0, 48000.0, 96000.0}) {
        const int frames = static_cast<int>(fs * 6.0);
        const std::vector<float> x = testSignal(fs, frames);

        ebur128_state* meter = ebur128_init(2, static_cast<unsigned long>(fs), EBUR128_MODE_I);
        ASSERT_NE(meter, nullptr);
        ASSERT_EQ(ebur128_add_frames_float(meter, x.data(), static_cast<size_t>(frames)), EBUR128_SUCCESS);
        double reference = 0.0;
        ASSERT_EQ(ebur128_loudness_global(meter, &reference), EBUR128_SUCCESS);
        // The library takes the address of the handle.
        ebur128_destroy(&meter);

        KWeightingFilter k;
        k.setup(fs);
        double energy = 0.0;
        // The filter keeps state between calls, so frames go in once each and in order.
        for (int i = 0; i < frames; ++i) energy += k.frameEnergy(x[2 * i], x[2 * i + 1]);
        // A plain mean over all frames can stand in for the library's gated one because the level
        // is steady. The tolerance leaves room for the filter's start.
        const double ours = -0.691 + 10.0 * std::log10(energy / frames);
        EXPECT_NEAR(ours, reference, 0.02) << fs;
    }
}

}  // namespace
