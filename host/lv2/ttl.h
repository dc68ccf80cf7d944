#pragma once
// The bundle's Turtle files, written from a processor's identity and parameter list:
// manifest.ttl names the plugin, its library and its description file, and lists the
// factory presets; the description lists the ports of ports.h with names, ranges, units,
// scale points and port groups; the presets file holds the presets' port values.

#include <cstdint>
#include <span>
#include <string>

#include "host/plugin.h"
#include "host/presets.h"

namespace lv2face {

struct BundleVersion {
    int32_t minor = 0;
    int32_t micro = 0;
};

// A preset's URI: the plugin's, then ":preset:" and the preset's key.
std::string presetUri(const std::string& uri, const FactoryPreset& preset);

std::string manifestTtl(const std::string& uri, const std::string& library, const std::string& description,
                        const std::string& presetFile, std::span<const FactoryPreset> presets);
std::string pluginTtl(const Plugin& plugin, const std::string& uri, BundleVersion version);
// The presets with the value of every control port they store.
std::string presetsTtl(const Plugin& plugin, const std::string& uri, std::span<const FactoryPreset> presets);

}  // namespace lv2face
