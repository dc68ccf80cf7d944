// kavrel-render's command line as users of sox and ffmpeg expect it: GNU options, "-"
// for the standard streams, damaged input, values in the forms people type, the formats
// libsndfile reads and writes, and channel picking.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tool_runner.h"

using namespace rendertest;

namespace {

constexpr int rate = 44100;

bool mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(RenderCommandLine, MisusesSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, testSignal(100, 2, 16));
    const Case cases[] = {
        {{folder / "in.wav", folder / "out.wav", folder / "more.wav"}, "3 files given: expected IN and OUT"},
        {{folder / "in.wav"}, "1 file given: expected IN and OUT"},
        {{}, "0 files given: expected IN and OUT"},
        {{"--list", folder / "in.wav"}, "1 file given (\"" + folder / "in.wav" + "\"): --list takes no IN or OUT"},
        {{folder / "in.wav", folder / "out.wav", "--block"}, "--block needs a value"},
        {{folder / "in.wav", folder / "out.wav", "-b"}, "-b needs a value"},
        {{"--help=yes"}, "--help takes no value"},
        {{folder / "in.wav", folder / "out.wav", "--frobnicate"}, "unknown option --frobnicate"},
        {{folder / "in.wav", folder / "out.wav", "-x"}, "unknown option -x"},
        {{folder / "in.wav", folder / "out.wav", "--channels", "0"}, "--channels wants one or two channel numbers"},
        {{"--list", "--allow-short"}, "--channels and --allow-short apply to rendering IN only"},
        {{"--response", "-"}, "give PLOT.png, not -"},
    };
    for (const Case& c : cases) {
        const RunResult r = runTool(withPlugin(c.args));
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_TRUE(mentions(r.err, c.says)) << r.err;
    }
    EXPECT_EQ(folder.entries(), std::vector<std::string> {"in.wav"});
}

TEST(RenderCommandLine, ShortLongAndJoinedOptions) {
    for (const std::string help : {"-h", "--help"}) {
        const RunResult r = runTool({help});
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_TRUE(mentions(r.out, "usage: kavrel-render")) << r.out;
    }
    const RunResult version = runTool({"--version"});
    EXPECT_EQ(version.status, 0);
    const std::string number = version.out.substr(std::min(version.out.size(), std::string("kavrel-render ").size()));
    EXPECT_EQ(version.out.rfind("kavrel-render ", 0), 0u) << version.out;
    EXPECT_EQ(std::count(number.begin(), number.end(), '.'), 2) << version.out;
    EXPECT_EQ(number.find_first_not_of("0123456789.\n"), std::string::npos) << version.out;

    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, testSignal(1000, 2, 16));
    const std::vector<std::vector<std::string>> spellings = {
        {"-b", "64", "-q"}, {"--block=64", "--quiet"}, {"--block", "64", "-q"}, {"-qb64"}};
    for (const auto& options : spellings) {
        std::vector<std::string> args = {folder / "in.wav", folder / "out.wav", "power=Off"};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult r = runTool(withPlugin(args));
        EXPECT_EQ(r.status, 0) << options[0] << ": " << r.err;
        EXPECT_EQ(r.out, "") << options[0];
        EXPECT_EQ(readAudio(folder / "out.wav").integers, readAudio(folder / "in.wav").integers) << options[0];
    }
    // After "--" a name with '=' is a file, not a setting.
    writeAudio(folder / "a=b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, testSignal(100, 2, 16));
    const RunResult files = runTool(withPlugin({"-q", "--", folder / "a=b.wav", folder / "c=d.wav"}));
    EXPECT_EQ(files.status, 0) << files.err;
    EXPECT_EQ(readAudio(folder / "c=d.wav").info.frames, 100);
}

// "-" is standard input as IN and standard output as OUT; the summary then goes to stderr.
TEST(RenderStreams, DashReadsAndWritesTheStandardStreams) {
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, rate, 2, testSignal(3000, 2, 24));
    const RunResult r = runTool(withPlugin({"-", "-", "power=Off"}), folder / "in.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(mentions(r.err, "Wrote standard output (WAV")) << r.err;
    writeBytes(folder / "piped.wav", r.out);
    const Audio piped = readAudio(folder / "piped.wav"), in = readAudio(folder / "in.wav");
    EXPECT_EQ(piped.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    EXPECT_EQ(piped.integers, in.integers);
    EXPECT_EQ(folder.entries(), (std::vector<std::string> {"in.wav", "piped.wav"})) << "no file named -";

    const RunResult flac = runTool(withPlugin({"-", "-", "--format", "flac", "-q"}), folder / "in.wav");
    ASSERT_EQ(flac.status, 0) << flac.err;
    EXPECT_EQ(flac.out.rfind("fLaC", 0), 0u);
}

TEST(RenderFiles, TruncatedInputFailsUnlessAllowed) {
    struct Case {
        int format;
        std::string name;
    };
    for (const Case& c : {Case {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "in.wav"}, Case {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "in.aiff"},
                         Case {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "in.flac"}}) {
        ScratchFolder folder;
        const std::string in = folder / c.name;
        writeAudio(in, c.format, rate, 2, testSignal(40000, 2, 16));
        std::filesystem::resize_file(in, std::filesystem::file_size(in) / 2);
        const RunResult refused = runTool(withPlugin({in, folder / "out.wav"}));
        EXPECT_EQ(refused.status, 1) << c.name;
        EXPECT_TRUE(mentions(refused.err, "header announces 40000")) << refused.err;
        EXPECT_TRUE(mentions(refused.err, "--allow-short")) << refused.err;
        EXPECT_EQ(folder.entries(), std::vector<std::string> {c.name});

        const RunResult allowed = runTool(withPlugin({in, folder / "out.wav", "--allow-short"}));
        EXPECT_EQ(allowed.status, 0) << allowed.err;
        EXPECT_TRUE(mentions(allowed.err, "warning: ")) << allowed.err;
        const int64_t frames = readAudio(folder / "out.wav").info.frames;
        EXPECT_GT(frames, 10000) << c.name;
        EXPECT_LT(frames, 40000) << c.name;
    }
}

TEST(RenderValues, TheFormsUsersType) {
    struct Case {
        std::string setting;
        std::string id;
        std::string text;
    };
    const Case cases[] = {
        {"pan=L 50", "pan", "L 50"},         {"pan=l50", "pan", "L 50"},           {"pan=C", "pan", "C"},
        {"pan=R 100", "pan", "R 100"},       {"pan=-30", "pan", "L 30"},           {"hp=150", "hp", "150 Hz"},
        {"hp=150Hz", "hp", "150 Hz"},        {"hp=150 hz", "hp", "150 Hz"},        {"lp=12k", "lp", "12 kHz"},
        {"lp=12000", "lp", "12 kHz"},        {"upfreq=2200 Hz", "upfreq", "2.2 kHz"}, {"attack=3ms", "attack", "3 ms"},
        {"attack=0.1", "attack", "0.1 ms"},  {"release=0.6", "release", "0.6 s"}, {"release=600ms", "release", "0.6 s"},
        {"release=AUTO", "release", "Auto"}, {"output=\xE2\x88\x92" "3", "output", "-3.0 dB"},
        {"output=-3dB", "output", "-3.0 dB"}, {"power=off", "power", "Off"},     {"order=eq>comp", "order", "EQ > Comp"},
        {"compin=0", "compin", "Off"},
        // Ratios as engineers write them, switches in the words people use for them.
        {"ratio=4:1", "ratio", "4"},         {"ratio=10 : 1", "ratio", "10"},     {"ratio=2:1", "ratio", "2"},
        {"compin=no", "compin", "Off"},      {"compin=false", "compin", "Off"},   {"compin=OFF", "compin", "Off"},
        {"power=yes", "power", "On"},        {"eqin=true", "eqin", "On"},         {"phase=on", "phase", "On"},
        // A band gain: a plain number is the knob position, a number in dB the band's gain.
        {"logain=-3", "logain", "-3.0  -3.8 dB"}, {"logain=-3 dB", "logain", "-2.4  -3.0 dB"},
        {"logain=\xE2\x88\x92" "3 dB", "logain", "-2.4  -3.0 dB"}, {"bsgain=+18dB", "bsgain", "+10.0  +18.0 dB"},
        // A number may start at its decimal point.
        {"logain=.5 dB", "logain", "+0.4  +0.5 dB"}, {"logain=-.5 dB", "logain", "-0.5  -0.5 dB"},
        {"output=-.5", "output", "-0.5 dB"},     {"release=.6", "release", "0.6 s"},
        {"output=.5 dB", "output", "+0.5 dB"}, {"output=-.5 dB", "output", "-0.5 dB"}, {"threshold=-.5", "threshold", "-0.5 dB"},
    };
    for (const Case& c : cases) {
        const RunResult r = runTool(withPlugin({"--list", c.setting}));
        ASSERT_EQ(r.status, 0) << c.setting << ": " << r.err;
        EXPECT_EQ(listedText(r.out, c.id), c.text) << c.setting;
    }
}

// A number typed with a unit is taken in that unit: one the control does not use is
// refused, never read as a plain number ("threshold=3ms" is no threshold of 3 dB, nor of 0.003).
TEST(RenderValues, ANumberInAnotherUnitIsRefused) {
    for (const std::string setting : {"threshold=3ms", "output=6Hz", "output=-3 s", "logain=3ms", "pan=30Hz"}) {
        const RunResult r = runTool(withPlugin({"--list", setting}));
        EXPECT_EQ(r.status, 1) << setting << ": " << r.out;
        EXPECT_TRUE(mentions(r.err, "is not accepted")) << setting << ": " << r.err;
    }
}

TEST(RenderValues, MetersAreOutputsAndRefused) {
    for (const std::string setting : {"gainred=3", "Meter L=1", "meterr=-10", "vu=CLIP"}) {
        const RunResult r = runTool(withPlugin({"--list", setting}));
        EXPECT_EQ(r.status, 1) << setting;
        EXPECT_TRUE(mentions(r.err, "is a meter")) << r.err;
    }
    const RunResult listing = runTool(withPlugin({"--list"}));
    EXPECT_TRUE(mentions(listedLine(listing.out, "gainred"), "a meter")) << listing.out;
    // The two numbers of a band gain are explained below the table.
    EXPECT_TRUE(mentions(listing.out, "LF Gain, LM Gain, HM Gain, HF Gain show two numbers: the knob position, then "
                                      "the band's gain in dB")) << listing.out;
}

TEST(RenderFormats, CompressedFormatsThroughLibsndfile) {
    struct Case {
        std::string name;
        int format;
    };
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, testSignal(20000, 2, 16));
    for (const Case& c : {Case {"out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS}, Case {"out.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
                          Case {"out.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}}) {
        const RunResult r = runTool(withPlugin({folder / "in.wav", folder / c.name, "-q"}));
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(readAudio(folder / c.name).info.format, c.format) << c.name;
        // And back: a compressed IN renders to PCM.
        const RunResult back = runTool(withPlugin({folder / c.name, folder / "back.wav", "-q"}));
        ASSERT_EQ(back.status, 0) << c.name << ": " << back.err;
        EXPECT_EQ(readAudio(folder / "back.wav").info.channels, 2);
    }
    const RunResult unknownOut = runTool(withPlugin({folder / "in.wav", folder / "out.m4a"}));
    EXPECT_EQ(unknownOut.status, 2);
    EXPECT_TRUE(mentions(unknownOut.err, "cannot write \".m4a\" files")) << unknownOut.err;
    writeBytes(folder / "song.m4a", std::string("\0\0\0\x20" "ftypM4A ", 12) + std::string(200, '\0'));
    const RunResult unknownIn = runTool(withPlugin({folder / "song.m4a", folder / "out.wav"}));
    EXPECT_EQ(unknownIn.status, 1);
    EXPECT_TRUE(mentions(unknownIn.err, "not AAC/M4A")) << unknownIn.err;
}

TEST(RenderChannels, PicksTwoOfMany) {
    ScratchFolder folder;
    const int channels = 4;
    const std::vector<double> samples = testSignal(2000, channels, 16);
    writeAudio(folder / "four.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, channels, samples);
    const RunResult refused = runTool(withPlugin({folder / "four.wav", folder / "out.wav"}));
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(mentions(refused.err, "has 4 channels")) << refused.err;
    EXPECT_TRUE(mentions(refused.err, "--channels 1,2")) << refused.err;

    struct Case {
        std::string pick;
        int left, right;  // from 0
    };
    for (const Case& c : {Case {"3,4", 2, 3}, Case {"4,1", 3, 0}, Case {"2", 1, 1}}) {
        const RunResult r = runTool(withPlugin({folder / "four.wav", folder / "out.wav", "--channels", c.pick, "power=Off"}));
        ASSERT_EQ(r.status, 0) << c.pick << ": " << r.err;
        const Audio out = readAudio(folder / "out.wav");
        ASSERT_EQ(out.info.channels, 2);
        ASSERT_EQ(out.info.frames, 2000);
        for (size_t i = 0; i < 2000; ++i) {
            ASSERT_EQ(out.integers[2 * i], int32_t(uint32_t(int32_t(samples[i * channels + size_t(c.left)])) << 16)) << c.pick;
            ASSERT_EQ(out.integers[2 * i + 1], int32_t(uint32_t(int32_t(samples[i * channels + size_t(c.right)])) << 16)) << c.pick;
        }
    }
    const RunResult missing = runTool(withPlugin({folder / "four.wav", folder / "out5.wav", "--channels", "3,5"}));
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(mentions(missing.err, "channels 1 to 4")) << missing.err;
}

// A decimal comma or a blank inside a number would read as the number's first part:
// such a value is refused, and the message shows the number with a point.
TEST(RenderValues, ANumberWithACommaOrABlankIsRefused) {
    struct Case {
        std::string setting;
        std::string readAs;
        std::string corrected;
    };
    const Case cases[] = {
        {"threshold=-20,5", "-20", "-20.5"},   {"threshold=-20,9", "-20", "-20.9"},
        {"threshold=-20 5", "-20", "-20.5"},   {"threshold=-20,5dB", "-20", "-20.5dB"},
        {"release=0,6", "0", "0.6"},           {"logain=-3,5 dB", "-3", "-3.5 dB"},
        {"pan=-30,5", "-30", "-30.5"},
    };
    for (const Case& c : cases) {
        const RunResult r = runTool(withPlugin({"--list", c.setting}));
        EXPECT_EQ(r.status, 1) << c.setting << ": " << r.out;
        std::string typed = "\"";
        typed.append(c.setting, c.setting.find('=') + 1).push_back('"');
        EXPECT_TRUE(mentions(r.err, typed)) << r.err;
        EXPECT_TRUE(mentions(r.err, "would read as " + c.readAs + "; write the decimal with a point: " + c.corrected))
            << r.err;
    }
}

// One rule for every control: a number beyond an end of the range is set to that end,
// with a warning; a number on the end is no warning.
TEST(RenderValues, EveryControlWarnsWhenItLimitsANumber) {
    struct Case {
        std::string setting;
        std::string id;
        std::string text;
        bool warns;
    };
    const Case cases[] = {
        {"threshold=-50", "threshold", "-40.0 dB", true}, {"threshold=-40", "threshold", "-40.0 dB", false},
        {"pan=-150", "pan", "L 100", true},               {"pan=150", "pan", "R 100", true},
        {"pan=-100", "pan", "L 100", false},              {"pan=100", "pan", "R 100", false},
        {"logain=-30", "logain", "-10.0  -20.0 dB", true}, {"logain=+20", "logain", "+10.0  +12.1 dB", true},
        {"logain=-10", "logain", "-10.0  -20.0 dB", false}, {"logain=-30 dB", "logain", "-10.0  -20.0 dB", true},
        {"output=13", "output", "+12.0 dB", true},        {"output=12", "output", "+12.0 dB", false},
    };
    for (const Case& c : cases) {
        const RunResult r = runTool(withPlugin({"--list", c.setting}));
        ASSERT_EQ(r.status, 0) << c.setting << ": " << r.err;
        EXPECT_EQ(listedText(r.out, c.id), c.text) << c.setting;
        EXPECT_EQ(mentions(r.err, "kavrel-render: warning: " + c.id + " ("), c.warns) << c.setting << ": " << r.err;
        if (c.warns) {
            EXPECT_TRUE(mentions(r.err, "is outside the range")) << r.err;
        }
    }
}

// A text that names a value sets exactly that value: the saved state is the same as
// for the number.
TEST(RenderValues, ATextNamingAValueSetsThatValue) {
    struct Case {
        std::string text;
        std::string number;
    };
    const Case cases[] = {
        {"pan=L 100", "pan=-100"}, {"pan=R 100", "pan=100"}, {"pan=L 50", "pan=-50"},
        {"pan=R 7", "pan=7"},      {"pan=C", "pan=0"},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        ASSERT_EQ(runTool(withPlugin({"-q", "--save-state", folder / "text.chunk", c.text})).status, 0) << c.text;
        ASSERT_EQ(runTool(withPlugin({"-q", "--save-state", folder / "number.chunk", c.number})).status, 0) << c.number;
        EXPECT_TRUE(readBytes(folder / "text.chunk") == readBytes(folder / "number.chunk")) << c.text;
    }
    // A hard pan leaves the other channel silent.
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, testSignal(2000, 2, 16));
    const RunResult r = runTool(withPlugin({"-q", folder / "in.wav", folder / "out.wav", "pan=R 100"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const Audio out = readAudio(folder / "out.wav");
    for (size_t i = 0; i < out.integers.size(); i += 2) ASSERT_EQ(out.integers[i], 0) << "frame " << i / 2;
}

TEST(RenderValues, AnUnknownIdSuggestsTheClosestIdAndName) {
    struct Case {
        std::string setting;
        std::string suggestion;
    };
    const Case cases[] = {
        {"lmfreq=390", "did you mean lofreq (\"LM Freq\")?"},
        {"treshold=-20", "did you mean threshold (\"Threshold\")?"},
        {"HMgain=3", "did you mean upgain (\"HM Gain\")?"},
    };
    for (const Case& c : cases) {
        const RunResult r = runTool(withPlugin({"--list", c.setting}));
        EXPECT_EQ(r.status, 1) << c.setting;
        EXPECT_TRUE(mentions(r.err, c.suggestion)) << r.err;
        EXPECT_TRUE(mentions(r.err, "\"order\"")) << "still lists every id: " << r.err;
    }
}

// --- pipes and headers -----------------------------------------------------------------

// Every format the tool reads from a file it reads from a pipe, which cannot seek, with
// the same result.
TEST(RenderStreams, EveryFormatReadsFromAPipe) {
    ScratchFolder folder;
    writeAudio(folder / "source.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, testSignal(30000, 2, 16));
    for (const std::string name : {"in.wav", "in.aiff", "in.flac", "in.ogg", "in.opus", "in.mp3"}) {
        ASSERT_EQ(runTool(withPlugin({"-q", folder / "source.wav", folder / name, "power=Off"})).status, 0) << name;
        const RunResult fromFile = runTool(withPlugin({"-q", folder / name, folder / "from-file.wav", "power=Off"}));
        ASSERT_EQ(fromFile.status, 0) << name << ": " << fromFile.err;
        const RunResult piped = runToolPiped(withPlugin({"-q", "-", folder / "from-pipe.wav", "power=Off"}),
                                             readBytes(folder / name));
        ASSERT_EQ(piped.status, 0) << name << ": " << piped.err;
        EXPECT_TRUE(readBytes(folder / "from-pipe.wav") == readBytes(folder / "from-file.wav")) << name;
    }
    for (const std::string& entry : folder.entries()) EXPECT_NE(entry.rfind(".kavrel-render-", 0), 0u) << entry;
}

// OGG and MP3 headers estimate the length at best: such a file is rendered as it is.
// WAV, AIFF and FLAC state it (TruncatedInputFailsUnlessAllowed).
TEST(RenderFiles, TruncationIsCheckedOnlyWhereTheHeaderStatesTheLength) {
    ScratchFolder folder;
    writeAudio(folder / "source.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, testSignal(96000, 2, 16));
    for (const std::string name : {"cut.mp3", "cut.ogg"}) {
        ASSERT_EQ(runTool(withPlugin({"-q", folder / "source.wav", folder / name})).status, 0) << name;
        std::filesystem::resize_file(folder / name, std::filesystem::file_size(folder / name) * 6 / 10);
        const RunResult r = runTool(withPlugin({folder / name, folder / "out.wav"}));
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_FALSE(mentions(r.err, "truncated")) << r.err;
        const int64_t frames = readAudio(folder / "out.wav").info.frames;
        EXPECT_GT(frames, 40000) << name;
        EXPECT_LT(frames, 90000) << name;
    }
    // A WAV through a pipe is still checked against its header.
    writeAudio(folder / "short.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, testSignal(40000, 2, 16));
    std::string cut = readBytes(folder / "short.wav");
    cut.resize(cut.size() / 2);
    const RunResult piped = runToolPiped(withPlugin({"-", folder / "piped.wav"}), cut);
    EXPECT_EQ(piped.status, 1) << piped.err;
    EXPECT_TRUE(mentions(piped.err, "header announces 40000")) << piped.err;
}

// Standard output gets the header a file named .wav gets, also from an extensible IN.
TEST(RenderStreams, StandardOutputGetsTheHeaderOfAFile) {
    ScratchFolder folder;
    for (const int major : {SF_FORMAT_WAV, SF_FORMAT_WAVEX}) {
        writeAudio(folder / "in.wav", major | SF_FORMAT_PCM_24, rate, 2, testSignal(2000, 2, 24));
        const RunResult toFile = runTool(withPlugin({"-q", folder / "in.wav", folder / "out.wav", "power=Off"}));
        const RunResult toPipe = runTool(withPlugin({"-q", folder / "in.wav", "-", "power=Off"}));
        ASSERT_EQ(toFile.status, 0) << toFile.err;
        ASSERT_EQ(toPipe.status, 0) << toPipe.err;
        EXPECT_TRUE(toPipe.out == readBytes(folder / "out.wav")) << std::hex << major;
        writeBytes(folder / "piped.wav", toPipe.out);
        EXPECT_EQ(readAudio(folder / "piped.wav").info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    }
}

// --- messages --------------------------------------------------------------------------

// Every line on stderr says who speaks; -q drops notes (warnings stay); a folder as IN
// is called one.
TEST(RenderMessages, EveryLineNamesTheToolAndQuietDropsNotes) {
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 32000, 2, testSignal(3000, 2, 16));
    ASSERT_EQ(runTool(withPlugin({"-q", folder / "in.wav", folder / "in.mp3"})).status, 0);
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{folder / "in.wav", folder / "out.wav", "threshold=-50"}, "kavrel-render: warning: threshold"},
        {{folder / "in.wav", folder / "out.wav"}, "kavrel-render: warning: the sample rate is 32000 Hz"},
        {{folder / "in.mp3", folder / "out.wav"}, "kavrel-render: note: WAV cannot hold MP3 audio; writing 24-bit PCM WAV"},
        {{folder.path(), folder / "out.wav"}, "kavrel-render: cannot read " + folder.path() + ": it is a folder"},
    };
    for (const Case& c : cases) {
        const RunResult r = runTool(withPlugin(c.args));
        EXPECT_TRUE(mentions(r.err, c.says)) << r.err;
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("kavrel-render: ", 0), 0u) << line;
    }
    const RunResult quiet = runTool(withPlugin({"-q", folder / "in.mp3", folder / "out.wav"}));
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_FALSE(mentions(quiet.err, "note:")) << quiet.err;
    EXPECT_TRUE(mentions(quiet.err, "kavrel-render: warning: the sample rate")) << quiet.err;
}
