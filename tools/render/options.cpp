/*
 * Turns the command line into an Options value, or throws a UsageError with the message to show. A
 * single getopt pass collects options, settings and file names; only afterwards is the mode chosen
 * and are the combinations checked, so the order of the options does not affect which ones may go
 * together. Numbers are checked as they are read, while questions that need an opened file or the
 * plugin are left to later code. The help and version texts live here too, so the options and
 * their description can be changed together.
 */
#include "tools/render/options.h"

#include <getopt.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "tools/render/failure.h"
#include "tools/render/safe_file.h"
#include "tools/vsthost/vst_host.h"

#ifndef KAVREL_BUILT_PLUGIN
#define KAVREL_BUILT_PLUGIN ""
#endif
#ifndef KAVREL_VERSION
// Must be a string literal, because versionText joins it to its neighbours by literal
// concatenation.
#define KAVREL_VERSION "unknown"
#endif

namespace render {

// Kept by hand: defaults quoted here, such as 44100 for --rate, repeat values set in code and have
// to be changed along with them.
const char* const usageText =
    "usage: kavrel-render [options] IN OUT [id=value ...]\n"
    "       kavrel-render --response PLOT.png [options] [id=value ...]\n"
    "       kavrel-render --demo OUT.wav [options] [id=value ...]\n"
    "       kavrel-render --list [options] [id=value ...]\n"
    "       kavrel-render --list-presets\n"
    "       kavrel-render --save-state FILE [options] [id=value ...]\n"
    "\n"
    "Runs audio through the plugin. IN is any file libsndfile reads (WAV, AIFF, FLAC, OGG,\n"
    "MP3, ...), or - for standard input (a pipe of any of them); OUT may be - for standard\n"
    "output, or a FIFO or device, written in place. A mono IN feeds both inputs and gives a\n"
    "stereo OUT. Parameters are set by id or name, with the texts the plugin shows or short\n"
    "forms: threshold=-20 ratio=4:1 release=auto lofreq=390 hp=150Hz lp=12k attack=3ms\n"
    "pan=\"L 50\" logain=\"-3 dB\" power=off (numbers with a decimal point: -20.5).\n"
    "\n"
    "options:\n"
    "      --plugin PATH      the plugin (default: the Kavrel.so of this build, else ~/.vst/Kavrel.so)\n"
    "  -b, --block N          frames per processing block (default 256)\n"
    "      --state FILE       load a saved state first (a chunk as --save-state writes it, or a .fxp)\n"
    "      --save-state FILE  save the state, after all settings, before rendering\n"
    "      --preset FILE      id=value lines (# starts a comment), applied after --state\n"
    "      --preset NAME      one of Kavrel's factory presets, by name (\"Mix Bus Gentle\", vocal, ...)\n"
    "      --format F         wav, aiff, flac, ogg, opus or mp3 (default: from OUT's extension, else IN's)\n"
    "      --subtype S        pcm8, pcm16, pcm24, pcm32, float or double (default: IN's)\n"
    "      --channels L,R     the two channels of IN to render (1-based; a single one feeds both)\n"
    "      --allow-short      render an IN that holds fewer frames than its header says (a warning)\n"
    "      --overwrite        replace an OUT that is a read-only file\n"
    "      --rate HZ          sample rate of --response, --demo and --list (default 44100)\n"
    "      --response PLOT    measure the frequency response: PLOT (PNG) and a CSV beside it\n"
    "      --demo OUT         render the built-in drums-and-sweep demo\n"
    "      --list             print every parameter with its id, name, text and unit\n"
    "      --list-presets     print Kavrel's factory presets with what each does\n"
    "  -q, --quiet            no progress bar and no summary\n"
    "  -h, --help             this text\n"
    "      --version          the tool's version\n";

const char* const versionText = "kavrel-render " KAVREL_VERSION "\n";

namespace {

// An argument is a setting when it holds '=' and the part before it is no path: a
// file whose name holds '=' is given with a folder ("./a=b.wav") or after "--".
bool looksLikeSetting(const std::string& arg) {
    const size_t equals = arg.find('=');
    // Without a '/' find returns npos, which is larger than any position, so "threshold=-20"
    // passes. A '/' after the '=' belongs to the value and does no harm; "=5" fails because
    // nothing stands before the '='.
    return equals != std::string::npos && equals > 0 && arg.find('/') > equals;
}

int parseBlockSize(const std::string& text) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // The first test catches text without a number, the second a leftover such as the "x" in
    // "256x". A number too large for long comes back as LONG_MAX, or LONG_MIN when negative, and
    // fails the range test, so the cast to int below cannot overflow.
    if (end == text.c_str() || *end != '\0' || value < 1 || value > 65536)
        throw UsageError("--block wants a whole number from 1 to 65536, not \"" + text + "\"");
    return static_cast<int>(value);
}

double parseRate(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Written as a negated range so that "nan", which strtod accepts, is refused too: each
    // comparison with it is false. "inf" fails the upper limit.
    if (end == text.c_str() || *end != '\0' || !(value >= 1000.0 && value <= 768000.0))
        throw UsageError("--rate wants a sample rate in Hz from 1000 to 768000, not \"" + text + "\"");
    return value;
}

// "3,4" or "2": channel numbers from 1.
std::vector<int> parseChannels(const std::string& text) {
    std::vector<int> channels;
    const char* at = text.c_str();
    // Each turn reads one number, and every break leads to the error below. "3,4" reads 3, steps
    // over the comma, reads 4 at the end of the text and returns both. "3," fails because no
    // digits follow the comma, and "1,2,3" because the text ends with three numbers collected.
    // Whether the file has such a channel cannot be checked here, as it is not open yet.
    for (;;) {
        char* end = nullptr;
        const long value = std::strtol(at, &end, 10);
        if (end == at || value < 1 || value > 1024) break;
        channels.push_back(static_cast<int>(value));
        if (*end == '\0' && channels.size() <= 2) return channels;
        if (*end != ',') break;
        at = end + 1;
    }
    throw UsageError("--channels wants one or two channel numbers from 1, e.g. --channels 3,4, not \"" + text + "\"");
}

// Names the mode in the complaint about unwanted files. Render takes files, and Help and Version
// return before that check, so none of them needs a text of its own.
const char* modeName(Mode mode) {
    switch (mode) {
    case Mode::Response: return "--response";
    case Mode::Demo: return "--demo";
    case Mode::List: return "--list";
    case Mode::ListPresets: return "--list-presets";
    default: return "--save-state without audio";
    }
}

std::string countedFiles(size_t count) {
    return std::to_string(count) + (count == 1 ? " file" : " files") + " given";
}

bool hasPngExtension(const std::string& path) {
    const std::string name = nameOf(path);
    // A file called just ".png" is refused, since the four characters are then its whole name and
    // not an extension.
    if (name.size() <= 4) return false;
    std::string extension = name.substr(name.size() - 4);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".png";
}

}  // namespace

std::string defaultPluginPath() { return vsthost::defaultPluginPath(KAVREL_BUILT_PLUGIN); }

Options parseOptions(int argc, char** argv) {
    enum LongOnly {
        // Starting at 256 keeps these codes clear of the letters, of ':' and '?', and of the 1
        // that getopt returns for a plain argument. A new long option needs an entry here, a row
        // in the table and a case in the switch.
        Plugin = 256, State, SaveState, Preset, Format, Subtype, Channels, AllowShort, Rate, Response, Demo, List,
        ListPresets, Version, Overwrite
    };
    // getopt_long stops at the row of zeros, so new rows go above it.
    static const option longOptions[] = {
        {"help", no_argument, nullptr, 'h'},           {"quiet", no_argument, nullptr, 'q'},
        {"block", required_argument, nullptr, 'b'},    {"plugin", required_argument, nullptr, Plugin},
        {"state", required_argument, nullptr, State},  {"save-state", required_argument, nullptr, SaveState},
        {"preset", required_argument, nullptr, Preset}, {"format", required_argument, nullptr, Format},
        {"subtype", required_argument, nullptr, Subtype}, {"channels", required_argument, nullptr, Channels},
        {"allow-short", no_argument, nullptr, AllowShort}, {"rate", required_argument, nullptr, Rate},
        {"response", required_argument, nullptr, Response}, {"demo", required_argument, nullptr, Demo},
        {"list", no_argument, nullptr, List},          {"version", no_argument, nullptr, Version},
        {"list-presets", no_argument, nullptr, ListPresets}, {"overwrite", no_argument, nullptr, Overwrite},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    std::vector<std::string> files;
    bool list = false, listPresets = false, help = false, version = false;
    // '-': arguments that are no options come back in order (as 1), so settings and files
    // keep their places; ':': a missing value is reported as ':', not by getopt itself.
    opterr = 0;
    optind = 1;
    int option = 0;
    while ((option = getopt_long(argc, argv, "-:hqb:", longOptions, nullptr)) != -1) {
        const std::string value = optarg ? optarg : "";
        switch (option) {
        case 1:
            // looksLikeSetting has made sure of an '=' with text before it, so the argument can be
            // split. Settings are collected in the order given.
            if (looksLikeSetting(value)) {
                Assignment a;
                splitAssignment(value, &a);
                a.origin = "command line";
                o.assignments.push_back(std::move(a));
            } else {
                files.push_back(value);
            }
            break;
        case 'h': help = true; break;
        case 'q': o.quiet = true; break;
        // An option given twice keeps its last value: "-b 64 -b 512" leaves 512. Each value is
        // still checked as it is read, so "-b 0 -b 512" fails.
        case 'b': o.blockSize = parseBlockSize(value); break;
        case Plugin: o.pluginPath = value; break;
        case State: o.statePath = value; break;
        case SaveState: o.saveStatePath = value; break;
        case Preset: o.presetPath = value; break;
        case Format: o.format = value; break;
        case Subtype: o.subtype = value; break;
        case Channels: o.channels = parseChannels(value); break;
        case AllowShort: o.allowShort = true; break;
        case Rate: o.sampleRate = parseRate(value); break;
        case Response: o.responsePath = value; break;
        case Demo: o.demoPath = value; break;
        case List: list = true; break;
        case ListPresets: listPresets = true; break;
        case Version: version = true; break;
        case Overwrite: o.overwrite = true; break;
        // An option takes the next argument as its value whatever that looks like, so a value can
        // be missing only at the end of the line, and the last argument scanned is the option
        // itself.
        case ':': throw UsageError(std::string(argv[optind - 1]) + " needs a value");
        default: {
            const std::string given = argv[optind - 1];
            // For a long option given a value it does not take, getopt puts the option's code in
            // optopt; for an unknown long option it leaves 0 there. So "--quiet=1" is told that
            // --quiet takes no value, while "--foo=1" goes on to the unknown-option message.
            if (given.rfind("--", 0) == 0 && given.find('=') != std::string::npos && optopt != 0)
                throw UsageError(given.substr(0, given.find('=')) + " takes no value");
            if (given.rfind("--", 0) == 0) throw UsageError("unknown option " + given + " (see --help)");
            throw UsageError("unknown option -" + std::string(1, static_cast<char>(optopt)) + " (see --help)");
        }
        }
    }
    // After "--" every argument is a file.
    for (int i = optind; i < argc; ++i) files.emplace_back(argv[i]);

    // Returns before the checks on modes and files, so --help works next to a combination that
    // would be refused. When both are given, help wins.
    if (help || version) {
        o.mode = help ? Mode::Help : Mode::Version;
        return o;
    }
    // --save-state is not counted, because it may accompany a render, a measurement, a demo or a
    // list. It becomes a mode of its own only when no other mode and no file is given.
    const int modes = int(list) + int(listPresets) + int(!o.responsePath.empty()) + int(!o.demoPath.empty());
    if (modes > 1) throw UsageError("--list, --list-presets, --response and --demo exclude each other");
    if (list) o.mode = Mode::List;
    else if (listPresets) o.mode = Mode::ListPresets;
    else if (!o.responsePath.empty()) o.mode = Mode::Response;
    else if (!o.demoPath.empty()) o.mode = Mode::Demo;
    else if (files.empty() && !o.saveStatePath.empty()) o.mode = Mode::SaveStateOnly;

    if (o.mode == Mode::Render) {
        if (files.size() != 2) throw UsageError(countedFiles(files.size()) + ": expected IN and OUT (see --help)");
        o.inputPath = files[0];
        o.outputPath = files[1];
        // A rate of 0 stands for "not given"; parseRate never returns less than 1000, so the exact
        // comparison is reliable.
        if (o.sampleRate != 0.0) throw UsageError("--rate does not apply to a render: the rate is IN's");
    } else if (!files.empty()) {
        throw UsageError(countedFiles(files.size()) + " (\"" + files.front() + "\"): " + modeName(o.mode) +
                         " takes no IN or OUT");
    }
    // The demo is let through because it writes audio as well, with its format chosen the same way
    // as a render's.
    if (o.mode != Mode::Render && o.mode != Mode::Demo && (!o.format.empty() || !o.subtype.empty()))
        throw UsageError("--format and --subtype apply to audio output only");
    if (o.mode != Mode::Render && (!o.channels.empty() || o.allowShort))
        throw UsageError("--channels and --allow-short apply to rendering IN only");
    // Tested before the extension, which "-" would fail too, so that the user gets the message
    // that explains why standard output cannot be used.
    if (o.responsePath == "-") throw UsageError("--response writes a PNG and a CSV beside it: give PLOT.png, not -");
    if (!o.responsePath.empty() && !hasPngExtension(o.responsePath))
        throw UsageError("--response writes a PNG: give a name ending in .png, not \"" + nameOf(o.responsePath) + "\"");
    // The default is filled in only after the --rate check above; set any earlier, it would look
    // like a given --rate and every render would be refused.
    if (o.sampleRate == 0.0) o.sampleRate = 44100.0;
    return o;
}

}  // namespace render
