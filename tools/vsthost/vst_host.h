#pragma once
// The project's own small VST 2.4 host: loads a plugin .so with dlopen, resolves
// VSTPluginMain, wraps the effect record's callbacks and records every call the
// plugin makes back into the host. Used by the tests, the render tool and benchmarks.
// It speaks only the VST 2.4 interface, so it drives any VST 2.4 plugin.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/vst2/vst_abi.h"

namespace vsthost {

// One call the plugin made into the host callback.
struct HostCall {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
};

class Instance {
public:
    // Loads the library and calls VSTPluginMain. Returns null (with a reason in *error)
    // when the library or symbol is missing or the plugin returns no effect.
    static std::unique_ptr<Instance> load(const std::string& libraryPath, std::string* error = nullptr,
                                          intptr_t versionAnswer = 2400);
    ~Instance();  // effClose, then dlclose

    AEffect* effect() const { return effect_; }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    void setParameter(int32_t index, float value);
    float getParameter(int32_t index);
    void processReplacing(float** inputs, float** outputs, int32_t frames);

    // Conveniences over dispatch.
    void setSampleRate(float rate) { dispatch(effSetSampleRate, 0, 0, nullptr, rate); }
    void setBlockSize(int32_t frames) { dispatch(effSetBlockSize, 0, frames); }
    void resume() { dispatch(effMainsChanged, 0, 1); }
    void suspend() { dispatch(effMainsChanged, 0, 0); }
    int32_t numParams() const;
    std::string paramName(int32_t index);
    std::string paramLabel(int32_t index);
    std::string paramDisplay(int32_t index);
    bool setParameterText(int32_t index, const std::string& text);  // effString2Parameter
    int32_t findParameter(const std::string& name);  // index of the parameter with this name; -1 if none
    std::vector<uint8_t> getChunk();
    bool setChunk(const std::vector<uint8_t>& chunk);

    // Stereo convenience: processes in place in blocks of at most blockFrames.
    void processStereo(float* left, float* right, int32_t frames, int32_t blockFrames = 256);

    // What the host answers to audioMasterGetTime; null answers 0.
    VstTimeInfo* timeInfo = nullptr;
    // Every call the plugin made into the host, in order.
    std::vector<HostCall> calls;
    void clearCalls() { calls.clear(); }

private:
    Instance() = default;
    static intptr_t callback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                             float opt);
    void* library_ = nullptr;
    AEffect* effect_ = nullptr;
    intptr_t versionAnswer_ = 2400;
};

// The plugin under test: $KAVREL_PLUGIN, set by CTest for every test.
std::string pluginPath();

// What a tool loads when given no plugin: the library of its own build, `built`, where that
// file exists, else the installed one, ~/.vst/Kavrel.so.
std::string defaultPluginPath(const char* built);

}  // namespace vsthost
