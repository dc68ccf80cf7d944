// kavrel-info [plugin.so]: what a host learns from a VST 2.4 plugin before any audio
// runs: its identity, I/O, flags, and every parameter with name, label and display text.
// Without an argument it reads the installed plugin, ~/.vst/Kavrel.so.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "strip/presets.h"
#include "tools/vsthost/vst_host.h"

namespace {

std::string textOf(vsthost::Instance& plugin, int32_t opcode) {
    char text[256] = {};
    plugin.dispatch(opcode, 0, 0, text);
    return text;
}

std::string fourCharacters(int32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

std::string flagNames(int32_t flags) {
    struct Flag {
        int32_t bit;
        const char* name;
    };
    static constexpr Flag kFlags[] = {
        {effFlagsHasEditor, "editor"},         {effFlagsCanReplacing, "replacing"},
        {effFlagsProgramChunks, "chunks"},     {effFlagsIsSynth, "synth"},
        {effFlagsNoSoundInStop, "noSoundInStop"}, {effFlagsCanDoubleReplacing, "doubleReplacing"},
    };
    std::string text;
    for (const Flag& flag : kFlags) {
        if (!(flags & flag.bit)) continue;
        if (!text.empty()) text += ", ";
        text += flag.name;
    }
    return text;
}

std::string installedPlugin() {
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.vst/Kavrel.so";
}

void printIdentity(vsthost::Instance& plugin) {
    const AEffect& effect = *plugin.effect();
    std::printf("Name:        %s\n", textOf(plugin, effGetEffectName).c_str());
    std::printf("Vendor:      %s\n", textOf(plugin, effGetVendorString).c_str());
    std::printf("Product:     %s\n", textOf(plugin, effGetProductString).c_str());
    std::printf("Version:     %ld (record %d), VST %ld\n", static_cast<long>(plugin.dispatch(effGetVendorVersion)),
                effect.version, static_cast<long>(plugin.dispatch(effGetVstVersion)));
    std::printf("Unique id:   '%s' (0x%08X)\n", fourCharacters(effect.uniqueID).c_str(),
                static_cast<unsigned>(effect.uniqueID));
    std::printf("I/O:         %d in, %d out, latency %d, tail %ld\n", effect.numInputs, effect.numOutputs,
                effect.initialDelay, static_cast<long>(plugin.dispatch(effGetTailSize)));
    std::printf("Flags:       0x%X (%s)\n", static_cast<unsigned>(effect.flags), flagNames(effect.flags).c_str());
    std::printf("Programs:    %d\n", effect.numPrograms);
    std::printf("Parameters:  %d\n", effect.numParams);
}

// A display such as "+0.0  +0.2 dB": two numbers, the second in dB.
bool showsKnobAndDecibels(const std::string& display) {
    double knob = 0.0, decibels = 0.0;
    char unit[4] = {};
    return std::sscanf(display.c_str(), "%lf %lf %3s", &knob, &decibels, unit) == 3 && std::string(unit) == "dB";
}

void printParameters(vsthost::Instance& plugin) {
    std::printf("\n%5s  %-12s %-6s %s\n", "Index", "Name", "Label", "Display");
    std::string knobs;
    for (int32_t i = 0; i < plugin.numParams(); ++i) {
        const std::string display = plugin.paramDisplay(i);
        std::printf("%5d  %-12s %-6s %s\n", i, plugin.paramName(i).c_str(), plugin.paramLabel(i).c_str(),
                    display.c_str());
        if (showsKnobAndDecibels(display)) knobs += (knobs.empty() ? "" : ", ") + plugin.paramName(i);
    }
    if (!knobs.empty())
        std::printf("\n%s show two numbers: the knob position, then the band's gain in dB.\n",
                    knobs.c_str());
}

// Kavrel's factory presets: not VST programs (it has the one program "Default") but
// .fxp files beside the library and presets in the LV2 bundle.
void printFactoryPresets(vsthost::Instance& plugin) {
    if (textOf(plugin, effGetEffectName) != "Kavrel") return;
    std::printf("\nFactory presets (.fxp files in Kavrel-presets/ beside the library, LV2 presets in the bundle,\n"
                "kavrel-render --preset NAME):\n");
    for (const FactoryPreset& preset : strip::kFactoryPresets) std::printf("  %s\n", preset.name);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [plugin.so]\n", argv[0]);
        return 2;
    }
    const std::string path = argc == 2 ? std::string(argv[1]) : installedPlugin();
    std::string error;
    auto plugin = vsthost::Instance::load(path, &error);
    if (!plugin) {
        std::fprintf(stderr, "kavrel-info: %s\n", error.c_str());
        return 1;
    }
    printIdentity(*plugin);
    printParameters(*plugin);
    printFactoryPresets(*plugin);
    return 0;
}
