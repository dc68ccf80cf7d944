// What sleep saves: one 256-frame block of the whole strip through the host, awake on
// music versus asleep in digital silence, and asleep among many instances.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tools/vsthost/vst_host.h"

namespace {

constexpr int32_t kFrames = 256;

std::unique_ptr<vsthost::Instance> openStrip(float rate) {
    const char* path = std::getenv("KAVREL_PLUGIN");
    auto strip = vsthost::Instance::load(path ? path : KAVREL_PLUGIN_DEFAULT);
    if (!strip) return nullptr;
    strip->setSampleRate(rate);
    strip->setBlockSize(kFrames);
    strip->setParameter(20, 1.0f);  // auto make-up: the K-weighting runs too
    strip->resume();
    strip->calls.reserve(1 << 16);
    return strip;
}

struct Block {
    std::vector<float> left = std::vector<float>(kFrames), right = std::vector<float>(kFrames);
    float* channels[2] = {left.data(), right.data()};
};

void awakeOnMusic(benchmark::State& state) {
    auto strip = openStrip(static_cast<float>(state.range(0)));
    if (!strip) return state.SkipWithError("plugin did not load");
    Block b;
    int64_t t = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int32_t i = 0; i < kFrames; ++i, ++t) {
            b.left[i] = 0.5f * std::sin(0.031f * static_cast<float>(t));
            b.right[i] = 0.4f * std::sin(0.017f * static_cast<float>(t));
        }
        strip->calls.clear();
        state.ResumeTiming();
        strip->processReplacing(b.channels, b.channels, kFrames);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void asleepInSilence(benchmark::State& state) {
    auto strip = openStrip(static_cast<float>(state.range(0)));
    if (!strip) return state.SkipWithError("plugin did not load");
    Block b;
    for (int i = 0; i < 200; ++i) strip->processReplacing(b.channels, b.channels, kFrames);  // falls asleep
    for (auto _ : state) {
        strip->processReplacing(b.channels, b.channels, kFrames);
        if ((state.iterations() & 1023) == 0) strip->calls.clear();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

// A session of many idle tracks: each iteration gives every instance one silent block,
// so an instance's state is out of the caches when its turn comes, as on a device with
// dozens of strips. Reported per instance and block.
void manyAsleep(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<std::unique_ptr<vsthost::Instance>> strips;
    Block b;
    for (size_t k = 0; k < count; ++k) {
        strips.push_back(openStrip(48000.0f));
        if (!strips.back()) return state.SkipWithError("plugin did not load");
        for (int i = 0; i < 200; ++i) strips.back()->processReplacing(b.channels, b.channels, kFrames);
    }
    for (auto _ : state) {
        for (auto& strip : strips) strip->processReplacing(b.channels, b.channels, kFrames);
        if ((state.iterations() & 255) == 0)
            for (auto& strip : strips) strip->calls.clear();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
    state.counters["per block"] = benchmark::Counter(static_cast<double>(state.iterations() * count),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(awakeOnMusic)->Arg(44100)->Arg(96000);
BENCHMARK(asleepInSilence)->Arg(44100)->Arg(96000);
BENCHMARK(manyAsleep)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
