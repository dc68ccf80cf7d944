// kavrel-fxp: writes the factory presets as VST 2.4 program files (.fxp), one per
// preset, named by its key ("vocal.fxp"), at build time (under qemu-arm for the armhf
// build). Each holds the preset's state chunk, as effSetChunk takes it.
// Usage: kavrel-fxp DIR

#include <cstdio>
#include <memory>
#include <string>

#include "host/presets.h"
#include "host/vst2/fxp_format.h"

namespace {
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const std::unique_ptr<Plugin> plugin(createPlugin());
    if (!plugin) {
        std::fprintf(stderr, "%s: the processor could not be made\n", argv[0]);
        return 1;
    }
    for (const FactoryPreset& preset : factoryPresets()) {
        fxp::Program program;
        program.uniqueId = plugin->uniqueId;
        program.version = plugin->version;
        program.parameterCount = plugin->parameterCount();
        program.name = preset.name;
        program.chunk = presetChunk(*plugin, preset);
        const std::string path = std::string(argv[1]) + "/" + preset.key + ".fxp";
        if (!writeFile(path, fxp::programFile(program))) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], path.c_str());
            return 1;
        }
    }
    return 0;
}
