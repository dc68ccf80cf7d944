// The kernel bank alone: processFrames on 32-frame stereo chunks at 48 kHz, as the block
// flow calls it, reported per frame, each case once per section loops this CPU runs
// (Case/portable, Case/x86-64-v3, Case/x86-64-v4), all in one run. Built twice: with the
// x86-64-v3 clones of the stage logic chosen at load time (kavrel_kernel_bench) and with
// the baseline code only (kavrel_kernel_bench_baseline), whose std::fma is a library call
// and which has the portable loops alone.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "bench/kernel_rig.h"

namespace {

using kernel_rig::kChunk;

struct Rig : kernel_rig::Rig {
    using kernel_rig::Rig::Rig;
    void chunk() {
        kernel_rig::Rig::chunk();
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
    int64_t frames = 0;
    int32_t calls = 0;
    for (auto _ : state) {
        if (calls++ % kernel_rig::kChunksPerGlide == 0) {
            kernel_rig::glide(rig.settings);
            rig.apply();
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
    int64_t frames = 0;
    for (auto _ : state) {
        kernel_rig::switchHm(rig.settings);
        rig.apply();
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
