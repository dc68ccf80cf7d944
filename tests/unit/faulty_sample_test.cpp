// What the signal path takes as a faulty input sample, and its copy of the input that
// puts silence there: four lanes at a time, the same bits as sample by sample.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/faulty_sample.h"

namespace {

// The limit rule is stated a second time in plain arithmetic and used to judge isAudio over a
// sweep of bit patterns, after a table of edge values. The last test then takes audioOrSilence as
// the reference for copyAudio, moving one fault through each position of buffers whose lengths
// fall on and around multiples of four.
bool audioByValue(float x) { return std::isfinite(x) && std::fabs(x) <= 1.0e4f; }

TEST(FaultySample, NonFiniteOrBeyondTenThousand) {
    struct Case {
        float x;
        bool audio;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {0.0f, true},
        {-0.0f, true},
        {std::numeric_limits<float>::denorm_min(), true},
        {1.0f, true},
        {1.0e4f, true},
        {-1.0e4f, true},
        {std::nextafter(1.0e4f, inf), false},
        {std::nextafter(-1.0e4f, -inf), false},
        {3.0e5f, false},
        {std::numeric_limits<float>::max(), false},
        {inf, false},
        {-inf, false},
        {std::numeric_limits<float>::quiet_NaN(), false},
        {-std::numeric_limits<float>::quiet_NaN(), false},
        {std::bit_cast<float>(0x7f800001u), false},  // a signalling NaN
        {std::bit_cast<float>(0xffffffffu), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(isAudio(c.x), c.audio);
        // Compared as bits because -0.0f equals 0.0f as a float and a NaN equals nothing: audio
        // must keep even its sign bit, and a fault must become positive zero.
        EXPECT_EQ(std::bit_cast<uint32_t>(audioOrSilence(c.x)), c.audio ? std::bit_cast<uint32_t>(c.x) : 0u);
    }
    // Bit patterns across the whole range, both signs.
    for (uint64_t bits = 0; bits <= 0xffffffffu; bits += 65521u) {
        // The counter is 64 bits wide so that the last step passes 0xffffffff and ends the loop
        // instead of wrapping. The odd stride changes the low mantissa bits too.
        const float x = std::bit_cast<float>(static_cast<uint32_t>(bits));
        ASSERT_EQ(isAudio(x), audioByValue(x)) << std::hex << bits;
    }
}

TEST(FaultySample, TheCopyGivesEachSampleItsRule) {
    const float faults[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity(),
                            10001.0f, -1.0e30f};
    // Audio up to the limit, and faults just beyond it, in every lane.
    const float inf = std::numeric_limits<float>::infinity();
    const float around[] = {1.0e4f, -1.0e4f, std::nextafter(1.0e4f, inf), -0.0f, 0.5f,
                            std::numeric_limits<float>::denorm_min(), std::nextafter(-1.0e4f, -inf)};
    constexpr float kCanary = -777.25f;
    for (const int32_t n : {0, 1, 3, 4, 5, 7, 31, 32, 33, 256}) {
        for (int32_t at = 0; at < n; ++at) {
            for (const float fault : faults) {
                SCOPED_TRACE(testing::Message() << n << " samples, " << fault << " at " << at);
                std::vector<float> in(static_cast<size_t>(n) + 1);
                // Seven values against four lanes: shifting by the fault's position moves each
                // value from lane to lane. At position 1, sample 0 takes -1.0e4f.
                for (int32_t i = 0; i < n; ++i) in[static_cast<size_t>(i)] = around[static_cast<size_t>(i + at) % 7];
                in[static_cast<size_t>(at)] = fault;
                // If this extra fault were copied, silence would replace the canary in the output.
                in[static_cast<size_t>(n)] = fault;  // beyond the copy
                std::vector<float> out(static_cast<size_t>(n) + 1, kCanary);
                copyAudio(out.data(), in.data(), n);
                for (int32_t i = 0; i < n; ++i) {
                    const float expected = audioOrSilence(in[static_cast<size_t>(i)]);
                    ASSERT_EQ(std::bit_cast<uint32_t>(out[static_cast<size_t>(i)]), std::bit_cast<uint32_t>(expected)) << i;
                }
                EXPECT_EQ(out[static_cast<size_t>(at)], 0.0f);
                EXPECT_EQ(out[static_cast<size_t>(n)], kCanary);
            }
        }
    }
}

}  // namespace
