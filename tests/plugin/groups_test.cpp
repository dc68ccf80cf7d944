// How the strip cuts a block: in groups of chunks the equaliser takes a group in one call,
// moving or not, and must sound exactly as chunk by chunk.
#include "tests/plugin/strip_session.h"

#include <cmath>

namespace {
using namespace strip_test;

// The same session in host blocks of 256 frames (groups of eight chunks) and of 32 (one
// chunk per block), the same changes at the same frames: band gains swept every 256
// frames and, every 2048, two bands changing curve at once, so both ask for a pre-roll
// in the same group and the second one's turn depends on where the chunks begin.
TEST(Groups, MovingEqualiserSoundsAsChunkByChunk) {
    constexpr float kRate = 48000.0f;
    constexpr size_t kFrames = 24576;
    Stereo music(kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        music.left[i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 220.0 * t) + 0.2 * std::sin(2.0 * M_PI * 3100.0 * t));
        music.right[i] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * 330.0 * t + 0.7));
    }
    const std::initializer_list<Setting> strip = {{idx::AutoGain, 0.0f}, {idx::Threshold, thresholdCell(-20.0f)},
                                                  {idx::LmFreq, 0.3f},   {idx::HmFreq, 0.6f},
                                                  {idx::LfGain, 0.7f},   {idx::HfGain, 0.3f}};
    const auto render = [&](size_t blockFrames) {
        Session s(kRate, static_cast<int32_t>(blockFrames), strip);
        Stereo out;
        for (size_t start = 0; start < kFrames; start += blockFrames) {
            if (start % 256 == 0) {
                const float phase = static_cast<float>(start / 256) / 48.0f;
                s.set(idx::LfGain, 0.2f + 0.6f * phase);
                s.set(idx::HfGain, 0.8f - 0.6f * phase);
                s.set(idx::LmGain, 0.1f + 0.8f * phase);  // through 0 dB: the cut's curve
                s.set(idx::HmGain, 0.9f - 0.8f * phase);
            }
            if (start % 2048 == 0) {
                const bool odd = (start / 2048) % 2 != 0;
                s.set(idx::LmFreq, odd ? 0.7f : 0.3f);
                s.set(idx::HmFreq, odd ? 0.2f : 0.6f);
            }
            Stereo part;
            part.left.assign(music.left.begin() + start, music.left.begin() + start + blockFrames);
            part.right.assign(music.right.begin() + start, music.right.begin() + start + blockFrames);
            const Stereo o = s.block(part);
            out.left.insert(out.left.end(), o.left.begin(), o.left.end());
            out.right.insert(out.right.end(), o.right.begin(), o.right.end());
        }
        return out;
    };
    const Stereo grouped = render(256);
    const Stereo chunked = render(32);
    ASSERT_EQ(grouped.frames(), chunked.frames());
    for (size_t i = 0; i < grouped.frames(); ++i) {
        ASSERT_EQ(grouped.left[i], chunked.left[i]) << "frame " << i;
        ASSERT_EQ(grouped.right[i], chunked.right[i]) << "frame " << i;
    }
}

}  // namespace
