#include "tools/render/demo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace render {

namespace {

constexpr double demoSeconds = 10.0;
constexpr double beatsPerMinute = 112.0;

// A small deterministic noise source (xorshift), so every run renders the same file.
struct Noise {
    uint32_t state = 0x9e3779b9u;
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return float(state) / 2147483648.0f - 1.0f;
    }
};

// Adds one hit starting at frame start to both channels with the given gains.
template <typename Voice>
void addHit(std::vector<float>& out, int rate, int64_t start, double seconds, float left, float right, Voice voice) {
    const int64_t total = int64_t(out.size() / 2);
    const int64_t length = std::min<int64_t>(int64_t(seconds * rate), total - start);
    for (int64_t i = 0; i < length; ++i) {
        const float s = voice(double(i) / rate);
        out[size_t(2 * (start + i))] += left * s;
        out[size_t(2 * (start + i) + 1)] += right * s;
    }
}

}  // namespace

MemorySource::MemorySource(std::vector<float> interleaved, const AudioFormat& format)
    : samples_(std::move(interleaved)), format_(format),
      frames_(int64_t(samples_.size()) / std::max(1, format.channels)) {}

int64_t MemorySource::read(float* interleaved, int64_t count) {
    const int64_t frames = std::min(count, frames_ - position_);
    if (frames <= 0) return 0;
    const size_t channels = size_t(format_.channels);
    std::memcpy(interleaved, samples_.data() + size_t(position_) * channels,
                size_t(frames) * channels * sizeof(float));
    position_ += frames;
    return frames;
}

std::vector<float> demoSignal(int rate) {
    const int64_t frames = int64_t(demoSeconds * rate);
    std::vector<float> out(size_t(frames) * 2, 0.0f);

    // The sweep: steady level, fading in and out over half a second, slightly left.
    const double f0 = 40.0, f1 = 12000.0, k = std::log(f1 / f0);
    for (int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double phase = 2.0 * M_PI * f0 * demoSeconds / k * (std::exp(t / demoSeconds * k) - 1.0);
        const double fade = std::min({1.0, t / 0.5, (demoSeconds - t) / 0.5});
        const float s = float(0.12 * fade * std::sin(phase));
        out[size_t(2 * i)] += 1.0f * s;
        out[size_t(2 * i + 1)] += 0.7f * s;
    }

    Noise noise;
    const double sixteenth = 60.0 / beatsPerMinute / 4.0;
    for (int step = 0; step * sixteenth < demoSeconds - 0.5; ++step) {
        const int64_t start = int64_t(step * sixteenth * rate);
        const int inBar = step % 16;
        if (inBar == 0 || inBar == 6 || inBar == 8 || inBar == 11) {
            // Kick: a sine falling from 140 to 45 Hz under a fast decay.
            addHit(out, rate, start, 0.45, 0.55f, 0.55f, [](double t) {
                const double phase = 2.0 * M_PI * (45.0 * t + 95.0 * 0.035 * (1.0 - std::exp(-t / 0.035)));
                return float(std::sin(phase) * std::exp(-t / 0.16));
            });
        }
        if (inBar == 4 || inBar == 12) {
            // Snare: a short tone and a noise burst.
            addHit(out, rate, start, 0.3, 0.4f, 0.45f, [&noise](double t) {
                const double tone = std::sin(2.0 * M_PI * 185.0 * t) * std::exp(-t / 0.04);
                return float(0.5 * tone + 0.6 * noise.next() * std::exp(-t / 0.07));
            });
        }
        // Hi-hat on every other sixteenth, accents on the off-beats: differenced noise.
        if (step % 2 == 0) {
            const float level = (inBar % 4 == 2) ? 0.16f : 0.09f;
            float previous = 0.0f;
            addHit(out, rate, start, 0.06, level * 0.7f, level, [&noise, &previous](double t) {
                const float white = noise.next();
                const float high = white - previous;
                previous = white;
                return float(high * std::exp(-t / 0.018));
            });
        }
    }
    return out;
}

std::vector<Assignment> demoSetting() {
    const char* const pairs[][2] = {
        {"hp", "47 Hz"},      {"bsfreq", "100 Hz"}, {"bsgain", "2"},    {"lofreq", "390 Hz"},
        {"logain", "-2.5"},   {"upfreq", "3.3 kHz"}, {"upgain", "2"},   {"trfreq", "10 kHz"},
        {"trgain", "1.5"},    {"threshold", "-22"},  {"ratio", "4"},    {"attack", "10 ms"},
        {"release", "Auto"},  {"autogain", "1"},
        {"output", "-1.5"},  // headroom for the equaliser's boosts: the demo must not clip
    };
    std::vector<Assignment> setting;
    for (const auto& pair : pairs) setting.push_back({pair[0], pair[1], "demo setting"});
    return setting;
}

}  // namespace render
