// The compressor model on its own: design values by ratio, and the solver's bounds
// over a spread of hard inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "dsp/compressor_model.h"

namespace {

// Natively every float of the bounded exponents; under the emulator a sample of them (the
// arithmetic is the same on every CPU, which the digests check).
#ifdef KAVREL_EXHAUSTIVE_SWEEPS
constexpr uint32_t kBoundsStride = 1;
constexpr uint32_t kMaxWorkers = 8;
#else
constexpr uint32_t kBoundsStride = 4099;
constexpr uint32_t kMaxWorkers = 1;
#endif

CompressorModel designed(int32_t ratio, int32_t attack, int32_t release, float threshold, double fs = 44100.0) {
    CompressorModel model;
    model.fs = fs;
    model.design(compressorSettings(ratio, attack, release, threshold));
    return model;
}

CompressorModel designedForRatio(double ratio) {
    CompressorModel model;
    CompressorSettings s = compressorSettings(1, 3, 2, 0.0f);
    s.ratio = ratio;
    model.design(s);
    return model;
}

TEST(CompressorDesign, RatioFourUsesTheMiddleColumn) {
    const CompressorModel m = designedForRatio(4.0);
    EXPECT_DOUBLE_EQ(m.thrShift, -24.0 + 22.7971624906366);
    EXPECT_DOUBLE_EQ(m.G, std::pow(10.0, 1.5558554893254837));
    EXPECT_DOUBLE_EQ(m.f, -1.162689555715825 * 0.11512925464970228);
}

TEST(CompressorDesign, RatiosAtOrBelowTheFloorUseTheFirstColumn) {
    for (double ratio : {1.01, 1.0, 0.5, 2.0}) {
        const CompressorModel m = designedForRatio(ratio);
        SCOPED_TRACE(ratio);
        EXPECT_DOUBLE_EQ(m.thrShift, -24.0 + 32.39281337895404);
        EXPECT_DOUBLE_EQ(m.G, std::pow(10.0, 0.6229021228640407));
    }
}

TEST(CompressorDesign, RatioBetweenPointsInterpolatesInLogRatio) {
    // ratio sqrt(40) lies halfway between 4 and 10 on the log axis
    const CompressorModel m = designedForRatio(std::sqrt(40.0));
    EXPECT_NEAR(m.thrShift, -24.0 + 0.5 * (22.7971624906366 + 18.899302440611837), 1e-12);
}

TEST(CompressorDesign, AutoReleaseCoefficients) {
    const CompressorModel m = designed(1, 3, CompressorControls::kAutoRelease, 0.0f);
    const double T = 1.0 / 44100.0;
    EXPECT_EQ(m.settings.autoRelease, 1);
    EXPECT_DOUBLE_EQ(m.alpha, T / (1.3116557140028624 * 0.04277));
    // (1 - gamma) z + beta y: the slow state keeps below the gain reduction it follows
    EXPECT_GT(m.gamma, m.beta);
    EXPECT_GT(m.beta, 0.0);
}

// Signals that stress the solver: steps from silence to full scale and beyond,
// bursts far above any threshold, and values no host should send.
std::vector<float> stressSignal() {
    std::vector<float> x;
    const float levels[] = {0.0f, 1e-6f, 0.01f, 0.5f, 1.0f, 4.0f, 1000.0f, 1e6f, 3e7f, 1e30f,
                            std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                            1e-30f, 0.2f};
    for (float level : levels) {
        for (int i = 0; i < 300; ++i) x.push_back((i % 2 ? -level : level) * (i % 7 == 0 ? 0.3f : 1.0f));
        for (int i = 0; i < 40; ++i) x.push_back(0.0f);
    }
    return x;
}

TEST(CompressorSolver, StaysInItsBracketAndWithinSixtyPasses) {
    const std::vector<float> x = stressSignal();
    int32_t mostPasses = 0;
    int64_t solvedSteps = 0;
    for (int32_t ratio = 0; ratio < 3; ++ratio)
        for (int32_t attack = 0; attack < 6; ++attack)
            for (int32_t release : {0, 3, CompressorControls::kAutoRelease})
                for (float threshold : {-40.0f, -10.0f, 10.0f})
                    for (double fs : {44100.0, 192000.0}) {
                        CompressorModel m = designed(ratio, attack, release, threshold, fs);
                        for (size_t i = 0; i < x.size(); ++i) {
                            const float right = x[(i * 7) % x.size()];
                            const CompressorStepReport step = m.step(x[i], right);
                            const float y = m.gainReduction;
                            const float l = step.releaseCandidate;
                            ASSERT_TRUE(std::isfinite(y)) << i;
                            ASSERT_LE(step.passes, CompressorModel::kMaxPasses);
                            ASSERT_GE(y, l) << "ratio " << ratio << " attack " << attack << " at " << i;
                            ASSERT_LE(y, std::max(l, 60.0f));
                            ASSERT_TRUE(std::isfinite(m.slowState));
                            mostPasses = std::max(mostPasses, step.passes);
                            solvedSteps += step.passes > 0;
                        }
                    }
    // The signal really drives the search, and it needs a few passes.
    EXPECT_GT(solvedSteps, 1000);
    EXPECT_GT(mostPasses, 1);
}

TEST(CompressorSolver, InvalidAndHugeDetectorInputs) {
    struct Case {
        const char* name;
        float input;
        float equivalent;
    };
    const Case cases[] = {
        {"NaN reads as silence", std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {"infinity reads as the detector limit", std::numeric_limits<float>::infinity(), 1e6f},
        {"huge reads as the detector limit", 1e20f, 1e6f},
        {"negative huge likewise", -1e20f, 1e6f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompressorModel a = designed(2, 0, 1, -40.0f);
        CompressorModel b = a;
        // warm up both with the same compression so the comparison is not trivial
        for (int i = 0; i < 200; ++i) {
            a.step(0.8f, -0.8f);
            b.step(0.8f, -0.8f);
        }
        for (int i = 0; i < 200; ++i) {
            a.step(c.input, 0.0f);
            b.step(c.equivalent, 0.0f);
            ASSERT_EQ(a.gainReduction, b.gainReduction) << i;
        }
    }
}

TEST(CompressorSolver, SearchTopsOutAtSixtyDb) {
    // Fast attack, highest ratio, lowest threshold, detector at its limit: the gain
    // computer asks for more than the search allows.
    CompressorModel m = designed(2, 0, 3, -40.0f, 1000000.0);
    float highest = 0.0f;
    for (int i = 0; i < 200000; ++i) {
        m.step(1e6f, 1e6f);
        highest = std::max(highest, m.gainReduction);
    }
    EXPECT_LE(highest, 60.0f);
    EXPECT_GT(highest, 30.0f);
}

TEST(CompressorModelRun, WritesMinusGainReductionPerFrame) {
    CompressorModel m = designed(1, 1, 1, -30.0f);
    CompressorModel twin = m;
    float left[32], right[32], gain[32];
    for (int i = 0; i < 32; ++i) {
        left[i] = 0.7f * std::sin(0.3f * i);
        right[i] = -0.5f * std::cos(0.2f * i);
    }
    m.run(left, right, 32, gain);
    for (int i = 0; i < 32; ++i) {
        twin.step(left[i], right[i]);
        EXPECT_EQ(gain[i], -twin.gainReduction);
    }
    EXPECT_LT(gain[31], -0.1f);
}

// run takes its detector levels another way than step (on 32-bit ARM four frames at a
// time, on the floats' bits): the same gains for every kind of input on either side,
// over runs whose length leaves every remainder of four and crosses its 32-frame pieces.
TEST(CompressorModelRun, HardInputsGiveTheGainsOfStep) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float inputs[] = {0.5f,    -0.9f,  nan,    -nan,    inf,      -inf,   1e20f,    -1e7f,
                            1e6f,    1.1e6f, 0.0f,   -0.0f,   1e-12f,   -1e-12f, 9.9e-13f, 1e-40f,
                            -1e-45f, 0.05f,  -0.25f, 0.999f, 1e-3f,    3.0f,   -0.7f,    0.125f};
    constexpr size_t kInputs = sizeof inputs / sizeof inputs[0];
    for (const int32_t release : {1, CompressorControls::kAutoRelease}) {
        for (int32_t n = 1; n <= 70; ++n) {
            SCOPED_TRACE(testing::Message() << "release " << release << ", " << n << " frames");
            CompressorModel m = designed(2, 0, release, -40.0f);
            CompressorModel twin = m;
            const auto frames = static_cast<size_t>(n);
            std::vector<float> left(frames), right(frames), gain(frames);
            for (size_t i = 0; i < frames; ++i) {
                left[i] = inputs[(i * 7 + frames) % kInputs];
                right[i] = inputs[(i * 5 + 3 * frames) % kInputs];
            }
            m.run(left.data(), right.data(), n, gain.data());
            for (size_t i = 0; i < frames; ++i) {
                twin.step(left[i], right[i]);
                ASSERT_EQ(std::bit_cast<uint32_t>(gain[i]), std::bit_cast<uint32_t>(-twin.gainReduction))
                    << "frame " << i << ": " << left[i] << ", " << right[i];
            }
            ASSERT_EQ(m.slowState, twin.slowState);
        }
    }
}

// The solver's level m of a frame: the detector's peak (NaN and levels below 1e-12 as
// 1e-12, at most 1e6) in nepers, shifted by the threshold, in single precision.
float levelOf(const CompressorModel& model, float left, float right) {
    const float peak = std::fabs(left) < std::fabs(right) ? std::fabs(right) : std::fabs(left);
    const float d = peak >= 1e-12f ? std::min(peak, 1e6f) : 1e-12f;
    return portable::logOfNormal(d) + static_cast<float>(model.thrShift * CompressorModel::kDbToNeper);
}

// A run takes its frames' levels ahead, in lanes, and settles frames whose level is below
// the no-attack exponent before their release candidate is known, which holds as the
// state never goes below 0. Runs of every length up to past one block of levels, on
// signals that cross every branch of the solver (silence, NaN, a burst far above the
// threshold, a slow swell, noise), for every ratio and both release kinds, give step's
// numbers frame by frame and leave the state at 0 or above; and every step attacks
// exactly where the gain computer itself asks for it.
TEST(CompressorModelRun, LevelsAheadGiveStepsNumbersAndTheStateStaysNonNegative) {
    constexpr int32_t kFrames = 6000;
    std::vector<float> left(kFrames), right(kFrames);
    uint32_t noise = 12345u;
    for (int32_t i = 0; i < kFrames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const float white = static_cast<float>(static_cast<int32_t>(noise)) * 0x1p-31f;
        const float swell = 0.9f * std::sin(0.0011f * static_cast<float>(i));
        float x = i < 1500 ? white * swell : (i < 2500 ? swell : white * 0.05f);
        if (i > 3000 && i < 3400) x = 300.0f * white;
        if (i == 3500 || i == 3501) x = std::numeric_limits<float>::quiet_NaN();
        if (i > 4000 && i < 4600) x = 0.0f;
        left[static_cast<size_t>(i)] = x;
        right[static_cast<size_t>(i)] = i % 7 == 0 ? -x : 0.5f * x;
    }
    for (int32_t ratio = 0; ratio < 3; ++ratio) {
        for (int32_t release : {0, CompressorControls::kAutoRelease}) {
            SCOPED_TRACE(testing::Message() << "ratio choice " << ratio << ", release choice " << release);
            CompressorModel ran = designed(ratio, 1, release, -30.0f);
            CompressorModel stepped = ran;
            std::vector<float> gainDb(kFrames);
            int32_t attacks = 0;
            for (int32_t start = 0, length = 1; start < kFrames; start += length, length = length % 37 + 1) {
                const int32_t n = std::min(length, kFrames - start);
                ran.run(left.data() + start, right.data() + start, n, gainDb.data() + start);
                for (int32_t i = start; i < start + n; ++i) {
                    const float x = left[static_cast<size_t>(i)], xr = right[static_cast<size_t>(i)];
                    const CompressorStepReport report = stepped.step(x, xr);
                    if (report.passes > 0) ++attacks;
                    // The step attacked exactly where the gain computer at its release
                    // candidate asks for more (from the no-attack exponent N on).
                    const float l = report.releaseCandidate;
                    const float e = levelOf(stepped, x, xr) + static_cast<float>(stepped.f) * l;
                    const bool asks = e >= static_cast<float>(stepped.N) && stepped.gainComputerAt(e) > l;
                    ASSERT_EQ(asks, stepped.gainReduction != l) << i;
                    ASSERT_EQ(gainDb[static_cast<size_t>(i)], -stepped.gainReduction) << i;
                    ASSERT_GE(stepped.gainReduction, 0.0f) << i;
                    ASSERT_GE(stepped.slowState, 0.0f) << i;
                }
                ASSERT_EQ(ran.slowState, stepped.slowState) << start;
            }
            EXPECT_GT(attacks, 100);
        }
    }
}

// The early decision between attack and release is exact: for every float exponent e from
// which the solver decides by the gain computer's bounds, and every ratio, the lower bound
// is at most u(e) and the upper bound at least u(e), u as the solver computes it. So a
// release candidate below the lower bound gets attack, one above the upper bound release,
// exactly as the gain computer itself would decide.
TEST(CompressorSolver, EarlyDecisionBoundsHoldForEveryExponent) {
    const uint32_t first = std::bit_cast<uint32_t>(CompressorModel::kBoundedLow);
    const uint32_t last = std::bit_cast<uint32_t>(CompressorModel::kBoundedHigh);
    for (int32_t ratio = 0; ratio < 3; ++ratio) {
        SCOPED_TRACE(testing::Message() << "ratio choice " << ratio);
        const CompressorModel model = designed(ratio, 2, CompressorControls::kAutoRelease, -20.0f);
        std::mutex lock;
        int64_t checked = 0;
        std::vector<float> failures;
        double tightestLower = 1.0;  // smallest (u - lower) / u
        double tightestUpper = 1.0;  // smallest (upper - u) / u
        const uint32_t workers = std::clamp<uint32_t>(std::thread::hardware_concurrency(), 1, kMaxWorkers);
        const auto share = [&](uint32_t w) {
            int64_t mine = 0;
            std::vector<float> wrong;
            double lowerSlack = 1.0, upperSlack = 1.0;
            for (uint64_t bits = first + static_cast<uint64_t>(w) * kBoundsStride; bits <= last;
                 bits += static_cast<uint64_t>(workers) * kBoundsStride) {
                const float e = std::bit_cast<float>(static_cast<uint32_t>(bits));
                const float u = model.gainComputerAt(e);
                const CompressorModel::GainBounds b = model.gainBoundsAt(e);
                ++mine;
                if (!(b.lower <= u && u <= b.upper)) {
                    if (wrong.size() < 8) wrong.push_back(e);
                    continue;
                }
                lowerSlack = std::min(lowerSlack, (static_cast<double>(u) - b.lower) / u);
                upperSlack = std::min(upperSlack, (static_cast<double>(b.upper) - u) / u);
            }
            const std::lock_guard<std::mutex> hold(lock);
            checked += mine;
            failures.insert(failures.end(), wrong.begin(), wrong.end());
            tightestLower = std::min(tightestLower, lowerSlack);
            tightestUpper = std::min(tightestUpper, upperSlack);
        };
        std::vector<std::thread> threads;
        for (uint32_t w = 0; w < workers; ++w) threads.emplace_back(share, w);
        for (std::thread& t : threads) t.join();
        EXPECT_EQ((last - first) / kBoundsStride + 1, checked);
        for (float e : failures) ADD_FAILURE() << "bounds miss u at e = " << e;
        std::printf("ratio choice %d: %lld exponents, smallest slack below u %.3g, above u %.3g\n", ratio,
                    static_cast<long long>(checked), tightestLower, tightestUpper);
    }
}

}  // namespace

// Moving the threshold keeps the rest of the design: the model then computes what a model
// designed afresh for that threshold computes, bit for bit, for every ratio and release.
TEST(CompressorDesign, MovedThresholdIsTheFreshDesign) {
    for (int32_t ratio = 0; ratio < 3; ++ratio) {
        for (int32_t release : {1, CompressorControls::kAutoRelease}) {
            SCOPED_TRACE(testing::Message() << "ratio choice " << ratio << ", release choice " << release);
            CompressorModel moved = designed(ratio, 2, release, -10.0f);
            moved.moveThreshold(-33.3f);
            CompressorModel fresh = designed(ratio, 2, release, -33.3f);
            EXPECT_EQ(moved.settings.thresholdOffset, fresh.settings.thresholdOffset);
            EXPECT_EQ(moved.thrShift, fresh.thrShift);
            for (int32_t i = 0; i < 4000; ++i) {
                const float x = 0.8f * std::sin(0.013f * i) * std::sin(0.0007f * i);
                moved.step(x, -0.6f * x);
                fresh.step(x, -0.6f * x);
                ASSERT_EQ(moved.gainReduction, fresh.gainReduction) << i;
                ASSERT_EQ(moved.slowState, fresh.slowState) << i;
            }
            EXPECT_GT(fresh.gainReduction + fresh.slowState, 0.0f);
        }
    }
}
