// Kavrel against the plugins its users would pick instead, measured in one run on the
// project's own host: every configuration gets the same deterministic stereo signal,
// the configurations take turns (interleaved repetitions), and only the thread's CPU
// time around the processReplacing calls of a block counts. Printed: ns per stereo
// frame (median and lowest repetition) and the ratio to the LSP feed-forward chain.
//
// Peers (Debian packages, used when installed; bench/peers.sh installs them):
//   lsp-plugins-vst: compressor-stereo, para-equalizer-x16-stereo
//   zam-plugins:     ZamCompX2, ZamEQ2
//
// Also the driver for counting executed ARM instructions under qemu-arm
// (tools/arm-count.sh): --count N runs one scenario's warm-up and then N blocks without
// timing; --skip-process does the same but leaves out processReplacing in those N blocks,
// so the difference between the two runs is the plugin's work alone.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/vsthost/vst_host.h"

namespace {

struct Options {
    double rate = 48000.0;
    int32_t block = 256;
    int32_t reps = 15;
    double secondsPerRep = 2.0;
    std::string filter;  // comma-separated substrings of scenario names; empty: all
    std::string kavrel;
    std::string baseline;  // another build of the library, measured in the same run
    int32_t countBlocks = -1;
    bool skipProcess = false;
    double warmUpSeconds = 1.0;  // compressors settle, the sleeping strip falls asleep
    // Blocks timed by one pair of clock reads. With more than one, the host's work between
    // the blocks (the automation scenario's parameter changes) is timed too, but a cheap
    // block (the sleeping strip) is no longer lost in the cost of reading the clock.
    int32_t blocksPerRead = 1;
};

// --- the signal ---------------------------------------------------------------------------

// White noise under a loud/quiet envelope: 0.5 s at -9 dBFS RMS, 0.5 s at -21 dBFS RMS,
// with 10 ms ramps between them, about -12 dBFS RMS overall; the right channel shares
// 70 % of the left's noise. Deterministic, so every run and CPU sees the same samples.
struct Signal {
    std::vector<float> left, right;

    Signal(double rate, double seconds, bool silent) {
        const size_t frames = static_cast<size_t>(rate * seconds);
        left.assign(frames, 0.0f);
        right.assign(frames, 0.0f);
        if (silent) return;
        uint32_t a = 0x2545f491u, b = 0x9e3779b9u;
        auto uniform = [](uint32_t& s) {
            s = s * 1664525u + 1013904223u;
            return static_cast<double>(s >> 8) / 8388608.0 - 1.0;  // -1 .. 1, RMS 1/sqrt(3)
        };
        const double loud = std::pow(10.0, -9.0 / 20.0) * std::sqrt(3.0);
        const double quiet = std::pow(10.0, -21.0 / 20.0) * std::sqrt(3.0);
        const size_t half = static_cast<size_t>(0.5 * rate);
        const size_t ramp = static_cast<size_t>(0.01 * rate);
        for (size_t i = 0; i < frames; ++i) {
            const size_t inPhase = i % (2 * half);
            const bool isLoud = inPhase < half;
            const size_t sinceSwitch = isLoud ? inPhase : inPhase - half;
            const double from = isLoud ? quiet : loud, to = isLoud ? loud : quiet;
            const double w = sinceSwitch < ramp ? static_cast<double>(sinceSwitch) / ramp : 1.0;
            const double level = from + w * (to - from);
            const double l = uniform(a), r = 0.7 * l + 0.3 * uniform(b);
            left[i] = static_cast<float>(level * l);
            right[i] = static_cast<float>(level * r / std::sqrt(0.58));
        }
    }
};

// --- plugins and their settings ---------------------------------------------------------------

// One parameter setting: by the plugin's own text entry (Kavrel), by the number its
// display shows (found by bisection on the normalised value; displays rise with the
// value), or by the label its display starts with.
struct Setting {
    enum Kind { Text, Number, Label } kind;
    const char* name;
    std::string text;
    double number = 0.0;
};
Setting text(const char* name, const char* value) { return {Setting::Text, name, value}; }
Setting number(const char* name, double value) { return {Setting::Number, name, "", value}; }
Setting label(const char* name, const char* value) { return {Setting::Label, name, value}; }

bool setNumber(vsthost::Instance& host, int32_t index, double target) {
    double lo = 0.0, hi = 1.0;
    auto shown = [&](double v) {
        host.setParameter(index, static_cast<float>(v));
        return std::strtod(host.paramDisplay(index).c_str(), nullptr);
    };
    if (target <= shown(0.0)) return true;
    if (target >= shown(1.0)) return true;
    for (int32_t i = 0; i < 40; ++i) {
        const double mid = 0.5 * (lo + hi);
        (shown(mid) < target ? lo : hi) = mid;
    }
    host.setParameter(index, static_cast<float>(hi));
    return true;
}

bool setLabel(vsthost::Instance& host, int32_t index, const std::string& wanted) {
    for (int32_t step = 0; step <= 400; ++step) {
        host.setParameter(index, static_cast<float>(step / 400.0));
        if (host.paramDisplay(index).rfind(wanted, 0) == 0) return true;
    }
    return false;
}

bool apply(vsthost::Instance& host, const Setting& s) {
    const int32_t index = host.findParameter(s.name);
    if (index < 0) return false;
    switch (s.kind) {
    case Setting::Text: return host.setParameterText(index, s.text);
    case Setting::Number: return setNumber(host, index, s.number);
    case Setting::Label: return setLabel(host, index, s.text);
    }
    return false;
}

// A stereo plugin, or a mono one (one input, one output) on one channel, the other channel
// passing by it. Inputs of a stereo plugin beyond two (a sidechain) get silence.
struct PluginSetup {
    std::string path;
    std::vector<Setting> settings;
    int32_t channel = -1;  // -1: stereo; 0 or 1: mono on the left or right channel
};

// A chain of plugins, each processing out of place into the next one's input.
struct Chain {
    std::vector<std::unique_ptr<vsthost::Instance>> plugins;
    std::vector<int32_t> channels;            // PluginSetup::channel of each plugin
    std::vector<std::vector<float>> buffers;  // two per plugin: its outputs
    std::vector<float> silence;               // the extra inputs
    std::vector<std::string> readouts;        // "name = display" of every setting, for the header
    static constexpr int32_t maxInputs = 8;

    bool open(const std::vector<PluginSetup>& setups, const Options& o, std::string& error) {
        for (const PluginSetup& setup : setups) {
            auto host = vsthost::Instance::load(setup.path, &error);
            if (!host) return false;
            const bool mono = host->effect()->numInputs == 1 && host->effect()->numOutputs == 1;
            if (mono != (setup.channel >= 0)) {
                error = setup.path + (mono ? ": a mono plugin needs a channel" : ": a stereo plugin takes both channels");
                return false;
            }
            if (!mono && (host->effect()->numInputs < 2 || host->effect()->numInputs > maxInputs ||
                          host->effect()->numOutputs != 2)) {
                error = setup.path + ": neither stereo nor mono";
                return false;
            }
            host->dispatch(effOpen);
            host->setSampleRate(static_cast<float>(o.rate));
            host->setBlockSize(o.block);
            for (const Setting& s : setup.settings) {
                if (!apply(*host, s)) {
                    error = setup.path + ": cannot set " + s.name;
                    return false;
                }
                readouts.push_back(std::string(s.name) + " = " + host->paramDisplay(host->findParameter(s.name)));
            }
            host->resume();
            plugins.push_back(std::move(host));
            channels.push_back(setup.channel);
            buffers.emplace_back(static_cast<size_t>(o.block));
            buffers.emplace_back(static_cast<size_t>(o.block));
        }
        silence.assign(static_cast<size_t>(o.block), 0.0f);
        return true;
    }

    void process(const float* left, const float* right, int32_t frames) {
        float* in[2] = {const_cast<float*>(left), const_cast<float*>(right)};
        for (size_t i = 0; i < plugins.size(); ++i) {
            float* out[2] = {buffers[2 * i].data(), buffers[2 * i + 1].data()};
            if (channels[i] < 0) {
                float* inputs[maxInputs] = {in[0], in[1]};
                for (int32_t k = 2; k < maxInputs; ++k) inputs[k] = silence.data();
                plugins[i]->processReplacing(inputs, out, frames);
                in[0] = out[0];
                in[1] = out[1];
                continue;
            }
            const int32_t c = channels[i];
            plugins[i]->processReplacing(&in[c], &out[c], frames);
            in[c] = out[c];
        }
    }
};

// --- the configurations --------------------------------------------------------------------

// $KAVREL_PEER_ROOT, if set, is a directory the peers' /usr tree was unpacked into (the
// armhf peers for the instruction count, see tools/arm-count/run.sh).
std::string peerRoot() {
    const char* root = std::getenv("KAVREL_PEER_ROOT");
    return root ? root : "";
}
const std::string lspDir = peerRoot() + "/usr/lib/vst/lsp-plugins/";
const std::string zamDir = peerRoot() + "/usr/lib/vst/";

// The typical strip: threshold -20 dB, ratio 4, attack 3 ms, auto release, auto
// make-up, HP 82 Hz, LP 18 kHz, LF 100 Hz +4, LM 390 Hz -5, HM 3.3 kHz +4, HF 10 kHz -4
// (band gains as knob positions; the header prints their readouts).
std::vector<Setting> kavrelTypical() {
    return {text("Threshold", "-20"), text("Ratio", "4"),        text("Attack", "3 ms"),
            text("Release", "Auto"),  text("Auto Gain", "1"),   text("HP Filter", "82 Hz"),
            text("LP Filter", "18 kHz"), text("LF Freq", "100 Hz"), text("LF Gain", "4"),
            text("LM Freq", "390 Hz"), text("LM Gain", "-5"),    text("HM Freq", "3.3 kHz"),
            text("HM Gain", "4"),     text("HF Freq", "10 kHz"), text("HF Gain", "-4")};
}

// LSP's compressor: the same threshold, ratio and attack; release 100 ms (no automatic
// release), no make-up; feed-forward or feedback topology.
PluginSetup lspCompressor(bool feedback) {
    return {lspDir + "compressor-stereo.so",
            {label("sct", feedback ? "Feed-ba" : "Feed-fo"), number("al", -20.0), number("cr", 4.0),
             number("at", 3.0), number("rt", 100.0)}};
}

// LSP's parametric EQ with six filters: the strip's HP, LP, shelves and bells.
PluginSetup lspEqualiser() {
    std::vector<Setting> s;
    struct Band {
        const char* type;
        double frequency;
        double gain;
    };
    const Band bands[] = {{"Hi-pass", 82.0, 0.0},    {"Lo-pass", 18000.0, 0.0}, {"Lo-shel", 100.0, 4.0},
                          {"Bell", 390.0, -5.0},     {"Bell", 3300.0, 4.0},     {"Hi-shel", 10000.0, -4.0}};
    static const char* names[6][4] = {{"ft_0", "f_0", "g_0", "q_0"}, {"ft_1", "f_1", "g_1", "q_1"},
                                      {"ft_2", "f_2", "g_2", "q_2"}, {"ft_3", "f_3", "g_3", "q_3"},
                                      {"ft_4", "f_4", "g_4", "q_4"}, {"ft_5", "f_5", "g_5", "q_5"}};
    for (int32_t i = 0; i < 6; ++i) {
        s.push_back(label(names[i][0], bands[i].type));
        s.push_back(number(names[i][1], bands[i].frequency));
        if (bands[i].gain != 0.0) s.push_back(number(names[i][2], bands[i].gain));
        s.push_back(number(names[i][3], 0.7));
    }
    return {lspDir + "para-equalizer-x16-stereo.so", s};
}

// ZAM: the compressor with the same threshold, ratio and attack, release 100 ms; the first
// ZamEQ2 holds the shelves and bells, the second stands in for the HP and LP filters
// with its shelves (-12 dB below 82 Hz and above 18 kHz), as ZamEQ2 has no pass filters.
// ZamEQ2 is mono: each of the two runs once per channel.
std::vector<PluginSetup> zamChain() {
    const std::vector<Setting> shelvesAndBells = {
        number("Frequency L", 100.0), number("Boost/Cut L", 4.0),  number("Frequency 1", 390.0),
        number("Boost/Cut 1", -5.0),  number("Frequency 2", 3300.0), number("Boost/Cut 2", 4.0),
        number("Frequency H", 10000.0), number("Boost/Cut H", -4.0)};
    const std::vector<Setting> passFilters = {number("Frequency L", 82.0), number("Boost/Cut L", -12.0),
                                              number("Frequency H", 18000.0), number("Boost/Cut H", -12.0)};
    const std::string equaliser = zamDir + "ZamEQ2-vst.so";
    return {{zamDir + "ZamCompX2-vst.so",
             {number("Threshold", -20.0), number("Ratio", 4.0), number("Attack", 3.0), number("Release", 100.0)}},
            {equaliser, shelvesAndBells, 0},
            {equaliser, shelvesAndBells, 1},
            {equaliser, passFilters, 0},
            {equaliser, passFilters, 1}};
}

struct Scenario {
    std::string name;
    std::vector<PluginSetup> plugins;
    bool silent = false;
    // Called before every block (outside the timed region): automation.
    std::function<void(Chain&, int64_t block)> beforeBlock;
};

// The four band gains and the threshold swept every block: triangles of different
// periods (about 2 to 3 s) over most of their ranges.
void automate(Chain& chain, int64_t block) {
    vsthost::Instance& k = *chain.plugins.front();
    static int32_t indices[5] = {-1, -1, -1, -1, -1};
    const char* names[5] = {"LF Gain", "LM Gain", "HM Gain", "HF Gain", "Threshold"};
    for (int32_t i = 0; i < 5; ++i) {
        if (indices[i] < 0) indices[i] = k.findParameter(names[i]);
        const double period = 400.0 + 60.0 * i;
        const double phase = std::fmod(static_cast<double>(block) / period, 1.0);
        const double triangle = phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase;
        const double low = i < 4 ? 0.15 : 0.45, high = i < 4 ? 0.85 : 0.75;
        k.setParameter(indices[i], static_cast<float>(low + triangle * (high - low)));
    }
}

// The strip's scenarios on one build of the library, named prefix-typical and so on.
std::vector<Scenario> kavrelScenarios(const std::string& prefix, const std::string& library) {
    auto withKavrel = [&](std::vector<Setting> s) { return std::vector<PluginSetup>{{library, std::move(s)}}; };
    std::vector<Setting> eqOnly = kavrelTypical();
    eqOnly.push_back(text("Comp In", "0"));
    std::vector<Setting> compOnly = kavrelTypical();
    compOnly.push_back(text("EQ In", "0"));
    return {
        {prefix + "-typical", withKavrel(kavrelTypical()), false, {}},
        {prefix + "-defaults", withKavrel({}), false, {}},
        {prefix + "-eq-only", withKavrel(eqOnly), false, {}},
        {prefix + "-comp-only", withKavrel(compOnly), false, {}},
        {prefix + "-automation", withKavrel(kavrelTypical()), false, automate},
        {prefix + "-sleeping", withKavrel(kavrelTypical()), true, {}},
    };
}

std::vector<Scenario> scenarios(const Options& o) {
    std::vector<Scenario> all = {
        {"lsp-ff: LSP compressor (feed-forward) > LSP EQ x16 (6 bands)", {lspCompressor(false), lspEqualiser()}, false, {}},
        {"lsp-fb: LSP compressor (feedback) > LSP EQ x16 (6 bands)", {lspCompressor(true), lspEqualiser()}, false, {}},
        {"zam: ZamCompX2 > ZamEQ2 > ZamEQ2, each ZamEQ2 once per channel", zamChain(), false, {}},
    };
    for (Scenario& s : kavrelScenarios("kavrel", o.kavrel)) all.push_back(std::move(s));
    if (!o.baseline.empty()) {
        for (Scenario& s : kavrelScenarios("baseline", o.baseline)) all.push_back(std::move(s));
    }
    return all;
}

bool selected(const std::string& name, const std::string& filter) {
    if (filter.empty()) return true;
    size_t start = 0;
    while (start <= filter.size()) {
        const size_t end = std::min(filter.find(',', start), filter.size());
        const std::string word = filter.substr(start, end - start);
        if (!word.empty() && name.find(word) != std::string::npos) return true;
        start = end + 1;
    }
    return false;
}

// --- running ---------------------------------------------------------------------------------

int64_t threadNanoseconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Running {
    const Scenario* scenario;
    Chain chain;
    std::shared_ptr<Signal> signal;
    size_t position = 0;
    int64_t block = 0;
    std::vector<double> nsPerFrame;

    // One block; returns the CPU nanoseconds of the chain's processReplacing calls.
    int64_t step(int32_t frames, bool timed, bool process = true) {
        if (position + static_cast<size_t>(frames) > signal->left.size()) position = 0;
        if (scenario->beforeBlock) scenario->beforeBlock(chain, block);
        ++block;
        const float* l = signal->left.data() + position;
        const float* r = signal->right.data() + position;
        position += static_cast<size_t>(frames);
        if (!process) return 0;
        if (!timed) {
            chain.process(l, r, frames);
            return 0;
        }
        const int64_t start = threadNanoseconds();
        chain.process(l, r, frames);
        return threadNanoseconds() - start;
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Cost of the two clock reads alone, taken off every timed block.
int64_t clockOverhead() {
    std::vector<double> samples;
    for (int32_t i = 0; i < 2001; ++i) {
        const int64_t a = threadNanoseconds();
        samples.push_back(static_cast<double>(threadNanoseconds() - a));
    }
    return static_cast<int64_t>(median(samples));
}

int usage(const char* self) {
    std::fprintf(stderr,
                 "usage: %s [--filter WORD[,WORD...]] [--rate HZ] [--block N] [--reps N] [--seconds S]\n"
                 "          [--kavrel PATH] [--baseline PATH] [--warm-up S] [--blocks-per-read N]\n"
                 "          [--count N [--skip-process]]\n",
                 self);
    return 2;
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--skip-process") {
            o.skipProcess = true;
        } else if (!hasValue) {
            return false;
        } else if (a == "--filter") {
            o.filter = argv[++i];
        } else if (a == "--rate") {
            o.rate = std::atof(argv[++i]);
        } else if (a == "--block") {
            o.block = std::atoi(argv[++i]);
        } else if (a == "--reps") {
            o.reps = std::atoi(argv[++i]);
        } else if (a == "--seconds") {
            o.secondsPerRep = std::atof(argv[++i]);
        } else if (a == "--kavrel") {
            o.kavrel = argv[++i];
        } else if (a == "--baseline") {
            o.baseline = argv[++i];
        } else if (a == "--warm-up") {
            o.warmUpSeconds = std::atof(argv[++i]);
        } else if (a == "--blocks-per-read") {
            o.blocksPerRead = std::atoi(argv[++i]);
        } else if (a == "--count") {
            o.countBlocks = std::atoi(argv[++i]);
        } else {
            return false;
        }
    }
    return o.block > 0 && o.reps > 0 && o.rate > 1000.0 && o.blocksPerRead > 0;
}

// Counting mode: the first selected scenario, warm-up, then N blocks untimed.
int count(std::vector<Running>& runs, const Options& o) {
    Running& run = runs.front();
    const int64_t warmUp = static_cast<int64_t>(o.warmUpSeconds * o.rate / o.block);
    for (int64_t b = 0; b < warmUp; ++b) run.step(o.block, false);
    for (int32_t b = 0; b < o.countBlocks; ++b) run.step(o.block, false, !o.skipProcess);
    std::printf("%s: %d blocks%s\n", run.scenario->name.c_str(), o.countBlocks, o.skipProcess ? " (not processed)" : "");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (const char* path = std::getenv("KAVREL_PLUGIN")) o.kavrel = path;
#ifdef KAVREL_PLUGIN_DEFAULT
    if (o.kavrel.empty()) o.kavrel = KAVREL_PLUGIN_DEFAULT;
#endif
    if (!parse(argc, argv, o) || o.kavrel.empty()) return usage(argv[0]);

    const std::vector<Scenario> all = scenarios(o);
    std::vector<Running> runs;
    auto music = std::make_shared<Signal>(o.rate, o.countBlocks >= 0 ? 2.0 : 20.0, false);
    auto silence = std::make_shared<Signal>(o.rate, 2.0, true);
    for (const Scenario& s : all) {
        if (!selected(s.name, o.filter)) continue;
        Running run{&s, {}, s.silent ? silence : music, 0, 0, {}};
        std::string error;
        if (!run.chain.open(s.plugins, o, error)) {
            std::printf("%-62s skipped: %s\n", s.name.c_str(), error.c_str());
            continue;
        }
        runs.push_back(std::move(run));
    }
    if (runs.empty()) {
        std::fprintf(stderr, "no scenario selected or loadable\n");
        return 1;
    }
    if (o.countBlocks >= 0) return count(runs, o);

    std::printf("%.0f Hz, block %d, %d repetitions of %.2f s per configuration, interleaved\n", o.rate, o.block,
                o.reps, o.secondsPerRep);
    for (const Running& run : runs) {
        std::printf("  %s\n", run.scenario->name.c_str());
        std::string line;
        for (const std::string& r : run.chain.readouts) line += (line.empty() ? "" : ", ") + r;
        if (!line.empty()) std::printf("      %s\n", line.c_str());
    }
    const int64_t overhead = clockOverhead();
    const int64_t warmUp = static_cast<int64_t>(o.warmUpSeconds * o.rate / o.block);
    for (Running& run : runs) {
        for (int64_t b = 0; b < warmUp; ++b) run.step(o.block, false);
    }
    const int64_t blocksPerRep = std::max<int64_t>(1, static_cast<int64_t>(o.secondsPerRep * o.rate / o.block));
    for (int32_t rep = 0; rep < o.reps; ++rep) {
        for (Running& run : runs) {
            int64_t total = 0;
            for (int64_t b = 0; b < blocksPerRep; b += o.blocksPerRead) {
                const int64_t group = std::min<int64_t>(o.blocksPerRead, blocksPerRep - b);
                if (group == 1) {
                    total += std::max<int64_t>(run.step(o.block, true) - overhead, 0);
                    continue;
                }
                const int64_t start = threadNanoseconds();
                for (int64_t k = 0; k < group; ++k) run.step(o.block, false);
                total += std::max<int64_t>(threadNanoseconds() - start - overhead, 0);
            }
            run.nsPerFrame.push_back(static_cast<double>(total) / static_cast<double>(blocksPerRep * o.block));
        }
    }

    double reference = 0.0;
    for (const Running& run : runs) {
        if (run.scenario->name.rfind("lsp-ff", 0) == 0) reference = median(run.nsPerFrame);
    }
    std::printf("\n%-62s %10s %10s %10s\n", "configuration", "ns/frame", "lowest", "vs lsp-ff");
    for (const Running& run : runs) {
        const double m = median(run.nsPerFrame);
        const double low = *std::min_element(run.nsPerFrame.begin(), run.nsPerFrame.end());
        char ratio[32] = "-";
        if (reference > 0.0) std::snprintf(ratio, sizeof ratio, "%.2f", m / reference);
        std::printf("%-62s %10.1f %10.1f %10s\n", run.scenario->name.c_str(), m, low, ratio);
    }
    return 0;
}
