// kavrel-comp-curves: measures the compressor of a built Kavrel through the VST
// interface and writes what it finds as CSV, for plot.gp to draw.
//   static.csv   ratio, input level, gain reduction, output level (steady DC input)
//   onset.csv    ratio, the input level at which the gain reduction reaches 0.1 dB
//   attack.csv   attack choice, time, gain reduction after a step to 0 dBFS (times
//                spaced evenly on a log axis, from the first sample on)
//   release.csv  release choice (or auto burst), time, gain reduction after the step back
// Usage: kavrel-comp-curves <plugin.so> <output directory>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/vsthost/vst_host.h"

namespace {

// Every static point and every trace comes from a freshly loaded plugin, so no compressor state
// carries over from an earlier measurement. Strip sets the controls, and its run feeds constant
// input and turns the in-place output into gain reduction per sample. Successive runs on one Strip
// continue the same state, which makes the level steps: a first run settles the compressor and the
// next is traced. Static points keep only a run's last sample.
constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 256;
constexpr float kThresholdDb = -20.0f;

// A label's position is the choice index the loops below pass to Strip, so tables and loop bounds
// must change together. Release index 4 is Auto and has its labels in writeTimes.
const char* const kRatioLabels[] = {"2", "4", "10"};
const char* const kAttackLabels[] = {"0.1 ms", "0.3 ms", "1 ms", "3 ms", "10 ms", "30 ms"};
const char* const kReleaseLabels[] = {"0.1 s", "0.3 s", "0.6 s", "1.2 s"};

struct Strip {
    std::unique_ptr<vsthost::Instance> host;
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);

    // If loading fails, host stays null, and callers must check it before run. Choices become
    // evenly spaced values from 0 to 1: attack 3 gives 3 / 5 = 0.6, and the -20 dB threshold gives
    // 20 / 50 = 0.4.
    Strip(const std::string& path, int ratio, int attack, int release) {
        host = vsthost::Instance::load(path);
        if (!host) return;
        host->setSampleRate(kRate);
        host->setBlockSize(kBlock);
        host->setParameter(4, 0.0f);                               // EQ out
        host->setParameter(2, (kThresholdDb + 40.0f) / 50.0f);     // threshold
        host->setParameter(3, ratio / 2.0f);
        host->setParameter(18, attack / 5.0f);
        host->setParameter(19, release / 4.0f);
        host->resume();
    }
    // Gain reduction (dB) per sample of `seconds` of DC at levelDb.
    std::vector<double> run(float levelDb, double seconds) {
        const float x = std::pow(10.0f, levelDb / 20.0f);
        std::vector<double> gr;
        const auto frames = static_cast<size_t>(seconds * kRate);
        // Whole blocks run even when fewer samples are wanted: 0.05 s is 2205 frames, so 9 blocks
        // (2304 frames) are processed and the last 99 values cut off. The next run's level step
        // thus falls on its sample 0.
        while (gr.size() < frames) {
            for (auto& s : left) s = x;
            for (auto& s : right) s = x;
            float* channels[2] = {left.data(), right.data()};
            host->processReplacing(channels, channels, kBlock);
            host->clearCalls();
            // The buffers now hold the output, so the input is taken from x; an output at half of
            // x gives about 6.02 dB.
            for (float y : left) gr.push_back(-20.0 * std::log10(static_cast<double>(y) / x));
        }
        gr.resize(frames);
        return gr;
    }
};

// The settled gain reduction for a steady input at levelDb.
double settledGainReduction(const std::string& path, int ratio, float levelDb) {
    Strip s(path, ratio, 3, 2);
    return s.host ? s.run(levelDb, 0.4).back() : NAN;
}

bool writeStatic(const std::string& path, const std::string& dir) {
    FILE* f = std::fopen((dir + "/static.csv").c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "ratio,input_db,gain_reduction_db,output_db\n");
    for (int ratio = 0; ratio < 3; ++ratio)
        for (float level = -50.0f; level <= 6.0f; level += 0.5f) {
            const double gr = settledGainReduction(path, ratio, level);
            if (std::isnan(gr)) return std::fclose(f), false;
            std::fprintf(f, "%s,%.1f,%.4f,%.4f\n", kRatioLabels[ratio], level, gr, level - gr);
        }
    return std::fclose(f) == 0;
}

// Where each ratio starts to act: the input level at which the settled gain reduction
// reaches 0.1 dB, found by bisection to 0.01 dB.
bool writeOnsets(const std::string& path, const std::string& dir) {
    FILE* f = std::fopen((dir + "/onset.csv").c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "ratio,threshold_db,onset_db\n");
    for (int ratio = 0; ratio < 3; ++ratio) {
        float below = -50.0f, above = 6.0f;
        while (above - below > 0.01f) {
            const float middle = 0.5f * (below + above);
            const double gr = settledGainReduction(path, ratio, middle);
            if (std::isnan(gr)) return std::fclose(f), false;
            (gr >= 0.1 ? above : below) = middle;
        }
        std::fprintf(f, "%s,%.1f,%.2f\n", kRatioLabels[ratio], kThresholdDb, 0.5 * (below + above));
    }
    return std::fclose(f) == 0;
}

// Every sample at first, then ever sparser: evenly spaced on a log time axis.
void writeLogTrace(FILE* f, const char* label, const std::vector<double>& gr) {
    for (size_t i = 1; i < gr.size(); i = std::max(i + 1, static_cast<size_t>(i * 1.02)))
        std::fprintf(f, "%s,%.7f,%.4f\n", label, i / static_cast<double>(kRate), gr[i]);
}

void writeTrace(FILE* f, const char* label, const std::vector<double>& gr, double seconds) {
    const auto frames = static_cast<size_t>(seconds * kRate);
    // One sample in 16 is kept, about every 0.36 ms, so a 3 s trace has 8269 rows.
    for (size_t i = 0; i < gr.size() && i < frames; i += 16)
        std::fprintf(f, "%s,%.5f,%.4f\n", label, i / static_cast<double>(kRate), gr[i]);
}

bool writeTimes(const std::string& path, const std::string& dir) {
    FILE* a = std::fopen((dir + "/attack.csv").c_str(), "w");
    FILE* r = std::fopen((dir + "/release.csv").c_str(), "w");
    if (!a || !r) return false;
    std::fprintf(a, "attack,time_s,gain_reduction_db\n");
    for (int attack = 0; attack < 6; ++attack) {
        Strip s(path, 1, attack, 2);
        if (!s.host) return false;
        s.run(-80.0f, 0.05);
        writeLogTrace(a, kAttackLabels[attack], s.run(0.0f, 0.4));
    }
    std::fprintf(r, "release,time_s,gain_reduction_db\n");
    for (int release = 0; release < 4; ++release) {
        Strip s(path, 1, 1, release);
        if (!s.host) return false;
        s.run(0.0f, 1.0);
        writeTrace(r, kReleaseLabels[release], s.run(-60.0f, 3.0), 3.0);
    }
    struct Burst {
        const char* label;
        double seconds;
    };
    for (const Burst burst : {Burst{"Auto after 30 ms", 0.03}, Burst{"Auto after 0.5 s", 0.5}, Burst{"Auto after 4 s", 4.0}}) {
        Strip s(path, 1, 1, 4);
        if (!s.host) return false;
        s.run(-80.0f, 0.05);
        s.run(0.0f, burst.seconds);
        writeTrace(r, burst.label, s.run(-60.0f, 3.0), 3.0);
    }
    return std::fclose(a) == 0 && std::fclose(r) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <plugin.so> <output directory>\n", argv[0]);
        return 2;
    }
    if (!writeStatic(argv[1], argv[2]) || !writeOnsets(argv[1], argv[2]) || !writeTimes(argv[1], argv[2])) {
        std::fprintf(stderr, "%s: could not load %s or write into %s\n", argv[0], argv[1], argv[2]);
        return 1;
    }
    return 0;
}
