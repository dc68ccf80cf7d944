// kavrel-digest: runs a fixed scenario through a built plugin (the whole strip: EQ,
// compressor with "Auto" release and auto make-up, order, phase, pan and power changes,
// then a stretch of equaliser automation with curve changes, gain sweeps and EQ in/out)
// and prints an FNV-1a digest of every output sample's bits. Every build must print the
// same digest at each rate: x86_64 with and without hardware FMA, armhf and aarch64.
// Usage: kavrel-digest <plugin.so> [sample rate] [blocks]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "strip/parameter_ids.h"
#include "tools/vsthost/vst_host.h"

namespace {

using namespace param;

constexpr int32_t kBlock = 256;
constexpr int32_t kDefaultBlocks = 2000;

// The scenario's moves, at fractions of its length.
struct Change {
    float at;
    int32_t index;
    float value;
};
constexpr Change kChanges[] = {
    {0.25f, Order, 1.0f}, {0.25f, Phase, 1.0f}, {0.25f, Pan, 0.8f},
    {0.45f, Power, 0.0f}, {0.45f, Output, 0.9f}, {0.45f, Ratio, 1.0f},
    {0.6f, Power, 1.0f},  {0.6f, LmGain, 0.1f},  {0.6f, HfFreq, 0.2f},
};

// In the last 30 %, one equaliser move per block, so curve changes (pre-rolled
// crossfades) and re-blended gains run through the fused multiply-adds too.
constexpr float kAutomationStart = 0.7f;

void automateEqualiser(vsthost::Instance& strip, int32_t block, int32_t blocks) {
    const int32_t step = block - static_cast<int32_t>(kAutomationStart * static_cast<float>(blocks));
    if (step < 0) return;
    const float sweep = 0.5f + 0.5f * std::sin(0.05f * static_cast<float>(step));
    const float choice = static_cast<float>((step / 8) % 11) / 11.0f + 0.04f;
    switch (step % 8) {
    case 0: strip.setParameter(HmFreq, choice); break;
    case 1: strip.setParameter(HmGain, sweep); break;
    case 2: strip.setParameter(LmGain, 1.0f - sweep); break;
    case 3: strip.setParameter(LfGain, sweep); break;
    case 4: strip.setParameter(HfGain, 1.0f - sweep); break;
    case 5: strip.setParameter(Hp, static_cast<float>((step / 8) % 6) / 6.0f + 0.05f); break;
    case 6: strip.setParameter(EqIn, (step / 8) % 5 == 4 ? 0.0f : 1.0f); break;
    default: strip.setParameter(LmFreq, choice); break;
    }
}

struct Digest {
    uint64_t value = 1469598103934665603ull;
    void add(float x) {
        uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        value = (value ^ bits) * 1099511628211ull;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <plugin.so> [sample rate] [blocks]\n", argv[0]);
        return 2;
    }
    auto strip = vsthost::Instance::load(argv[1]);
    if (!strip) {
        std::fprintf(stderr, "%s: cannot load %s\n", argv[0], argv[1]);
        return 1;
    }
    const float rate = argc > 2 ? static_cast<float>(std::atof(argv[2])) : 44100.0f;
    const int32_t blocks = argc > 3 ? std::max(std::atoi(argv[3]), 1) : kDefaultBlocks;
    strip->setSampleRate(rate);
    strip->setBlockSize(kBlock);
    const Change initial[] = {{0, Threshold, 0.3f}, {0, Release, 1.0f}, {0, AutoGain, 1.0f},
                              {0, LfGain, 0.8f},   {0, HmGain, 0.2f},   {0, Hp, 0.4f}};
    for (const Change& c : initial) strip->setParameter(c.index, c.value);
    strip->resume();

    Digest digest;
    std::vector<float> left(kBlock), right(kBlock);
    for (int32_t b = 0; b < blocks; ++b) {
        for (int32_t i = 0; i < kBlock; ++i) {
            const float t = static_cast<float>(b * kBlock + i);
            const float a = 0.7f * sinf(0.013f * t);
            const float c = 0.2f * sinf(0.41f * t);
            left[i] = a + c;
            right[i] = ((b * kBlock + i) % 3000 < 1500 ? 0.5f : -0.3f) * cosf(0.002f * t);
        }
        for (const Change& c : kChanges)
            if (static_cast<int32_t>(c.at * static_cast<float>(blocks)) == b) strip->setParameter(c.index, c.value);
        automateEqualiser(*strip, b, blocks);
        float* channels[2] = {left.data(), right.data()};
        strip->processReplacing(channels, channels, kBlock);
        strip->clearCalls();
        for (int32_t i = 0; i < kBlock; ++i) {
            digest.add(left[i]);
            digest.add(right[i]);
        }
    }
#if defined(__x86_64__)
    // On request, says which of the library's code paths this CPU takes.
    if (std::getenv("KAVREL_DIGEST_CPU")) {
        __builtin_cpu_init();
        std::fprintf(stderr, "fma: %s\n", __builtin_cpu_supports("fma") ? "yes" : "no");
    }
#endif
    std::printf("%016llx\n", static_cast<unsigned long long>(digest.value));
    return 0;
}
