// The kernel bank alone for counting executed instructions under qemu (bench/kernel_count.sh):
// `calls` processFrames calls of 32 stereo frames at 48 kHz on the named section loops, as
// kavrel_kernel_bench drives the bank. Built for every target; prints nothing on success.
//   kavrel_kernel_count SCENARIO LOOPS CALLS    (SCENARIO: settled, gliding or switching)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "kernels/bank.h"
#include "kernels/sections.h"

namespace {

constexpr int32_t chunk = 32;

// Every stage on a real curve off its flat position (kernel_bench.cpp's settings).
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

const SectionLoops* loopsNamed(const char* name) {
    for (const SectionLoops* loops : compiledSectionLoops()) {
        if (std::strcmp(loops->name, name) == 0) return loops;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s settled|gliding|switching LOOPS CALLS\n", argv[0]);
        return 2;
    }
    const char* scenario = argv[1];
    const SectionLoops* loops = loopsNamed(argv[2]);
    const long calls = std::strtol(argv[3], nullptr, 10);
    const bool gliding = std::strcmp(scenario, "gliding") == 0;
    const bool switching = std::strcmp(scenario, "switching") == 0;
    if (loops == nullptr || calls < 0 || !(gliding || switching || std::strcmp(scenario, "settled") == 0)) {
        std::fprintf(stderr, "%s: no scenario %s or no section loops %s here\n", argv[0], scenario, argv[2]);
        return 2;
    }
    auto bank = std::make_unique<KernelBank>();
    bank->useSectionLoops(*loops);
    bank->configureForRate(16, 48000.0);
    EqSettings e = busySettings();
    bank->applySettings(e);
    bank->snapToTargets();
    std::vector<float> left(chunk), right(chunk);
    for (int32_t i = 0; i < chunk; ++i) {
        left[size_t(i)] = 0.3f * std::sin(0.01f * float(i));
        right[size_t(i)] = 0.3f * std::cos(0.013f * float(i));
    }
    float* channels[2] = {left.data(), right.data()};
    for (long call = 0; call < calls; ++call) {
        if (gliding && call % 64 == 0) {
            e.hfGain = 1.0 - e.hfGain;
            e.hmGain = 1.0 - e.hmGain;
            e.lmGain = 1.0 - e.lmGain;
            e.lfGain = 1.0 - e.lfGain;
            bank->applySettings(e);
        }
        if (switching) {
            e.hmEntry = e.hmEntry == 9 ? 10 : 9;
            bank->applySettings(e);
        }
        bank->processFrames(channels, 2, chunk);
    }
    return std::isfinite(left[0]) ? 0 : 1;
}
