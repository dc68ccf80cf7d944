/*
 * Looks up a factory preset and packs its values into a state chunk, and turns the preset table
 * into text for listings and messages. A lookup folds the wanted text and each preset's name and
 * key; the first match is then read against the parameter table, row by row.
 */
#include "tools/render/factory_presets.h"

#include <cctype>

#include "host/chunk_format.h"
#include "strip/presets.h"

namespace render {
namespace {

// Lower case, with blanks, '-', '_' and '/' dropped: "Mix Bus Gentle" = "mix-bus-gentle".
std::string folded(const std::string& text) {
    std::string out;
    // Other punctuation goes too, not just the separators named above; the unsigned char keeps
    // bytes above 127 valid arguments for isalnum.
    for (const unsigned char c : text)
        if (std::isalnum(c)) out += static_cast<char>(std::tolower(c));
    return out;
}

const FactoryPreset* findPreset(const std::string& name) {
    for (const FactoryPreset& preset : strip::kFactoryPresets)
        if (folded(name) == folded(preset.name) || folded(name) == folded(preset.key)) return &preset;
    return nullptr;
}

}  // namespace

// Entries by plain value only (normalized -1): the plugin maps each as it maps a plain value.
std::optional<std::vector<uint8_t>> factoryPresetChunk(const std::string& name) {
    const FactoryPreset* preset = findPreset(name);
    if (!preset) return std::nullopt;
    std::vector<chunk_format::Entry> entries;
    for (size_t i = 0; i < strip::kParameterTable.size(); ++i) {
        const strip::ParameterRow& row = strip::kParameterTable[i];
        // The row's position serves as the parameter index, so the table must keep the order of
        // the param constants.
        if (row.meter || static_cast<int32_t>(i) == param::Power) continue;
        entries.push_back({row.id, strip::presetValue(*preset, row), -1.0f});
    }
    return chunk_format::chunkOf(entries);
}

std::string factoryPresetListing() {
    std::string out;
    for (const FactoryPreset& preset : strip::kFactoryPresets) {
        std::string line = std::string(preset.key);
        // resize pads short keys but also cuts long ones; a key of 17 characters would touch the
        // name.
        line.resize(17, ' ');
        std::string name = preset.name;
        name.resize(18, ' ');
        out += line + name + preset.comment + "\n";
    }
    return out;
}

std::string factoryPresetNames() {
    std::string out;
    for (const FactoryPreset& preset : strip::kFactoryPresets) {
        if (!out.empty()) out += ", ";
        out += preset.name;
    }
    return out;
}

}  // namespace render
