#pragma once
// A minimal in-process host for the fuzz targets: the plugin's rooms are linked in
// directly, so the effect record comes from VSTPluginMain without dlopen and every
// line of the plugin is instrumented. A broken invariant aborts through require.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/vst2/vst_abi.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" AEffect* VSTPluginMain(audioMasterCallback host) noexcept;

namespace fuzzhost {

// What the host answers besides its version; a target may change it between calls.
struct HostAnswers {
    VstTimeInfo* timeInfo = nullptr;  // audioMasterGetTime
    bool echoAutomation = false;      // write an announced value straight back, as some hosts do
};
inline HostAnswers hostAnswers;

inline intptr_t answerHost(AEffect* effect, int32_t opcode, int32_t index, intptr_t, void*, float opt) {
    switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterGetTime: return reinterpret_cast<intptr_t>(hostAnswers.timeInfo);
    case audioMasterAutomate:
        require(effect != nullptr && index >= 0 && index < effect->numParams, "automation of a parameter that does not exist", index);
        require(std::isfinite(opt) && opt >= 0.0f && opt <= 1.0f, "automation outside 0..1", index);
        if (hostAnswers.echoAutomation) effect->setParameter(effect, index, opt);
        return 0;
    default: return 0;
    }
}

// Longest text the plugin may write for a parameter's name, label or display.
constexpr size_t kParameterTextLimit = 31;

class Effect {
public:
    Effect() : effect_(VSTPluginMain(answerHost)) { require(effect_ != nullptr, "VSTPluginMain gave no effect"); }
    ~Effect() { dispatch(effClose); }
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    AEffect* get() const { return effect_; }
    int32_t numParams() const { return effect_->numParams; }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }
    float getParameter(int32_t index) { return effect_->getParameter(effect_, index); }
    void setParameter(int32_t index, float value) { effect_->setParameter(effect_, index, value); }
    void process(float** inputs, float** outputs, int32_t frames) {
        effect_->processReplacing(effect_, inputs, outputs, frames);
    }

    std::vector<float> cells() {
        std::vector<float> values;
        for (int32_t i = 0; i < numParams(); ++i) values.push_back(getParameter(i));
        return values;
    }

    void requireCellsInUnitRange() {
        for (int32_t i = 0; i < numParams(); ++i) {
            const float cell = getParameter(i);
            require(std::isfinite(cell) && cell >= 0.0f && cell <= 1.0f, "cell outside 0..1", i);
        }
    }

    // Name, unit and display text of every parameter end with a zero within the limit,
    // and nothing is written past it.
    void requireTextsTerminated() {
        constexpr char kUnwritten = 0x5a;
        for (int32_t i = 0; i < numParams(); ++i) {
            for (int32_t opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
                char text[kParameterTextLimit + 33];
                std::memset(text, kUnwritten, sizeof text);
                dispatch(opcode, i, 0, text);
                require(std::memchr(text, '\0', kParameterTextLimit + 1) != nullptr, "text without terminator", i);
                for (size_t k = kParameterTextLimit + 1; k < sizeof text; ++k)
                    require(text[k] == kUnwritten, "text written past its limit", i);
            }
        }
    }

    // Switches on and plays a block of a finite test signal: every output is finite.
    void requireFiniteBlock(int32_t frames = 300) {
        dispatch(effMainsChanged, 0, 1);
        std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
        for (int32_t i = 0; i < frames; ++i) {
            left[static_cast<size_t>(i)] = 0.9f * std::sin(0.07f * static_cast<float>(i));
            right[static_cast<size_t>(i)] = 0.5f * std::sin(0.011f * static_cast<float>(i));
        }
        float* channels[2] = {left.data(), right.data()};
        process(channels, channels, frames);
        for (int32_t i = 0; i < frames; ++i) {
            require(std::isfinite(left[static_cast<size_t>(i)]) && std::isfinite(right[static_cast<size_t>(i)]),
                    "non-finite output for a finite input", i);
        }
    }

private:
    AEffect* effect_;
};

}  // namespace fuzzhost
