#include "tools/render/options.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "tools/render/failure.h"

#ifndef KAVREL_BUILT_PLUGIN
#define KAVREL_BUILT_PLUGIN ""
#endif

namespace render {

const char* const usageText =
    "usage: kavrel-render [options] IN OUT [id=value ...]\n"
    "       kavrel-render --response PLOT.png [options] [id=value ...]\n"
    "       kavrel-render --demo OUT.wav [options] [id=value ...]\n"
    "       kavrel-render --list [options] [id=value ...]\n"
    "       kavrel-render --save-state FILE [options] [id=value ...]\n"
    "\n"
    "Runs audio through the plugin. IN may be WAV, AIFF or FLAC; a mono IN feeds both\n"
    "inputs and gives a stereo OUT. Parameters are set by id or name with the plugin's\n"
    "own texts, e.g. threshold=-20 ratio=10 release=Auto lofreq=\"390 Hz\" power=Off.\n"
    "\n"
    "options:\n"
    "  --plugin PATH      the plugin (default: the Kavrel.so of this build, else ~/.vst/Kavrel.so)\n"
    "  --block N          frames per processing block (default 256)\n"
    "  --state FILE       load a saved state first\n"
    "  --save-state FILE  save the state, after all settings, before rendering\n"
    "  --preset FILE      id=value lines (# starts a comment), applied after --state\n"
    "  --format F         wav, aiff or flac (default: from OUT's extension, else IN's)\n"
    "  --subtype S        pcm8, pcm16, pcm24, pcm32, float or double (default: IN's)\n"
    "  --rate HZ          sample rate of --response, --demo and --list (default 44100)\n"
    "  --response PLOT    measure the frequency response: PLOT (PNG) and a CSV beside it\n"
    "  --demo OUT         render the built-in drums-and-sweep demo\n"
    "  --list             print every parameter with its id, name, text and unit\n"
    "  --quiet            no progress bar and no summary\n"
    "  --help             this text\n";

namespace {

// An argument is a setting when it holds '=' and the part before it is no path: a
// file whose name holds '=' is given with a folder ("./a=b.wav") or after "--".
bool looksLikeSetting(const std::string& arg) {
    const size_t equals = arg.find('=');
    return equals != std::string::npos && equals > 0 && arg.find('/') > equals;
}

int parseBlockSize(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || value < 1 || value > 65536)
        throw UsageError("--block wants a whole number from 1 to 65536, not \"" + text + "\"");
    return static_cast<int>(value);
}

double parseRate(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !(value >= 1000.0 && value <= 768000.0))
        throw UsageError("--rate wants a sample rate in Hz from 1000 to 768000, not \"" + text + "\"");
    return value;
}

bool fileExists(const std::string& path) {
    struct stat s {};
    return !path.empty() && stat(path.c_str(), &s) == 0;
}

}  // namespace

std::string defaultPluginPath() {
    if (fileExists(KAVREL_BUILT_PLUGIN)) return KAVREL_BUILT_PLUGIN;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.vst/Kavrel.so";
}

Options parseOptions(int argc, char** argv) {
    Options o;
    std::vector<std::string> files;
    bool list = false, help = false, onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (onlyFiles || arg.rfind("--", 0) != 0) {
            if (!onlyFiles && looksLikeSetting(arg)) {
                Assignment a;
                splitAssignment(arg, &a);
                a.origin = "command line";
                o.assignments.push_back(std::move(a));
            } else {
                files.push_back(std::move(arg));
            }
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        std::string value;
        const size_t equals = arg.find('=');
        const bool inlineValue = equals != std::string::npos;
        if (inlineValue) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
        }
        auto takeValue = [&]() -> std::string {
            if (inlineValue) return value;
            if (i + 1 >= argc) throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        const bool flag = arg == "--help" || arg == "--list" || arg == "--quiet";
        if (flag && inlineValue) throw UsageError(arg + " takes no value");
        if (arg == "--help") help = true;
        else if (arg == "--list") list = true;
        else if (arg == "--quiet") o.quiet = true;
        else if (arg == "--plugin") o.pluginPath = takeValue();
        else if (arg == "--block") o.blockSize = parseBlockSize(takeValue());
        else if (arg == "--rate") o.sampleRate = parseRate(takeValue());
        else if (arg == "--state") o.statePath = takeValue();
        else if (arg == "--save-state") o.saveStatePath = takeValue();
        else if (arg == "--preset") o.presetPath = takeValue();
        else if (arg == "--format") o.format = takeValue();
        else if (arg == "--subtype") o.subtype = takeValue();
        else if (arg == "--response") o.responsePath = takeValue();
        else if (arg == "--demo") o.demoPath = takeValue();
        else throw UsageError("unknown option " + arg);
    }

    const int modes = int(list) + int(!o.responsePath.empty()) + int(!o.demoPath.empty());
    if (help) {
        o.mode = Mode::Help;
        return o;
    }
    if (modes > 1) throw UsageError("--list, --response and --demo exclude each other");
    if (list) o.mode = Mode::List;
    else if (!o.responsePath.empty()) o.mode = Mode::Response;
    else if (!o.demoPath.empty()) o.mode = Mode::Demo;
    else if (files.empty() && !o.saveStatePath.empty()) o.mode = Mode::SaveStateOnly;

    if (o.mode == Mode::Render) {
        if (files.size() != 2) throw UsageError("expected IN and OUT (see --help)");
        o.inputPath = files[0];
        o.outputPath = files[1];
        if (o.sampleRate != 0.0) throw UsageError("--rate does not apply to a render: the rate is IN's");
    } else if (!files.empty()) {
        throw UsageError("unexpected argument \"" + files.front() + "\"");
    }
    if (o.mode != Mode::Render && o.mode != Mode::Demo && (!o.format.empty() || !o.subtype.empty()))
        throw UsageError("--format and --subtype apply to audio output only");
    if (o.sampleRate == 0.0) o.sampleRate = 44100.0;
    return o;
}

}  // namespace render
