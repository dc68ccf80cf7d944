// kavrel-info [plugin.so]: what a host learns from a VST 2.4 plugin before any audio
// runs: its identity, I/O, flags, and every parameter with name, label and display text.
// Without an argument it reads the Kavrel.so of the build it belongs to (as kavrel-render
// does), else the installed one, ~/.vst/Kavrel.so.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "strip/presets.h"
#include "tools/vsthost/vst_host.h"

#ifndef KAVREL_BUILT_PLUGIN
// A value given on the compiler's command line takes the place of this one. main passes it to
// vsthost::defaultPluginPath when the user names no plugin.
#define KAVREL_BUILT_PLUGIN ""
#endif
#ifndef KAVREL_VERSION
// Has to be a string literal, because main joins it to the tool's name by literal concatenation.
#define KAVREL_VERSION "unknown"
#endif

namespace {

// Hands the plugin a buffer as the opcode's pointer argument and returns what it wrote there. The
// buffer starts zeroed, so a plugin that ignores the opcode gives an empty string.
std::string textOf(vsthost::Instance& plugin, int32_t opcode) {
    char text[256] = {};
    plugin.dispatch(opcode, 0, 0, text);
    return text;
}

// Reads the bytes from highest to lowest, so 0x41424344 becomes "ABCD". The result has four
// characters whatever the code holds.
std::string fourCharacters(int32_t code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xFF);
        // A byte of 0x80 or above fails this test whether char is signed (negative, below 32) or
        // unsigned (above 126), so it prints as '?'.
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

// Lists the known bits in table order. A bit without an entry is left out of the text, but still
// shows in the hexadecimal value printIdentity puts beside it.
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

constexpr const char* usageText =
    "usage: kavrel-info [PLUGIN.so]\n"
    "\n"
    "Prints what a host learns from a VST 2.4 plugin before any audio runs: its identity,\n"
    "inputs and outputs, flags, and every parameter with its name, unit and text.\n"
    "PLUGIN.so defaults to the Kavrel.so of this build, else ~/.vst/Kavrel.so.\n"
    "\n"
    "  -h, --help     this text\n"
    "      --version  the tool's version\n";

// A version number as VST 2.4 plugins give it, major * 1000 + minor * 100 + patch, in
// the form the tools print: 1002 is "1.0.2".
std::string versionText(long version) {
    // The patch takes the last two digits: 2415 gives 2415 / 1000 = 2, 24 % 10 = 4 and 2415 % 100
    // = 15, so "2.4.15".
    char text[48];
    std::snprintf(text, sizeof text, "%ld.%ld.%ld", version / 1000, version / 100 % 10, version % 100);
    return text;
}

void printIdentity(vsthost::Instance& plugin) {
    const AEffect& effect = *plugin.effect();
    std::printf("Name:        %s\n", textOf(plugin, effGetEffectName).c_str());
    std::printf("Vendor:      %s\n", textOf(plugin, effGetVendorString).c_str());
    std::printf("Product:     %s\n", textOf(plugin, effGetProductString).c_str());
    const long version = static_cast<long>(plugin.dispatch(effGetVendorVersion));
    const long vst = static_cast<long>(plugin.dispatch(effGetVstVersion));
    // The VST version uses the same decimal scheme without the patch: 2400 gives 2 and 24 % 10 =
    // 4, printed as "2.4".
    std::printf("Version:     %s, VST %ld.%ld\n", versionText(version).c_str(), vst / 1000, vst / 100 % 10);
    // A plugin states its version twice, in answer to effGetVendorVersion and in its AEffect
    // record. The second line appears when the two differ.
    if (effect.version != version)
        std::printf("             (its effect record gives %s)\n", versionText(effect.version).c_str());
    // Eight hexadecimal digits, leading zeros included, make two digits for each of the four
    // characters.
    std::printf("Unique id:   '%s' (0x%08X)\n", fourCharacters(effect.uniqueID).c_str(),
                static_cast<unsigned>(effect.uniqueID));
    std::printf("I/O:         %d in, %d out, latency %d samples, tail %ld samples\n", effect.numInputs,
                effect.numOutputs, effect.initialDelay, static_cast<long>(plugin.dispatch(effGetTailSize)));
    std::printf("Flags:       0x%X (%s)\n", static_cast<unsigned>(effect.flags), flagNames(effect.flags).c_str());
    std::printf("Programs:    %d\n", effect.numPrograms);
    std::printf("Parameters:  %d\n", effect.numParams);
}

// A display such as "+0.0  +0.2 dB": two numbers, the second in dB.
bool showsKnobAndDecibels(const std::string& display) {
    // All three conversions must succeed: "0.2 dB" stops at the second number and is turned down.
    // The unit is read up to three characters, which with the terminator fill the array, so "dBFS"
    // arrives as "dBF" and does not match either.
    double knob = 0.0, decibels = 0.0;
    char unit[4] = {};
    return std::sscanf(display.c_str(), "%lf %lf %3s", &knob, &decibels, unit) == 3 && std::string(unit) == "dB";
}

// Prints one row per parameter and gathers the names whose display holds two numbers, so that one
// closing sentence can explain them all. The column widths are minimums: a longer name shifts its
// row but is not cut.
void printParameters(vsthost::Instance& plugin) {
    std::printf("\n%5s  %-12s %-6s %s\n", "Index", "Name", "Label", "Display");
    std::string knobs;
    for (int32_t i = 0; i < plugin.numParams(); ++i) {
        const std::string display = plugin.paramDisplay(i);
        std::printf("%5d  %-12s %-6s %s\n", i, plugin.paramName(i).c_str(), plugin.paramLabel(i).c_str(),
                    display.c_str());
        // The separator is a plain character pointer; adding the std::string from paramName makes
        // the sum a std::string.
        if (showsKnobAndDecibels(display)) knobs += (knobs.empty() ? "" : ", ") + plugin.paramName(i);
    }
    if (!knobs.empty())
        std::printf("\n%s show two numbers: the knob position, then the band's gain in dB.\n",
                    knobs.c_str());
}

// Kavrel's factory presets: not VST programs (it has the one program "Default") but
// .fxp files beside the library and presets in the LV2 bundle.
void printFactoryPresets(vsthost::Instance& plugin) {
    // The preset names come from the table compiled into this tool, not from the loaded plugin, so
    // they are printed just for a plugin that gives its name as Kavrel.
    if (textOf(plugin, effGetEffectName) != "Kavrel") return;
    std::printf("\nFactory presets (.fxp files in Kavrel-presets/ beside the library, LV2 presets in the bundle,\n"
                "kavrel-render --preset NAME):\n");
    for (const FactoryPreset& preset : strip::kFactoryPresets) std::printf("  %s\n", preset.name);
}

}  // namespace

// Exits with 0 on success, 1 when the plugin does not load and 2 on a usage error. Arguments are
// taken in order, so --help or --version ends the run before later ones are looked at.
int main(int argc, char** argv) {
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(usageText, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts("kavrel-info " KAVREL_VERSION);
            return 0;
        }
        // A lone "-" is too short to count as an option and is taken as a path.
        if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
            std::fprintf(stderr, "kavrel-info: unknown option %s (see --help)\n", arg.c_str());
            return 2;
        }
        // The argument after "--" is taken as the path even when it starts with a dash.
        if (arg == "--") {
            if (i + 1 < argc) path = argv[++i];
            continue;
        }
        if (!path.empty()) {
            std::fprintf(stderr, "kavrel-info: one plugin at a time (see --help)\n");
            return 2;
        }
        path = arg;
    }
    // An empty argument counts as no argument here and leads to the default as well.
    if (path.empty()) path = vsthost::defaultPluginPath(KAVREL_BUILT_PLUGIN);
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
