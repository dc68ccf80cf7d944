// kavrel-digest: runs a fixed scenario through a built plugin (the whole strip: EQ,
// compressor with "Auto" release and auto make-up, order, phase, pan and power changes)
// and prints an FNV-1a digest of every output sample's bits. The ARM and x86_64 builds
// must print the same digest at each rate.
// Usage: kavrel-digest <plugin.so> [sample rate]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/host/vst_host.h"

namespace {

constexpr int32_t kBlock = 256;
constexpr int32_t kBlocks = 2000;

struct Change {
    int32_t block, index;
    float value;
};
constexpr Change kChanges[] = {
    {500, 24, 1.0f}, {500, 15, 1.0f}, {500, 21, 0.8f},    // order, phase, pan
    {900, 23, 0.0f}, {900, 0, 0.9f},  {900, 3, 1.0f},     // power off, output, ratio
    {1200, 23, 1.0f}, {1200, 10, 0.1f}, {1200, 13, 0.2f}, // power on, LM gain, HF freq
};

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
        std::fprintf(stderr, "usage: %s <plugin.so> [sample rate]\n", argv[0]);
        return 2;
    }
    auto strip = vsthost::Instance::load(argv[1]);
    if (!strip) {
        std::fprintf(stderr, "%s: cannot load %s\n", argv[0], argv[1]);
        return 1;
    }
    const float rate = argc > 2 ? static_cast<float>(std::atof(argv[2])) : 44100.0f;
    strip->setSampleRate(rate);
    strip->setBlockSize(kBlock);
    const Change initial[] = {{0, 2, 0.3f}, {0, 19, 1.0f}, {0, 20, 1.0f}, {0, 8, 0.8f}, {0, 12, 0.2f}, {0, 5, 0.4f}};
    for (const Change& c : initial) strip->setParameter(c.index, c.value);
    strip->resume();

    Digest digest;
    std::vector<float> left(kBlock), right(kBlock);
    for (int32_t b = 0; b < kBlocks; ++b) {
        for (int32_t i = 0; i < kBlock; ++i) {
            const float t = static_cast<float>(b * kBlock + i);
            const float a = 0.7f * sinf(0.013f * t);
            const float c = 0.2f * sinf(0.41f * t);
            left[i] = a + c;
            right[i] = ((b * kBlock + i) % 3000 < 1500 ? 0.5f : -0.3f) * cosf(0.002f * t);
        }
        for (const Change& c : kChanges)
            if (c.block == b) strip->setParameter(c.index, c.value);
        float* channels[2] = {left.data(), right.data()};
        strip->processReplacing(channels, channels, kBlock);
        strip->clearCalls();
        for (int32_t i = 0; i < kBlock; ++i) {
            digest.add(left[i]);
            digest.add(right[i]);
        }
    }
    std::printf("%016llx\n", static_cast<unsigned long long>(digest.value));
    return 0;
}
