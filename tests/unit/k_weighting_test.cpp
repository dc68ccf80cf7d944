// The K-weighting filter behind the automatic make-up gain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "dsp/compressor_stage.h"

namespace {

// Digit-for-digit comparison is possible only at 48 kHz, the rate ITU-R BS.1770 tabulates. Other
// rates are covered by the measured response in ResponseShape.
TEST(KWeighting, CoefficientsAt48kHzAreThePublishedOnes) {
    KWeightingFilter k;
    k.setup(48000.0);
    struct Case {
        const char* name;
        double ours;
        double published;
    };
    const Case cases[] = {
        {"shelf b0", k.b0, 1.53512485958697},  {"shelf b1", k.b1, -2.69169618940638},
        {"shelf b2", k.b2, 1.19839281085285},  {"shelf a1", k.a1, -1.69065929318241},
        {"shelf a2", k.a2, 0.73248077421585},  {"high-pass a1", k.ha1, -1.99004745483398},
        {"high-pass a2", k.ha2, 0.99007225036621},
    };
    // The published figures carry 14 decimals, so 1e-12 leaves room for their rounding and little
    // else.
    for (const Case& c : cases) EXPECT_NEAR(c.ours, c.published, 1e-12) << c.name;
}

// Drives the left channel with a full-scale sine and the right with silence, then compares the
// mean filtered energy per frame with the 0.5 such a sine has unfiltered.
double steadyGainDb(double fs, double frequency) {
    KWeightingFilter k;
    k.setup(fs);
    const int settle = static_cast<int>(fs);  // the high-pass rings for a while at low frequencies
    // One second holds a whole number of cycles at any whole-number frequency, so no partial cycle
    // skews the mean.
    const int measure = static_cast<int>(fs);
    double energy = 0.0;
    for (int i = 0; i < settle + measure; ++i) {
        const float x = static_cast<float>(std::sin(2.0 * M_PI * frequency * i / fs));
        // The filter has to run through the settling frames too, since its state builds up there;
        // only their energy is left out of the sum.
        const double e = k.frameEnergy(x, 0.0f);
        if (i >= settle) energy += e;
    }
    // A mean energy of 0.5 gives 0 dB; 1.25 gives 10 log10(2.5), about 3.98 dB, inside the shelf's
    // limits in ResponseShape.
    return 10.0 * std::log10(energy / measure / 0.5);  // against the sine's own mean square
}

TEST(KWeighting, ResponseShape) {
    struct Case {
        double fs, frequency, lowDb, highDb;
    };
    // About +4 dB above the shelf, close to 0 dB in the middle, falling below 38 Hz.
    const Case cases[] = {
        {48000.0, 10000.0, 3.8, 4.2}, {44100.0, 10000.0, 3.8, 4.2}, {96000.0, 10000.0, 3.8, 4.2},
        {48000.0, 500.0, -0.2, 0.3},  {48000.0, 20.0, -14.0, -5.0},
    };
    for (const Case& c : cases) {
        const double g = steadyGainDb(c.fs, c.frequency);
        EXPECT_GT(g, c.lowDb) << c.fs << " Hz rate, " << c.frequency << " Hz";
        EXPECT_LT(g, c.highDb) << c.fs << " Hz rate, " << c.frequency << " Hz";
    }
}

TEST(KWeighting, ClearForgetsTheSignal) {
    KWeightingFilter k;
    k.setup(44100.0);
    for (int i = 0; i < 100; ++i) k.frameEnergy(0.9f, -0.9f);
    k.clear();
    // A recursive filter still holding state would ring on into a silent frame, so exactly zero
    // shows that nothing was left.
    EXPECT_EQ(k.frameEnergy(0.0f, 0.0f), 0.0);
}

// The stage's measurement of a chunk gives, bit for bit, the energies of measuring its
// input and its compressed signal frame by frame, over chunks of any length, with spikes
// at the loudest level the signal path lets through.
TEST(KWeighting, StageMeasuresAsFrameByFrame) {
    for (int32_t length : {1, 31, 32}) {
        // -1 stands for no spike. At length 1 the other three positions all fall on frame 0.
        for (int32_t spikeFrame : {-1, 0, length / 2, length - 1}) {
            for (float spike : {1.0e4f, -1.0e4f}) {
                CompressorStage stage;
                stage.setup(48000.0);
                KWeightingFilter input;
                KWeightingFilter compressed;
                input.setup(48000.0);
                compressed.setup(48000.0);
                // Different, non-zero starting totals show that measureLoudness adds to what it is
                // given and does not swap the two.
                double energyPre = 0.25;
                double energyPost = 0.125;
                double expectedPre = energyPre;
                double expectedPost = energyPost;
                // The spike comes in the middle chunk, so the last chunk checks that its ringing
                // is carried over the chunk boundary.
                for (int32_t chunk = 0; chunk < 3; ++chunk) {
                    float left[32];
                    float right[32];
                    float gain[32];
                    for (int32_t i = 0; i < length; ++i) {
                        const double t = 32 * chunk + i;
                        left[i] = static_cast<float>(0.8 * std::sin(0.05 * t));
                        right[i] = static_cast<float>(-0.6 * std::cos(0.11 * t));
                        gain[i] = static_cast<float>(0.5 + 0.4 * std::sin(0.3 * t));
                    }
                    // Even frames put the spike in the left channel, odd ones in the right.
                    if (chunk == 1 && spikeFrame >= 0) (spikeFrame % 2 == 0 ? left : right)[spikeFrame] = spike;
                    stage.measureLoudness(left, right, gain, length, energyPre, energyPost);
                    for (int32_t i = 0; i < length; ++i) {
                        expectedPre += input.frameEnergy(left[i], right[i]);
                        // The products are formed in float and summed in frame order, because
                        // EXPECT_EQ allows no rounding difference.
                        expectedPost += compressed.frameEnergy(left[i] * gain[i], right[i] * gain[i]);
                    }
                    const auto where = ::testing::Message() << length << " frames, chunk " << chunk << ", frame "
                                                            << spikeFrame << ", " << spike;
                    EXPECT_EQ(energyPre, expectedPre) << where;
                    EXPECT_EQ(energyPost, expectedPost) << where;
                }
            }
        }
    }
}

}  // namespace
