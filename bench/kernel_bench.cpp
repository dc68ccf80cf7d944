// The kernel bank alone: processFrames on 32-frame stereo chunks at 48 kHz, as the block
// flow calls it, reported per frame, each case once per section loops this CPU runs
// (Case/portable, Case/x86-64-v3, Case/x86-64-v4), all in one run. Built twice: with the
// x86-64-v3 clones of the stage logic chosen at load time (kavrel_kernel_bench) and with
// the baseline code only (kavrel_kernel_bench_baseline), whose std::fma is a library call
// and which has the portable loops alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernels/bank.h"
#include "kernels/sections.h"

namespace {

constexpr int32_t kChunk = 32;

// Every stage on a real curve off its flat position.
EqSettings busySettings() {
    EqSettings e;
    e.hpEntry = 2;
    e.lpEntry = 3;
    e.hfEntry = 5;
    e.hfGain = 0.4;
    e.hmEntry = 9;
    e.hmGain = 0.62;
    e.lmEntry = 8;
    e.lmGain = 0.35;
    e.lfEntry = 6;
    e.lfGain = 0.7;
    return e;
}

struct Rig {
    std::unique_ptr<KernelBank> bank = std::make_unique<KernelBank>();
    std::vector<float> left, right;

    explicit Rig(const SectionLoops& loops) : left(kChunk), right(kChunk) {
        bank->useSectionLoops(loops);
        bank->configureForRate(16, 48000.0);
        bank->applySettings(busySettings());
        bank->snapToTargets();
        for (int32_t i = 0; i < kChunk; ++i) {
            left[size_t(i)] = 0.3f * std::sin(0.01f * float(i));
            right[size_t(i)] = 0.3f * std::cos(0.013f * float(i));
        }
    }
    void chunk() {
        float* channels[2] = {left.data(), right.data()};
        bank->processFrames(channels, 2, kChunk);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
};

void perFrame(benchmark::State& state, int64_t frames) {
    state.counters["time/frame"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Every stage settled: one cascade per channel per stage per frame.
void KernelBankSettled(benchmark::State& state, const SectionLoops* loops) {
    Rig rig(*loops);
    int64_t frames = 0;
    for (auto _ : state) {
        rig.chunk();
        frames += kChunk;
    }
    perFrame(state, frames);
}

// The band gains glide back and forth: coefficients re-blended every 16 frames.
void KernelBankGliding(benchmark::State& state, const SectionLoops* loops) {
    Rig rig(*loops);
    EqSettings e = busySettings();
    int64_t frames = 0;
    int32_t calls = 0;
    for (auto _ : state) {
        if (calls++ % 64 == 0) {
            e.hfGain = 1.0 - e.hfGain;
            e.hmGain = 1.0 - e.hmGain;
            e.lmGain = 1.0 - e.lmGain;
            e.lfGain = 1.0 - e.lfGain;
            rig.bank->applySettings(e);
        }
        rig.chunk();
        frames += kChunk;
    }
    perFrame(state, frames);
}

// An HM curve change always pending: a pre-roll (2048 frames of history through a fresh
// set) and a crossfade as often as the bank takes them, one after the other.
void KernelBankSwitching(benchmark::State& state, const SectionLoops* loops) {
    Rig rig(*loops);
    EqSettings e = busySettings();
    int64_t frames = 0;
    for (auto _ : state) {
        e.hmEntry = e.hmEntry == 9 ? 10 : 9;  // the curve and its variant
        rig.bank->applySettings(e);
        rig.chunk();
        frames += kChunk;
    }
    perFrame(state, frames);
}

// The dearest call: every chunk starts an LF curve change (six sections) with its
// pre-roll; the running fade is cut short so that the next switch is taken at once.
void KernelBankPrerollEveryCall(benchmark::State& state, const SectionLoops* loops) {
    Rig rig(*loops);
    KernelStage& lf = rig.bank->stages[StageLf];
    int64_t frames = 0;
    for (auto _ : state) {
        lf.fading = false;
        lf.targetEntry = lf.targetEntry == 6 ? 8 : 6;
        rig.chunk();
        frames += kChunk;
    }
    perFrame(state, frames);
}

}  // namespace

int main(int argc, char** argv) {
    using Case = void (*)(benchmark::State&, const SectionLoops*);
    const std::pair<const char*, Case> cases[] = {{"KernelBankSettled", KernelBankSettled},
                                                  {"KernelBankGliding", KernelBankGliding},
                                                  {"KernelBankSwitching", KernelBankSwitching},
                                                  {"KernelBankPrerollEveryCall", KernelBankPrerollEveryCall}};
    for (const auto& [name, run] : cases) {
        for (const SectionLoops* loops : compiledSectionLoops()) {
            benchmark::RegisterBenchmark((std::string(name) + "/" + loops->name).c_str(), run, loops);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
