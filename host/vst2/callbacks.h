#pragma once
// The effect record's callbacks. Each is noexcept: nothing may unwind into the host.

#include <cstdint>

#include "host/vst2/vst_abi.h"

class Plugin;

// [any] The processor behind an effect record, or null.
Plugin* pluginOf(AEffect* effect) noexcept;

// [main] effClose. Destroys the processor, then the record VSTPluginMain allocated.
void closeEffect(AEffect* effect) noexcept;

// [any]: [main] for most opcodes, [audio] for effProcessEvents.
intptr_t dispatcherCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                            float opt) noexcept;
// [any]
void setParameterCallback(AEffect* effect, int32_t index, float value) noexcept;
// [any]
float getParameterCallback(AEffect* effect, int32_t index) noexcept;
// [audio]
void processReplacingCallback(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames) noexcept;
