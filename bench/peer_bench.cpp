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
#include <utility>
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
    std::string signal = "both";  // white, programme or both
    // With N > 0, also N instances of each of the typical strip and the peer chains in one
    // process, each chain one block per round in turn (a session of N tracks).
    int32_t instances = 0;
};

// --- the signal ---------------------------------------------------------------------------

// Noise under a loud/quiet envelope: 0.5 s at -9 dBFS RMS, 0.5 s at -21 dBFS RMS, with
// 10 ms ramps between them, about -12 dBFS RMS overall; the right channel shares 70 % of
// the left's noise. White noise, or programme-like noise whose spectrum falls by about
// 3 dB per octave as music's does (pink: Paul Kellet's filter of white noise, its RMS
// brought to the white noise's). Deterministic, so every run and CPU sees the same samples.
enum class Noise { White, Programme };

struct Signal {
    std::vector<float> left, right;

    Signal(double rate, double seconds, bool silent, Noise noise) {
        const size_t frames = static_cast<size_t>(rate * seconds);
        left.assign(frames, 0.0f);
        right.assign(frames, 0.0f);
        if (silent) return;
        uint32_t a = 0x2545f491u, b = 0x9e3779b9u;
        auto uniform = [](uint32_t& s) {
            s = s * 1664525u + 1013904223u;
            return static_cast<double>(s >> 8) / 8388608.0 - 1.0;  // -1 .. 1, RMS 1/sqrt(3)
        };
        Pink pinkLeft, pinkRight;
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
            double l = uniform(a), r = 0.7 * l + 0.3 * uniform(b);
            if (noise == Noise::Programme) {
                l = pinkLeft.next(l);
                r = pinkRight.next(r);
            }
            left[i] = static_cast<float>(level * l);
            right[i] = static_cast<float>(level * r / std::sqrt(0.58));
        }
    }

private:
    // Paul Kellet's refined pink filter; its gain on white noise is about 3.03 in RMS.
    struct Pink {
        double b[7] = {};
        double next(double white) {
            b[0] = 0.99886 * b[0] + white * 0.0555179;
            b[1] = 0.99332 * b[1] + white * 0.0750759;
            b[2] = 0.96900 * b[2] + white * 0.1538520;
            b[3] = 0.86650 * b[3] + white * 0.3104856;
            b[4] = 0.55000 * b[4] + white * 0.5329522;
            b[5] = -0.7616 * b[5] - white * 0.0168980;
            const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
            b[6] = white * 0.115926;
            return pink * kScale;
        }
        static constexpr double kScale = 1.0 / 3.03;
    };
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

struct PluginSetup {
    std::string path;
    std::vector<Setting> settings;
    bool perChannel = false;  // a mono plugin: one instance for each channel
};

// A chain of plugins, each processing out of place into the next one's input; a mono
// plugin's stage is two instances, one per channel.
struct Chain {
    struct Stage {
        std::vector<std::unique_ptr<vsthost::Instance>> instances;  // one stereo, or left and right
        std::vector<float> left, right;                             // its outputs
    };
    std::vector<Stage> stages;
    std::vector<std::string> readouts;  // "name = display" of every setting, for the header
    std::vector<float> silence;         // the inputs of a stereo plugin beyond two (a sidechain)
    static constexpr int32_t maxInputs = 8;

    bool open(const std::vector<PluginSetup>& setups, const Options& o, std::string& error) {
        for (const PluginSetup& setup : setups) {
            Stage stage;
            for (int32_t k = 0; k < (setup.perChannel ? 2 : 1); ++k) {
                auto host = vsthost::Instance::load(setup.path, &error);
                if (!host) return false;
                if (host->effect()->numInputs > maxInputs) {
                    error = setup.path + ": more inputs than the bench feeds";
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
                    if (k == 0) readouts.push_back(std::string(s.name) + " = " + host->paramDisplay(host->findParameter(s.name)));
                }
                host->resume();
                host->calls.reserve(4096);
                stage.instances.push_back(std::move(host));
            }
            stage.left.resize(static_cast<size_t>(o.block));
            stage.right.resize(static_cast<size_t>(o.block));
            stages.push_back(std::move(stage));
        }
        silence.assign(static_cast<size_t>(o.block), 0.0f);
        return true;
    }

    vsthost::Instance& front() { return *stages.front().instances.front(); }

    void process(const float* left, const float* right, int32_t frames) {
        float* in[2] = {const_cast<float*>(left), const_cast<float*>(right)};
        for (Stage& stage : stages) {
            float* out[2] = {stage.left.data(), stage.right.data()};
            if (stage.instances.size() == 1) {
                float* inputs[maxInputs] = {in[0], in[1]};
                for (int32_t k = 2; k < maxInputs; ++k) inputs[k] = silence.data();
                stage.instances[0]->processReplacing(inputs, out, frames);
            } else {
                for (size_t c = 0; c < 2; ++c) stage.instances[c]->processReplacing(&in[c], &out[c], frames);
            }
            in[0] = out[0];
            in[1] = out[1];
        }
    }

    // The host's record of the plugins' calls, emptied so that it stays within its reserve.
    void forgetCalls() {
        for (Stage& stage : stages)
            for (auto& instance : stage.instances) instance->clearCalls();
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
// ZamEQ2 is mono (one input, one output): each of the two runs once per channel.
std::vector<PluginSetup> zamChain() {
    return {{zamDir + "ZamCompX2-vst.so",
             {number("Threshold", -20.0), number("Ratio", 4.0), number("Attack", 3.0), number("Release", 100.0)}},
            {zamDir + "ZamEQ2-vst.so",
             {number("Frequency L", 100.0), number("Boost/Cut L", 4.0), number("Frequency 1", 390.0),
              number("Boost/Cut 1", -5.0), number("Frequency 2", 3300.0), number("Boost/Cut 2", 4.0),
              number("Frequency H", 10000.0), number("Boost/Cut H", -4.0)},
             true},
            {zamDir + "ZamEQ2-vst.so",
             {number("Frequency L", 82.0), number("Boost/Cut L", -12.0), number("Frequency H", 18000.0),
              number("Boost/Cut H", -12.0)},
             true}};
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
    vsthost::Instance& k = chain.front();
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
        {"zam: ZamCompX2 > ZamEQ2 > ZamEQ2 (one per channel)", zamChain(), false, {}},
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

// One scenario on one signal, as one chain or as a group of chains that take turns.
struct Running {
    const Scenario* scenario;
    size_t material;  // which signal's table it belongs to
    std::string signalName;
    std::shared_ptr<Signal> signal;
    std::vector<Chain> chains;
    std::vector<size_t> positions;  // each chain's place in the signal
    int64_t block = 0;
    std::vector<double> nsPerFrame;  // per repetition, per frame of one chain

    bool isGroup() const { return chains.size() > 1; }
    std::string label() const {
        const std::string name = scenario->name.substr(0, scenario->name.find(':'));
        return isGroup() ? std::to_string(chains.size()) + " x " + name : scenario->name;
    }

    // One block of every chain in turn; returns the CPU nanoseconds of their
    // processReplacing calls, each chain's block timed on its own, less the clock reads.
    int64_t step(int32_t frames, bool timed, int64_t overhead, bool process = true) {
        int64_t total = 0;
        for (size_t k = 0; k < chains.size(); ++k) {
            size_t& position = positions[k];
            if (position + static_cast<size_t>(frames) > signal->left.size()) position = 0;
            if (scenario->beforeBlock) scenario->beforeBlock(chains[k], block);
            const float* l = signal->left.data() + position;
            const float* r = signal->right.data() + position;
            position += static_cast<size_t>(frames);
            if (!process) continue;
            if (!timed) {
                chains[k].process(l, r, frames);
            } else {
                const int64_t start = threadNanoseconds();
                chains[k].process(l, r, frames);
                total += std::max<int64_t>(threadNanoseconds() - start - overhead, 0);
            }
            chains[k].forgetCalls();
        }
        ++block;
        return total;
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The middle half of some values: their first and third quartiles.
std::pair<double, double> middleHalf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return {0.0, 0.0};
    return {v[v.size() / 4], v[3 * v.size() / 4]};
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
                 "          [--signal white|programme|both] [--instances N] [--count N [--skip-process]]\n",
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
        } else if (a == "--signal") {
            o.signal = argv[++i];
        } else if (a == "--instances") {
            o.instances = std::atoi(argv[++i]);
        } else if (a == "--count") {
            o.countBlocks = std::atoi(argv[++i]);
        } else {
            return false;
        }
    }
    const bool knownSignal = o.signal == "white" || o.signal == "programme" || o.signal == "both";
    return o.block > 0 && o.reps > 0 && o.rate > 1000.0 && o.blocksPerRead > 0 && o.instances >= 0 && knownSignal;
}

// Counting mode: the first selected scenario, warm-up, then N blocks untimed.
int count(std::vector<Running>& runs, const Options& o) {
    Running& run = runs.front();
    const int64_t warmUp = static_cast<int64_t>(o.warmUpSeconds * o.rate / o.block);
    for (int64_t b = 0; b < warmUp; ++b) run.step(o.block, false, 0);
    for (int32_t b = 0; b < o.countBlocks; ++b) run.step(o.block, false, 0, !o.skipProcess);
    std::printf("%s, %s: %d blocks%s\n", run.scenario->name.c_str(), run.signalName.c_str(), o.countBlocks,
                o.skipProcess ? " (not processed)" : "");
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
    const double seconds = o.countBlocks >= 0 ? 2.0 : 20.0;
    struct Material {
        const char* name;
        std::shared_ptr<Signal> signal;
    };
    std::vector<Material> materials;
    if (o.signal != "programme") materials.push_back({"white noise", std::make_shared<Signal>(o.rate, seconds, false, Noise::White)});
    if (o.signal != "white")
        materials.push_back({"programme-like noise", std::make_shared<Signal>(o.rate, seconds, false, Noise::Programme)});
    auto silence = std::make_shared<Signal>(o.rate, 2.0, true, Noise::White);
    // The chains that also run as a group of o.instances.
    const auto grouped = [&](const Scenario& s) {
        return o.instances > 0 && (s.name == "kavrel-typical" || s.name == "baseline-typical" || s.name.rfind("lsp-", 0) == 0 ||
                                  s.name.rfind("zam", 0) == 0);
    };
    std::vector<Running> runs;
    for (size_t m = 0; m < materials.size(); ++m) {
        const Material& material = materials[m];
        for (const Scenario& s : all) {
            if (!selected(s.name, o.filter) || (s.silent && m > 0)) continue;
            for (const int32_t count : {1, grouped(s) ? o.instances : 0}) {
                if (count == 0) continue;
                Running run{&s, m, s.silent ? "digital silence" : material.name, s.silent ? silence : material.signal, {}, {}, 0, {}};
                std::string error;
                for (int32_t k = 0; k < count && error.empty(); ++k) {
                    run.chains.emplace_back();
                    // Members of a group start at different places of the signal, about 0.1 s apart.
                    run.positions.push_back(static_cast<size_t>(k) * 4801u % run.signal->left.size());
                    if (!run.chains.back().open(s.plugins, o, error) && error.empty()) error = "cannot open";
                }
                if (!error.empty()) {
                    std::printf("%-62s skipped: %s\n", s.name.c_str(), error.c_str());
                    continue;
                }
                runs.push_back(std::move(run));
            }
        }
        if (o.countBlocks >= 0) break;  // counting takes the first signal
    }
    if (runs.empty()) {
        std::fprintf(stderr, "no scenario selected or loadable\n");
        return 1;
    }
    if (o.countBlocks >= 0) return count(runs, o);

    std::printf("%.0f Hz, block %d, %d repetitions of %.2f s per configuration, interleaved\n", o.rate, o.block,
                o.reps, o.secondsPerRep);
    for (const Running& run : runs) {
        if (run.isGroup() || run.material != 0) continue;
        std::printf("  %s\n", run.scenario->name.c_str());
        std::string line;
        for (const std::string& r : run.chains.front().readouts) line += (line.empty() ? "" : ", ") + r;
        if (!line.empty()) std::printf("      %s\n", line.c_str());
    }
    const int64_t overhead = clockOverhead();
    const int64_t warmUp = static_cast<int64_t>(o.warmUpSeconds * o.rate / o.block);
    for (Running& run : runs) {
        for (int64_t b = 0; b < warmUp; ++b) run.step(o.block, false, 0);
    }
    const int64_t blocksPerRep = std::max<int64_t>(1, static_cast<int64_t>(o.secondsPerRep * o.rate / o.block));
    for (int32_t rep = 0; rep < o.reps; ++rep) {
        for (Running& run : runs) {
            int64_t total = 0;
            for (int64_t b = 0; b < blocksPerRep; b += o.blocksPerRead) {
                const int64_t group = std::min<int64_t>(o.blocksPerRead, blocksPerRep - b);
                if (group == 1) {
                    total += run.step(o.block, true, overhead);
                    continue;
                }
                const int64_t start = threadNanoseconds();
                for (int64_t k = 0; k < group; ++k) run.step(o.block, false, 0);
                total += std::max<int64_t>(threadNanoseconds() - start - overhead, 0);
            }
            const auto frames = static_cast<double>(blocksPerRep * o.block) * static_cast<double>(run.chains.size());
            run.nsPerFrame.push_back(static_cast<double>(total) / frames);
        }
    }

    // One table per signal: against the LSP feed-forward chain, and a group against one
    // instance of its chain alone: the ratio of their medians, and the middle half of the
    // ratios of each repetition (the group and the single chain ran in it one after the
    // other), which tells how far one run's ratio can be trusted.
    for (size_t m = 0; m < materials.size(); ++m) {
        const Material& material = materials[m];
        const auto onThis = [&](const Running& run) { return run.material == m; };
        const auto aloneOf = [&](const Running& group) -> const Running* {
            for (const Running& run : runs)
                if (onThis(run) && !run.isGroup() && run.scenario == group.scenario) return &run;
            return nullptr;
        };
        double reference = 0.0;
        for (const Running& run : runs)
            if (onThis(run) && !run.isGroup() && run.scenario->name.rfind("lsp-ff", 0) == 0) reference = median(run.nsPerFrame);
        std::printf("\n%s\n%-62s %10s %10s %10s %10s %14s\n", material.name, "configuration", "ns/frame", "lowest",
                    "vs lsp-ff", "vs alone", "per repetition");
        for (const Running& run : runs) {
            if (!onThis(run)) continue;
            const double ns = median(run.nsPerFrame);
            const double low = *std::min_element(run.nsPerFrame.begin(), run.nsPerFrame.end());
            char ratio[32] = "-";
            if (reference > 0.0) std::snprintf(ratio, sizeof ratio, "%.3f", ns / reference);
            char alone[32] = "-";
            char perRepetition[32] = "-";
            const Running* single = run.isGroup() ? aloneOf(run) : nullptr;
            if (single && median(single->nsPerFrame) > 0.0) {
                std::snprintf(alone, sizeof alone, "%.3f", ns / median(single->nsPerFrame));
                std::vector<double> ratios;
                for (size_t r = 0; r < run.nsPerFrame.size() && r < single->nsPerFrame.size(); ++r)
                    if (single->nsPerFrame[r] > 0.0) ratios.push_back(run.nsPerFrame[r] / single->nsPerFrame[r]);
                const auto [first, third] = middleHalf(ratios);
                std::snprintf(perRepetition, sizeof perRepetition, "%.3f-%.3f", first, third);
            }
            std::printf("%-62s %10.1f %10.1f %10s %10s %14s\n", run.label().c_str(), ns, low, ratio, alone, perRepetition);
        }
    }
    return 0;
}
