/*
 * Turns a factory preset's settings into plain parameter values, with defaults for those it does
 * not name, and packs them into a state chunk.
 */
#include "host/presets.h"

#include "host/chunk_format.h"

bool storedInPresets(const Plugin& plugin, int32_t index) {
    return plugin.hasParameter(index) && !plugin.descriptor(index).meter && index != plugin.bypassParameter;
}

float presetPlain(const Plugin& plugin, const FactoryPreset& preset, int32_t index) {
    const ParameterDescriptor& d = plugin.descriptor(index);
    // The first setting with a matching id wins.
    for (const PresetSetting& s : preset.settings)
        if (d.id == s.id) return s.plain;
    return d.defaultValue;
}

std::vector<uint8_t> presetChunk(const Plugin& plugin, const FactoryPreset& preset) {
    std::vector<chunk_format::Entry> entries;
    for (int32_t i = 0; i < plugin.parameterCount(); ++i) {
        if (!storedInPresets(plugin, i)) continue;
        const ParameterDescriptor& d = plugin.descriptor(i);
        // The plain value stored below is derived from the clamped cell, so the two agree even for
        // a setting outside the range.
        const float cell = clampUnit(d.toNormalized(presetPlain(plugin, preset, i)));
        entries.push_back({d.id, d.toPlain(cell), cell});
    }
    return chunk_format::chunkOf(entries);
}
