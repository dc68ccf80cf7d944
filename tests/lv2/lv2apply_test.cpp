// lv2apply (lilv-utils) renders a file through the bundle, one frame per run; kavrel-render
// with --block 1 renders it through the VST 2.4 library with the same settings. The two
// files hold the same samples, bit for bit.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/render/tool_runner.h"

namespace {
using namespace rendertest;

struct Setting {
    const char* id;
    const char* renderText;  // as kavrel-render takes it: the strip's own texts
    const char* portValue;   // as lv2apply takes it: the plain value on the port
};
constexpr Setting kSettings[] = {
    {"threshold", "-24", "-24"}, {"ratio", "10", "2"},       {"release", "Auto", "4"}, {"autogain", "1", "1"},
    {"hp", "82 Hz", "3"},        {"bsgain", "4.5", "4.5"},   {"lofreq", "560 Hz", "6"}, {"logain", "-3", "-3"},
    {"upgain", "2.5", "2.5"},    {"trfreq", "15 kHz", "5"},  {"output", "2", "2"},     {"pan", "-25", "-25"},
    {"order", "EQ > Comp", "1"}, {"phase", "1", "1"},
};

extern "C" char** environ;

// Runs a program other than kavrel-render; its exit status, or -1.
int runProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::vector<double> busyInterleaved(int frames, int rate) {
    std::vector<double> samples;
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double burst = (i / 2000) % 2 == 1 ? 0.6 * std::sin(2.0 * M_PI * 1234.5 * t * (1.0 + t)) : 0.0;
        samples.push_back(0.4 * std::sin(2.0 * M_PI * 110.0 * t) + burst);
        samples.push_back(0.3 * std::sin(2.0 * M_PI * 2500.0 * t) - burst);
    }
    return samples;
}

TEST(Lv2Apply, RendersWhatKavrelRenderRendersFrameByFrame) {
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, busyInterleaved(24000, 48000));

    std::vector<std::string> render = {"--quiet", "--plugin", pluginPath(), "--block", "1",
                                       folder / "in.wav", folder / "vst.wav"};
    std::vector<std::string> apply = {LV2APPLY, "-i", folder / "in.wav", "-o", folder / "lv2.wav"};
    for (const Setting& s : kSettings) {
        render.push_back(std::string(s.id) + "=" + s.renderText);
        apply.insert(apply.end(), {"-c", s.id, s.portValue});
    }
    apply.push_back("urn:wendrask:kavrel");
    const RunResult rendered = runTool(render);
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    ASSERT_EQ(runProgram(apply), 0);

    const Audio vst = readAudio(folder / "vst.wav"), lv2 = readAudio(folder / "lv2.wav");
    ASSERT_EQ(vst.info.channels, 2);
    ASSERT_EQ(lv2.info.channels, 2);
    ASSERT_EQ(lv2.floats.size(), vst.floats.size());
    ASSERT_EQ(lv2.floats.size(), 48000u);
    for (size_t i = 0; i < vst.floats.size(); ++i)
        ASSERT_EQ(std::memcmp(&lv2.floats[i], &vst.floats[i], sizeof(float)), 0)
            << "sample " << i << ": " << lv2.floats[i] << " vs " << vst.floats[i];
}

}  // namespace
