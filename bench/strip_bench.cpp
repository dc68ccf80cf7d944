// The whole strip as a host runs it: one processReplacing call per 256-frame stereo
// block at 48 kHz, through the project's host, against a peer plugin measured in the
// same run (Debian's dpf-plugins-vst, a three-band equaliser), so the figures can be
// quoted as ratios rather than machine-dependent nanoseconds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/vsthost/vst_host.h"

namespace {

constexpr int32_t kBlock = 256;
constexpr float kRate = 48000.0f;
const char* const kPeer = "/usr/lib/vst/3BandEQ-vst.so";

struct Setting {
    const char* name;
    const char* text;
};

// Everything switched in and working: four bands off their flat position, filters in,
// the compressor reducing gain with auto release and auto make-up.
const std::vector<Setting> kBusyStrip = {
    {"HP Filter", "47 Hz"},  {"LP Filter", "12 kHz"}, {"LF Gain", "4"},       {"LM Gain", "-3"},
    {"HM Gain", "2.5"},      {"HF Gain", "-2"},       {"Threshold", "-30"},   {"Release", "Auto"},
    {"Auto Gain", "1"},
};

std::unique_ptr<vsthost::Instance> open(const std::string& path, const std::vector<Setting>& settings,
                                        benchmark::State& state) {
    std::string error;
    auto host = vsthost::Instance::load(path, &error);
    if (!host) {
        state.SkipWithError(("cannot load " + path + ": " + error).c_str());
        return nullptr;
    }
    host->setSampleRate(kRate);
    host->setBlockSize(kBlock);
    for (const Setting& s : settings) {
        const int32_t index = host->findParameter(s.name);
        if (index < 0 || !host->setParameterText(index, s.text)) {
            state.SkipWithError((std::string("cannot set ") + s.name).c_str());
            return nullptr;
        }
    }
    host->resume();
    return host;
}

// A program-like signal: two partials and a little noise, never silent.
void fill(std::vector<float>& left, std::vector<float>& right, uint32_t& phase) {
    uint32_t noise = 0x12345678u ^ phase;
    for (size_t i = 0; i < left.size(); ++i, ++phase) {
        noise = noise * 1664525u + 1013904223u;
        const float n = (static_cast<float>(noise >> 8) / 16777216.0f - 0.5f) * 0.05f;
        const float t = static_cast<float>(phase) / kRate;
        left[i] = 0.4f * std::sin(2.0f * 3.14159265f * 110.0f * t) + 0.2f * std::sin(2.0f * 3.14159265f * 2500.0f * t) + n;
        right[i] = 0.9f * left[i];
    }
}

void runBlocks(benchmark::State& state, vsthost::Instance& host) {
    std::vector<float> inL(kBlock), inR(kBlock), outL(kBlock), outR(kBlock);
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    uint32_t phase = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fill(inL, inR, phase);
        state.ResumeTiming();
        host.processReplacing(in, out, kBlock);
        benchmark::DoNotOptimize(outL.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    state.counters["ns/frame"] = benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// $KAVREL_PLUGIN, or the library built beside this benchmark.
std::string kavrelPath() {
    const std::string path = vsthost::pluginPath();
    return path.empty() ? KAVREL_PLUGIN_DEFAULT : path;
}

void kavrelDefaults(benchmark::State& state) {
    if (auto host = open(kavrelPath(), {}, state)) runBlocks(state, *host);
}

void kavrelBusy(benchmark::State& state) {
    if (auto host = open(kavrelPath(), kBusyStrip, state)) runBlocks(state, *host);
}

void kavrelEqualiserOnly(benchmark::State& state) {
    std::vector<Setting> settings = kBusyStrip;
    settings.push_back({"Comp In", "0"});
    if (auto host = open(kavrelPath(), settings, state)) runBlocks(state, *host);
}

void peerThreeBandEq(benchmark::State& state) {
    if (auto host = open(kPeer, {}, state)) runBlocks(state, *host);
}

}  // namespace

BENCHMARK(kavrelDefaults)->Unit(benchmark::kMicrosecond);
BENCHMARK(kavrelBusy)->Unit(benchmark::kMicrosecond);
BENCHMARK(kavrelEqualiserOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(peerThreeBandEq)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
