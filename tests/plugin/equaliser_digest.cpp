// Renders a busy equaliser session through the plugin and writes the raw output samples
// to a file, so two runs can be compared byte for byte: natively and on an emulated
// baseline x86_64 CPU without FMA, where the library's baseline code runs instead of its
// x86-64-v3 clones. Usage: equaliser_digest OUTPUT [PLUGIN]
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/host/vst_host.h"

namespace {

enum : int32_t { CompIn = 1, EqIn = 4, Hp = 5, Lp = 6, LfFreq = 7, LfGain = 8, LmFreq = 9, LmGain = 10,
                 HmFreq = 11, HmGain = 12, HfFreq = 13, HfGain = 14 };

// One automation move per block: curve changes, gain sweeps across the band, EQ in/out.
void automate(vsthost::Instance& strip, int32_t block) {
    const float sweep = 0.5f + 0.5f * std::sin(0.05f * static_cast<float>(block));
    switch (block % 8) {
    case 0: strip.setParameter(HmFreq, static_cast<float>((block / 8) % 11) / 11.0f + 0.04f); break;
    case 1: strip.setParameter(HmGain, sweep); break;
    case 2: strip.setParameter(LmGain, 1.0f - sweep); break;
    case 3: strip.setParameter(LfGain, sweep); break;
    case 4: strip.setParameter(HfGain, 1.0f - sweep); break;
    case 5: strip.setParameter(Hp, static_cast<float>((block / 8) % 6) / 6.0f + 0.05f); break;
    case 6: strip.setParameter(EqIn, (block / 8) % 5 == 4 ? 0.0f : 1.0f); break;
    default: strip.setParameter(LmFreq, static_cast<float>((block / 8) % 11) / 11.0f + 0.04f); break;
    }
}

bool render(const std::string& plugin, float rate, std::vector<float>& out) {
    std::string error;
    auto strip = vsthost::Instance::load(plugin, &error);
    if (!strip) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    strip->setSampleRate(rate);
    strip->setBlockSize(256);
    strip->setParameter(CompIn, 0.0f);
    strip->setParameter(Lp, 0.3f);
    strip->setParameter(LfFreq, 0.6f);
    strip->setParameter(HfFreq, 0.4f);
    strip->resume();
    const int32_t blocks = 120;
    std::vector<float> left(256), right(256);
    int64_t n = 0;
    for (int32_t b = 0; b < blocks; ++b) {
        automate(*strip, b);
        for (size_t i = 0; i < left.size(); ++i, ++n) {
            const double t = static_cast<double>(n) / rate;
            left[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 440 * t) + 0.2 * std::sin(2 * M_PI * 5300 * t));
            right[i] = static_cast<float>(0.25 * std::sin(2 * M_PI * 97 * t) + 0.2 * std::sin(2 * M_PI * 2100 * t));
        }
        strip->processStereo(left.data(), right.data(), 256, 256);
        out.insert(out.end(), left.begin(), left.end());
        out.insert(out.end(), right.begin(), right.end());
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string plugin = argc > 2 ? argv[2] : vsthost::pluginPath();
    std::vector<float> out;
    for (float rate : {44100.0f, 48000.0f}) {
        if (!render(plugin, rate, out)) return 1;
    }
#if defined(__x86_64__)
    __builtin_cpu_init();
    std::printf("fma: %s, avx2: %s\n", __builtin_cpu_supports("fma") ? "yes" : "no",
                __builtin_cpu_supports("avx2") ? "yes" : "no");
#endif
    FILE* file = std::fopen(argv[1], "wb");
    if (!file) return 1;
    const bool written = std::fwrite(out.data(), sizeof(float), out.size(), file) == out.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}
