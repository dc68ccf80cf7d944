#pragma once
// Factory presets: named settings for real sources, defined by the processor as constant
// data (plain values by parameter id) and written out by each face in its hosts' own
// form at build time: LV2 presets in the bundle, .fxp program files for VST 2.4 hosts.
// They are not the VST 2.4 program list, which stays the one program "Default".

#include <cstdint>
#include <span>
#include <vector>

#include "host/plugin.h"

struct PresetSetting {
    const char* id;
    float plain;
};

struct FactoryPreset {
    const char* name;     // as hosts list it: "Vocal"
    const char* key;      // lower-case words joined by '-', for URIs and file names: "mix-bus-gentle"
    const char* comment;  // what it does, for hosts that show a description
    std::span<const PresetSetting> settings;  // the parameters it sets away from their defaults
};

// [any] Implemented by the concrete processor's translation unit; constant.
std::span<const FactoryPreset> factoryPresets() noexcept;

// [any] Whether a preset stores parameter index: every parameter but the meters and the
// bypass, so that choosing a preset never switches a bypassed instance back on.
bool storedInPresets(const Plugin& plugin, int32_t index);

// [any] The plain value a preset gives parameter index: its setting, else the default.
float presetPlain(const Plugin& plugin, const FactoryPreset& preset, int32_t index);

// [main] The state chunk of a preset: the entries of the parameters it stores, each as
// the plugin's cell would hold it after setPlain of the preset's value.
std::vector<uint8_t> presetChunk(const Plugin& plugin, const FactoryPreset& preset);
