// The factory presets through every face, on both builds: the build's .fxp file of each
// preset handed to the VST 2.4 library with effSetChunk, the preset's values on the LV2
// library's control ports (what a host writes when it applies the preset), and
// kavrel-render --preset NAME all give the same output bits. "Default" is the strip as
// it loads, and every other preset changes the sound.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/vst2/fxp_format.h"
#include "strip/presets.h"
#include "tests/lv2/lv2_session.h"
#include "tests/plugin/load_plugin.h"
#include "tests/render/tool_runner.h"

namespace {
using namespace lv2test;

constexpr double kRate = 44100.0;
constexpr int32_t kBlock = 256;  // kavrel-render's default block
constexpr size_t kFrames = 30000;

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fxp::Program programOf(const FactoryPreset& preset) {
    const std::string path = std::string(KAVREL_FXP_DIR) + "/" + preset.key + ".fxp";
    const std::vector<uint8_t> bytes = readFile(path);
    fxp::Program program;
    EXPECT_TRUE(fxp::readProgramFile(bytes.data(), bytes.size(), program)) << path;
    return program;
}

// The VST library as a host loads a program file: the chunk before switching on.
Stereo throughVst(const std::vector<uint8_t>* chunk, const Stereo& in) {
    auto host = loadPluginOrStop();
    host->dispatch(effOpen);
    host->setSampleRate(static_cast<float>(kRate));
    host->setBlockSize(kBlock);
    if (chunk) {
        EXPECT_TRUE(host->setChunk(*chunk));
    }
    host->resume();
    Stereo out(in.frames());
    out.left = in.left;
    out.right = in.right;
    host->processStereo(out.left.data(), out.right.data(), static_cast<int32_t>(in.frames()), kBlock);
    return out;
}

Stereo throughLv2(const FactoryPreset& preset, const Stereo& in) {
    Lv2Session session(kRate);
    for (size_t i = 0; i < kParameters; ++i) {
        const strip::ParameterRow& row = strip::kParameterTable[i];
        if (!row.meter) session.set(static_cast<int32_t>(i), strip::presetValue(preset, row));
    }
    return runInBlocks(session, in, kBlock);
}

Stereo throughRender(const FactoryPreset& preset, const Stereo& in) {
    rendertest::ScratchFolder folder;
    std::vector<double> interleaved;
    for (size_t i = 0; i < in.frames(); ++i) interleaved.insert(interleaved.end(), {in.left[i], in.right[i]});
    rendertest::writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, static_cast<int>(kRate), 2, interleaved);
    const rendertest::RunResult run = rendertest::runTool(
        rendertest::withPlugin({"-q", folder / "in.wav", folder / "out.wav", "--preset", preset.name}));
    EXPECT_EQ(run.status, 0) << run.err;
    const rendertest::Audio audio = rendertest::readAudio(folder / "out.wav");
    Stereo out;
    for (size_t i = 0; i + 1 < audio.floats.size(); i += 2) {
        out.left.push_back(audio.floats[i]);
        out.right.push_back(audio.floats[i + 1]);
    }
    return out;
}

TEST(FactoryPresets, ProgramFilesNameThePluginAndThePreset) {
    auto host = loadPluginOrStop();
    for (const FactoryPreset& preset : strip::kFactoryPresets) {
        SCOPED_TRACE(preset.key);
        const fxp::Program program = programOf(preset);
        EXPECT_EQ(program.uniqueId, host->effect()->uniqueID);
        EXPECT_EQ(program.version, host->effect()->version);
        EXPECT_EQ(program.parameterCount, host->effect()->numParams);
        EXPECT_EQ(program.name, preset.name);
        EXPECT_FALSE(program.chunk.empty());
        // The published layout, byte by byte: big-endian header fields, the chunk at 60.
        const std::vector<uint8_t> bytes = readFile(std::string(KAVREL_FXP_DIR) + "/" + preset.key + ".fxp");
        ASSERT_GT(bytes.size(), 64u);
        const auto bigEndianAt = [&bytes](size_t at) { return fxp::readBigEndian(bytes.data() + at); };
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "CcnK");
        EXPECT_EQ(bigEndianAt(4), bytes.size() - 8);
        EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "FPCh");
        EXPECT_EQ(bigEndianAt(12), 1u);
        EXPECT_EQ(std::string(bytes.begin() + 16, bytes.begin() + 20), "Kv7q");
        EXPECT_EQ(bigEndianAt(20), 1002u);
        EXPECT_EQ(bigEndianAt(24), 25u);
        EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + 28), preset.name);
        EXPECT_EQ(bigEndianAt(56), bytes.size() - 60);
        EXPECT_EQ(std::string(bytes.begin() + 60, bytes.begin() + 64), "QBRN");
    }
    // The VST program list stays the one program "Default"; the files carry the presets.
    char name[64] = {};
    host->dispatch(effGetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "Default");
    EXPECT_EQ(host->effect()->numPrograms, 1);
}

TEST(FactoryPresets, SoundTheSameThroughEveryFace) {
    const Stereo in = busySignal(kFrames, kRate);
    const Stereo asLoaded = throughVst(nullptr, in);
    for (const FactoryPreset& preset : strip::kFactoryPresets) {
        SCOPED_TRACE(preset.name);
        const fxp::Program program = programOf(preset);
        const Stereo vst = throughVst(&program.chunk, in);
        EXPECT_TRUE(sameBits(throughLv2(preset, in), vst)) << "LV2 ports";
        EXPECT_TRUE(sameBits(throughRender(preset, in), vst)) << "kavrel-render --preset";
        if (std::string(preset.key) == "default") {
            EXPECT_TRUE(sameBits(vst, asLoaded));
        } else {
            EXPECT_FALSE(sameBits(vst, asLoaded)) << "the preset changes nothing";
        }
    }
}

// A bypassed strip stays bypassed when a preset is chosen: no preset stores the power.
TEST(FactoryPresets, LeavePowerAlone) {
    auto host = loadPluginOrStop();
    host->setSampleRate(static_cast<float>(kRate));
    host->setBlockSize(kBlock);
    host->setParameter(param::Power, 0.0f);
    const FactoryPreset& vocal = strip::kFactoryPresets[1];
    ASSERT_TRUE(host->setChunk(programOf(vocal).chunk));
    EXPECT_EQ(host->getParameter(param::Power), 0.0f);
    const float threshold = strip::presetValue(vocal, strip::kParameterTable[param::Threshold]);
    EXPECT_EQ(host->getParameter(param::Threshold), strip_test::thresholdCell(threshold));
}

}  // namespace
