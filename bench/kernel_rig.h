#pragma once
// The kernel bank as kavrel_kernel_bench and kavrel_kernel_count drive it: 32-frame stereo
// chunks at 48 kHz on given section loops, every stage on a real curve, and the changes
// that the gliding and switching cases make before a chunk.

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "kernels/bank.h"
#include "kernels/sections.h"

namespace kernel_rig {

constexpr int32_t kChunk = 32;

// Every stage on a real curve off its flat position.
inline EqSettings busySettings() {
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

// The band gains turn back every 64 chunks: coefficients re-blended every 16 frames.
inline void glide(EqSettings& e) {
    e.hfGain = 1.0 - e.hfGain;
    e.hmGain = 1.0 - e.hmGain;
    e.lmGain = 1.0 - e.lmGain;
    e.lfGain = 1.0 - e.lfGain;
}
constexpr int32_t kChunksPerGlide = 64;

// The HM curve and its variant in turn: a change always pending.
inline void switchHm(EqSettings& e) { e.hmEntry = e.hmEntry == 9 ? 10 : 9; }

struct Rig {
    std::unique_ptr<KernelBank> bank = std::make_unique<KernelBank>();
    EqSettings settings = busySettings();
    std::vector<float> left, right;

    explicit Rig(const SectionLoops& loops) : left(kChunk), right(kChunk) {
        bank->useSectionLoops(loops);
        bank->configureForRate(16, 48000.0);
        bank->applySettings(settings);
        bank->snapToTargets();
        for (int32_t i = 0; i < kChunk; ++i) {
            left[size_t(i)] = 0.3f * std::sin(0.01f * float(i));
            right[size_t(i)] = 0.3f * std::cos(0.013f * float(i));
        }
    }
    void apply() { bank->applySettings(settings); }
    void chunk() {
        float* channels[2] = {left.data(), right.data()};
        bank->processFrames(channels, 2, kChunk);
    }
};

}  // namespace kernel_rig
