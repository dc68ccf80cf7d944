// kavrel-lv2-ttl: writes the bundle's manifest.ttl and the plugin's description from the
// processor's own parameter list and factory presets, at build time (under qemu-arm for the armhf build).
// Usage: kavrel-lv2-ttl BUNDLE_DIR LIBRARY_FILE MINOR_VERSION MICRO_VERSION

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/lv2/ttl.h"

namespace {
constexpr const char* kDescriptionFile = "kavrel.ttl";
constexpr const char* kPresetFile = "presets.ttl";

bool writeFile(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s BUNDLE_DIR LIBRARY_FILE MINOR_VERSION MICRO_VERSION\n", argv[0]);
        return 2;
    }
    const std::string bundle = argv[1];
    const std::unique_ptr<Plugin> plugin(createPlugin());
    if (!plugin) {
        std::fprintf(stderr, "%s: the processor could not be made\n", argv[0]);
        return 1;
    }
    const lv2face::BundleVersion version{std::atoi(argv[3]), std::atoi(argv[4])};
    const bool written =
        writeFile(bundle + "/manifest.ttl",
                  lv2face::manifestTtl(pluginUri(), argv[2], kDescriptionFile, kPresetFile, factoryPresets())) &&
        writeFile(bundle + "/" + kDescriptionFile, lv2face::pluginTtl(*plugin, pluginUri(), version)) &&
        writeFile(bundle + "/" + kPresetFile, lv2face::presetsTtl(*plugin, pluginUri(), factoryPresets()));
    if (!written) {
        std::fprintf(stderr, "%s: cannot write the .ttl files into %s\n", argv[0], bundle.c_str());
        return 1;
    }
    return 0;
}
