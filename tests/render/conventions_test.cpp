// kavrel-render's command line as users of sox and ffmpeg expect it: GNU options, "-"
// for the standard streams, damaged input, values in the forms people type, the formats
// libsndfile reads and writes, and channel picking.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tool_runner.h"

using namespace rendertest;

namespace {

// Runs the tool as a child process and judges it by its exit status, its two output streams and
// the files it leaves. A test that needs audio writes it into its own ScratchFolder, passes the
// arguments through withPlugin to runTool, and reads the result back with readAudio. Status 2
// stands for a command line that makes no sense, 1 for a file or value that is refused, 0 for
// success. Where samples are compared the run has power=Off, so the expected output is the input
// itself.
constexpr int rate = 44100;

// A plain substring search: case and spacing have to match, while the text around the part is free
// to change. An empty part would be found in any text.
bool mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Writes the string at its full length, zero bytes included, without newline conversion. The
// temporary stream closes at the end of the statement, so the bytes are in the file before a
// following runTool opens it.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

TEST(RenderCommandLine, MisusesSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // IN exists and is readable, so a failure below comes from the command line and not from a
    // missing file.
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, testSignal(100, 2, 16));
    // Arguments first, then a piece of the message. An option whose value is missing stands last,
    // since a word after it would be taken as the value. The empty list leaves just what
    // withPlugin supplies, which has to count as 0 files.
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
    // Several cases name an out.wav; its absence shows that the tool stopped before it created
    // anything.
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
    // substr throws when its start lies past the end, so the start is limited to the length of the
    // text. The prefix has 14 characters: an output of 5 gives start 5 and an empty number, and
    // the checks below report it instead of an exception.
    const std::string number = version.out.substr(std::min(version.out.size(), std::string("kavrel-render ").size()));
    EXPECT_EQ(version.out.rfind("kavrel-render ", 0), 0u) << version.out;
    // Two dots, with nothing but digits, dots and a line end around them, make a number of three
    // parts: "1.2.3" passes, "1.2" has one dot too few.
    EXPECT_EQ(std::count(number.begin(), number.end(), '.'), 2) << version.out;
    EXPECT_EQ(number.find_first_not_of("0123456789.\n"), std::string::npos) << version.out;

    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, testSignal(1000, 2, 16));
    // Four spellings of one request, blocks of 64 and no summary. In "-qb64" the q takes no value,
    // so the b after it is read as another option and the remaining 64 as its value.
    const std::vector<std::vector<std::string>> spellings = {
        {"-b", "64", "-q"}, {"--block=64", "--quiet"}, {"--block", "64", "-q"}, {"-qb64"}};
    for (const auto& options : spellings) {
        std::vector<std::string> args = {folder / "in.wav", folder / "out.wav", "power=Off"};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult r = runTool(withPlugin(args));
        EXPECT_EQ(r.status, 0) << options[0] << ": " << r.err;
        EXPECT_EQ(r.out, "") << options[0];
        // 1000 frames are 15 blocks of 64 and a rest of 40, so equality also covers a last block
        // that is not full.
        EXPECT_EQ(readAudio(folder / "out.wav").integers, readAudio(folder / "in.wav").integers) << options[0];
    }
    // After "--" a name with '=' is a file, not a setting.
    writeAudio(folder / "a=b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, testSignal(100, 2, 16));
    // The -q stands before the "--", because words after it are file names. Had "a=b.wav" been
    // taken as a setting, fewer than two files would be left and the run would fail.
    const RunResult files = runTool(withPlugin({"-q", "--", folder / "a=b.wav", folder / "c=d.wav"}));
    EXPECT_EQ(files.status, 0) << files.err;
    EXPECT_EQ(readAudio(folder / "c=d.wav").info.frames, 100);
}

// "-" is standard input as IN and standard output as OUT; the summary then goes to stderr.
TEST(RenderStreams, DashReadsAndWritesTheStandardStreams) {
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, rate, 2, testSignal(3000, 2, 24));
    // The second argument of runTool is the file fed to the tool's standard input. r.out then
    // holds audio bytes, not text.
    const RunResult r = runTool(withPlugin({"-", "-", "power=Off"}), folder / "in.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(mentions(r.err, "Wrote standard output (WAV")) << r.err;
    // The captured bytes go into a file so that readAudio can open them like any other fixture.
    writeBytes(folder / "piped.wav", r.out);
    const Audio piped = readAudio(folder / "piped.wav"), in = readAudio(folder / "in.wav");
    // Neither a file name nor --format asks for a type here, so the output takes the container and
    // the sample size of the input.
    EXPECT_EQ(piped.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    EXPECT_EQ(piped.integers, in.integers);
    EXPECT_EQ(folder.entries(), (std::vector<std::string> {"in.wav", "piped.wav"})) << "no file named -";

    const RunResult flac = runTool(withPlugin({"-", "-", "--format", "flac", "-q"}), folder / "in.wav");
    ASSERT_EQ(flac.status, 0) << flac.err;
    // The FLAC marker at position 0 shows both that --format was obeyed and that no text was
    // printed ahead of the audio.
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
        // Cutting the file in half leaves the header as it was, still announcing 40000 frames. For
        // the 16-bit stereo WAV, at 4 bytes a frame, about 20000 frames of data remain.
        std::filesystem::resize_file(in, std::filesystem::file_size(in) / 2);
        const RunResult refused = runTool(withPlugin({in, folder / "out.wav"}));
        EXPECT_EQ(refused.status, 1) << c.name;
        EXPECT_TRUE(mentions(refused.err, "header announces 40000")) << refused.err;
        EXPECT_TRUE(mentions(refused.err, "--allow-short")) << refused.err;
        // The folder is made anew for each format, so an out.wav found here could only come from
        // the refused run.
        EXPECT_EQ(folder.entries(), std::vector<std::string> {c.name});

        const RunResult allowed = runTool(withPlugin({in, folder / "out.wav", "--allow-short"}));
        EXPECT_EQ(allowed.status, 0) << allowed.err;
        EXPECT_TRUE(mentions(allowed.err, "warning: ")) << allowed.err;
        const int64_t frames = readAudio(folder / "out.wav").info.frames;
        // The bounds are wide because half the bytes of a compressed FLAC need not hold half the
        // frames. They ask for a good part of the audio, but less than announced.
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
    // Each row is a setting as typed, the id to look up, and the readout the control must then
    // show, so 12000 has to come back as "12 kHz" and 600ms as "0.6 s". The bytes E2 88 92 are the
    // typographic minus sign in UTF-8; the literal is split after them because a digit that
    // follows would be read as part of the hex escape.
    const Case cases[] = {
        {"pan=L 50", "pan", "L 50"},         {"pan=l50", "pan", "L 50"},           {"pan=C", "pan", "C"},
        {"pan=R 100", "pan", "R 100"},       {"pan=-30", "pan", "L 30"},           {"hp=150", "hp", "150 Hz"},
        {"hp=150Hz", "hp", "150 Hz"},        {"hp=150 hz", "hp", "150 Hz"},        {"lp=12k", "lp", "12 kHz"},
        {"lp=12000", "lp", "12 kHz"},        {"upfreq=2200 Hz", "upfreq", "2.2 kHz"}, {"attack=3ms", "attack", "3 ms"},
        {"attack=0.1", "attack", "0.1 ms"},  {"release=0.6", "release", "0.6 s"}, {"release=600ms", "release", "0.6 s"},
        {"release=AUTO", "release", "Auto"}, {"output=\xE2\x88\x92" "3", "output", "-3.0 dB"},
        {"output=-3dB", "output", "-3.0 dB"}, {"power=off", "power", "Off"},     {"order=eq>comp", "order", "EQ > Comp"},
        {"compin=0", "compin", "Off"},
        // A band gain: a plain number is the knob position, a number in dB the band's gain.
        {"logain=-3", "logain", "-3.0  -3.8 dB"}, {"logain=-3 dB", "logain", "-2.4  -3.0 dB"},
        {"logain=\xE2\x88\x92" "3 dB", "logain", "-2.4  -3.0 dB"}, {"bsgain=+18dB", "bsgain", "+10.0  +18.0 dB"},
        // A number may start at its decimal point.
        {"logain=.5 dB", "logain", "+0.4  +0.5 dB"}, {"logain=-.5 dB", "logain", "-0.5  -0.5 dB"},
        {"output=-.5", "output", "-0.5 dB"},     {"release=.6", "release", "0.6 s"},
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
    // The number alone would be acceptable in these settings, so the refusal has to come from the
    // unit. One has a space before the unit, which must not hide it.
    for (const std::string setting : {"threshold=3ms", "output=6Hz", "output=-3 s", "logain=3ms", "pan=30Hz"}) {
        const RunResult r = runTool(withPlugin({"--list", setting}));
        EXPECT_EQ(r.status, 1) << setting << ": " << r.out;
        EXPECT_TRUE(mentions(r.err, "is not accepted")) << setting << ": " << r.err;
    }
}

TEST(RenderValues, MetersAreOutputsAndRefused) {
    // Meters are refused by id and by displayed name, for a number as well as for a text.
    for (const std::string setting : {"gainred=3", "Meter L=1", "meterr=-10", "vu=CLIP"}) {
        const RunResult r = runTool(withPlugin({"--list", setting}));
        EXPECT_EQ(r.status, 1) << setting;
        EXPECT_TRUE(mentions(r.err, "is a meter")) << r.err;
    }
    // Only setting a meter is refused; the listing still has to show it and say what it is.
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
    // The rate is 48 kHz because Opus takes only a few rates and 44.1 kHz is not among them.
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, testSignal(20000, 2, 16));
    for (const Case& c : {Case {"out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS}, Case {"out.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
                          Case {"out.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}}) {
        const RunResult r = runTool(withPlugin({folder / "in.wav", folder / c.name, "-q"}));
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        // The name's ending alone picks container and codec. These codecs lose detail, so the
        // format is compared and not the samples.
        EXPECT_EQ(readAudio(folder / c.name).info.format, c.format) << c.name;
        // And back: a compressed IN renders to PCM.
        const RunResult back = runTool(withPlugin({folder / c.name, folder / "back.wav", "-q"}));
        ASSERT_EQ(back.status, 0) << c.name << ": " << back.err;
        EXPECT_EQ(readAudio(folder / "back.wav").info.channels, 2);
    }
    const RunResult unknownOut = runTool(withPlugin({folder / "in.wav", folder / "out.m4a"}));
    // An ending the tool cannot write is a mistake in the command line, hence 2. The unreadable
    // input below shows only in the file's contents, hence 1.
    EXPECT_EQ(unknownOut.status, 2);
    EXPECT_TRUE(mentions(unknownOut.err, "cannot write \".m4a\" files")) << unknownOut.err;
    // The start of an MP4 file: a box length of 32 in four bytes, then the ftyp mark and the M4A
    // brand. The length 12 is given because the literal begins with zero bytes, and the split
    // after \x20 keeps the f of ftyp out of the hex escape.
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
    // Without a choice of channels a four-channel file is refused, and the message has to show the
    // option that helps.
    const RunResult refused = runTool(withPlugin({folder / "four.wav", folder / "out.wav"}));
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(mentions(refused.err, "has 4 channels")) << refused.err;
    EXPECT_TRUE(mentions(refused.err, "--channels 1,2")) << refused.err;

    struct Case {
        std::string pick;
        int left, right;  // from 0
    };
    // The option counts channels from 1, left and right from 0. "4,1" becomes 3 and 0, so the
    // order typed is kept, and a single "2" feeds channel index 1 to both sides.
    for (const Case& c : {Case {"3,4", 2, 3}, Case {"4,1", 3, 0}, Case {"2", 1, 1}}) {
        const RunResult r = runTool(withPlugin({folder / "four.wav", folder / "out.wav", "--channels", c.pick, "power=Off"}));
        ASSERT_EQ(r.status, 0) << c.pick << ": " << r.err;
        const Audio out = readAudio(folder / "out.wav");
        ASSERT_EQ(out.info.channels, 2);
        // The length is asserted first because the loop indexes 2000 frames without a check of its
        // own.
        ASSERT_EQ(out.info.frames, 2000);
        for (size_t i = 0; i < 2000; ++i) {
            // Samples are interleaved: channel index 2 of frame 10 is at 10 * 4 + 2 = 42. The
            // 16-bit value sits in the upper half of the 32-bit integer read back, so 1 becomes
            // 65536. The shift is done unsigned, which is well defined for negative samples too.
            ASSERT_EQ(out.integers[2 * i], int32_t(uint32_t(int32_t(samples[i * channels + size_t(c.left)])) << 16)) << c.pick;
            ASSERT_EQ(out.integers[2 * i + 1], int32_t(uint32_t(int32_t(samples[i * channels + size_t(c.right)])) << 16)) << c.pick;
        }
    }
    // Channel 3 exists and 5 does not; one number out of range is enough to refuse the pair.
    const RunResult missing = runTool(withPlugin({folder / "four.wav", folder / "out5.wav", "--channels", "3,5"}));
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(mentions(missing.err, "channels 1 to 4")) << missing.err;
}
