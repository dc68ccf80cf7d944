// kavrel-render and Kavrel's factory presets: listed with --list-presets, chosen by name
// in any spelling with --preset, overridden by later settings; the installed .fxp files
// read with --state; program files of another plugin or cut short are refused.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host/vst2/fxp_format.h"
#include "strip/presets.h"
#include "tool_runner.h"

using namespace rendertest;

namespace {

// Compares whole renders sample for sample: command lines that mean the same must give equal
// vectors, and ones that differ must not. rendered does one run and returns its samples; it needs
// in.wav in the folder beforehand. programFileOf fetches the .fxp file belonging to a factory
// preset, which is loaded as it is and then altered to see it refused.
constexpr int kRate = 48000;

std::vector<float> rendered(const ScratchFolder& folder, std::vector<std::string> args) {
    const std::string out = folder / "out.wav";
    // The fixed arguments go in front, so the caller's preset, state and settings keep their order
    // after the two files.
    args.insert(args.begin(), {"-q", folder / "in.wav", out});
    const RunResult r = runTool(withPlugin(args));
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns one.
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<float> samples = readAudio(out).floats;
    // out.wav is removed so that a later run that fails cannot pass off these samples as its own.
    std::remove(out.c_str());
    return samples;
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> programFileOf(const FactoryPreset& preset) {
    // A file that does not open gives an empty vector, not an error; the caller has to check the
    // size.
    std::ifstream in(std::string(KAVREL_FXP_DIR) + "/" + preset.key + ".fxp", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(RenderPresets, ListPresetsNamesEveryFactoryPreset) {
    const RunResult r = runTool({"--list-presets"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const FactoryPreset& preset : strip::kFactoryPresets) {
        EXPECT_NE(r.out.find(preset.name), std::string::npos) << preset.name;
        // The space after the key makes sure the key ends there and is not just the beginning of a
        // longer word.
        EXPECT_NE(r.out.find(std::string(preset.key) + " "), std::string::npos) << preset.key;
    }
    EXPECT_EQ(runTool({"--list-presets", "--list"}).status, 2);
}

TEST(RenderPresets, ANameInAnySpellingChoosesThePreset) {
    ScratchFolder folder;
    // The float format keeps small differences between two renders that rounding to integers could
    // hide.
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2, testSignal(24000, 2, 0));
    const std::vector<float> named = rendered(folder, {"--preset", "Mix Bus Gentle"});
    EXPECT_EQ(rendered(folder, {"--preset", "mix-bus-gentle"}), named);
    EXPECT_EQ(rendered(folder, {"--preset", "MIX BUS GENTLE"}), named);
    // Without a preset that sounds different, the equalities around this line would also hold for
    // a tool that ignores --preset.
    EXPECT_NE(rendered(folder, {"--preset", "Default"}), named);
    EXPECT_EQ(rendered(folder, {"--preset", "Speech / Podcast"}), rendered(folder, {"--preset", "speech"}));
    // Settings on the command line come after the preset.
    EXPECT_EQ(rendered(folder, {"--preset", "Vocal", "threshold=0", "compin=off"}),
              rendered(folder, {"--preset", "Vocal", "compin=off"}));
    // An override that has to be heard, so that a setting dropped after a preset cannot go
    // unnoticed.
    EXPECT_NE(rendered(folder, {"--preset", "Vocal", "output=-3"}), rendered(folder, {"--preset", "Vocal"}));
    // The preset sets what the state held before it; only the power stays.
    EXPECT_EQ(runTool(withPlugin({"--save-state", folder / "s.state", "ratio=10", "pan=-50"})).status, 0);
    // The state carries ratio 10 and pan -50; equality with the plain preset shows that neither is
    // left over.
    EXPECT_EQ(rendered(folder, {"--state", folder / "s.state", "--preset", "Piano"}),
              rendered(folder, {"--preset", "Piano"}));
}

TEST(RenderPresets, AnUnknownNameListsTheFactoryPresets) {
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, 2, testSignal(1000, 2, 16));
    const RunResult r = runTool(withPlugin({folder / "in.wav", folder / "out.wav", "--preset", "Tuba"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Tuba"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Mix Bus Gentle"), std::string::npos) << r.err;
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in.wav"}));
}

TEST(RenderPresets, ProgramFilesLoadAsStates) {
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, 2, testSignal(24000, 2, 0));
    // Index 5 needs at least six factory presets. Both the key and the name used below come from
    // this entry.
    const FactoryPreset& bass = strip::kFactoryPresets[5];
    const std::vector<uint8_t> file = programFileOf(bass);
    // Guards the cut further down, which steps back 10 bytes from the end.
    ASSERT_GT(file.size(), fxp::kHeaderBytes);
    writeBytes(folder / "bass.fxp", file);
    EXPECT_EQ(rendered(folder, {"--state", folder / "bass.fxp"}), rendered(folder, {"--preset", bass.name}));

    fxp::Program other;
    ASSERT_TRUE(fxp::readProgramFile(file.data(), file.size(), other));
    // Flipping one bit gives an id that differs from the plugin's, while the rest of the program
    // stays as it was read. The refusal can then only be about the id.
    other.uniqueId ^= 1;
    writeBytes(folder / "other.fxp", fxp::programFile(other));
    const std::vector<uint8_t> cut(file.begin(), file.end() - 10);
    writeBytes(folder / "cut.fxp", cut);
    for (const char* name : {"other.fxp", "cut.fxp"}) {
        SCOPED_TRACE(name);
        const RunResult r = runTool(withPlugin({folder / "in.wav", folder / "out.wav", "--state", folder / name}));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    }
}
