#pragma once
// The bundle's Turtle files, written from a processor's identity and parameter list:
// manifest.ttl names the plugin, its library and its description file; the description
// lists the ports of ports.h with names, ranges, units and scale points.

#include <cstdint>
#include <string>

#include "host/plugin.h"

namespace lv2face {

struct BundleVersion {
    int32_t minor = 0;
    int32_t micro = 0;
};

std::string manifestTtl(const std::string& uri, const std::string& library, const std::string& description);
std::string pluginTtl(const Plugin& plugin, const std::string& uri, BundleVersion version);

}  // namespace lv2face
