// prepare handed rates no host should send: the strip runs as at 1000 Hz or less
// (44.1 kHz processing, no equaliser), and no NaN reaches its state.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/unit/strip_block.h"

namespace {

std::vector<float> render(double rate) {
    Kavrel strip;
    strip.setNormalized(2, 0.3f);   // threshold -25 dB
    strip.setNormalized(19, 1.0f);  // "Auto" release
    strip.setNormalized(20, 1.0f);  // auto make-up
    strip.prepare(256, rate);
    std::vector<float> left(256), right(256), all;
    for (int block = 0; block < 200; ++block) {
        for (int i = 0; i < 256; ++i) {
            left[i] = 0.8f * std::sin(0.05f * static_cast<float>(block * 256 + i));
            right[i] = -left[i];
        }
        processInPlace(strip, left.data(), right.data(), 256);
        all.insert(all.end(), left.begin(), left.end());
    }
    for (int32_t meter : {16, 17, 22}) EXPECT_TRUE(std::isfinite(strip.normalized(meter)));
    return all;
}

TEST(PrepareRate, UnusableRatesRunLikeALowRate) {
    const std::vector<float> reference = render(1000.0);
    const double inf = std::numeric_limits<double>::infinity();
    for (double rate : {std::nan(""), inf, -inf, 0.0, -48000.0, 1e300}) {
        const std::vector<float> out = render(rate);
        for (float x : out) ASSERT_TRUE(std::isfinite(x)) << rate;
        EXPECT_EQ(out, reference) << rate;
    }
}

}  // namespace
