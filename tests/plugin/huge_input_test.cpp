// A block of absurdly large but finite samples (a broken source, a bad gain upstream)
// must not leave the strip ringing: at default settings the output is back near silence
// within 50 ms, while ordinary loud input still passes through the equaliser.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/plugin/plugin_fixture.h"

namespace {

constexpr int32_t kBlock = 256;

struct HugeCase {
    float rate;
    float value;
};

class HugeInput : public PluginTest {
protected:
    // Noise for 0.5 s, one block of `value`, then silence; the output from the end of
    // that block on.
    std::vector<float> outputAfter(float rate, float value) {
        plugin->setSampleRate(rate);
        plugin->setBlockSize(kBlock);
        plugin->resume();
        const int32_t before = static_cast<int32_t>(0.5f * rate) / kBlock;
        const int32_t after = static_cast<int32_t>(1.0f * rate) / kBlock;
        uint32_t seed = 12345u;
        std::vector<float> tail;
        for (int32_t b = 0; b < before + 1 + after; ++b) {
            std::vector<float> left(kBlock), right(kBlock);
            for (int32_t i = 0; i < kBlock; ++i) {
                seed = seed * 1664525u + 1013904223u;
                const float noise = (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f) * 0.4f;
                left[size_t(i)] = b < before ? noise : b == before ? value : 0.0f;
                right[size_t(i)] = b < before ? -noise : b == before ? -value : 0.0f;
            }
            float* channels[2] = {left.data(), right.data()};
            plugin->processReplacing(channels, channels, kBlock);
            if (b > before) {
                for (int32_t i = 0; i < kBlock; ++i) tail.push_back(std::max(std::fabs(left[size_t(i)]), std::fabs(right[size_t(i)])));
            }
        }
        return tail;
    }
};

TEST_F(HugeInput, TheStripRecoversWithinFiftyMilliseconds) {
    const HugeCase cases[] = {{48000.0f, 1.0e30f}, {44100.0f, 1.0e30f}, {48000.0f, 1.0e10f}, {44100.0f, -1.0e20f}};
    for (const HugeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, a block of " << c.value);
        SetUp();
        const std::vector<float> tail = outputAfter(c.rate, c.value);
        const size_t settled = static_cast<size_t>(0.05f * c.rate);
        ASSERT_GT(tail.size(), settled);
        for (const float peak : tail) ASSERT_TRUE(std::isfinite(peak));
        const float late = *std::max_element(tail.begin() + static_cast<std::ptrdiff_t>(settled), tail.end());
        EXPECT_LT(late, 1.0e-3f);
    }
}

// Loud but real input (+40 dBFS, far beyond full scale, below the limit) is filtered, not dropped.
TEST_F(HugeInput, LoudInputStillPasses) {
    const std::vector<float> tail = outputAfter(48000.0f, 100.0f);
    EXPECT_GT(*std::max_element(tail.begin(), tail.begin() + 64), 1.0e-3f);
}

}  // namespace
