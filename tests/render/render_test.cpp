// kavrel-render as a user runs it: fixtures are written with libsndfile, the tool runs
// as a child process, and its files and messages are checked.

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tool_runner.h"

using namespace rendertest;

namespace {

// Follows one path in test after test: write a fixture with writeAudio, run the tool with runTool,
// then read its audio, table or listing back. Refusals are judged by status, message and the exact
// contents of the scratch folder, which also shows leftover temporary files. Status 1 means a
// refused file or value, 2 a misused command line, and 128 plus the signal number an interrupted
// run. The last tests measure the plugin through the tool and hold the listing's explanations
// against the measurements.
constexpr int rate = 44100;

// The search goes on one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The first line stays text, the others become numbers. The tests index a row by position: 0 is
// the frequency, 1 the magnitude, 2 the phase.
struct Csv {
    std::string header;
    std::vector<std::vector<double>> rows;
};

// A file that does not open gives an empty header and no rows, so callers check the row count or
// look up a value that must exist. A cell that is no number makes std::stod throw, whereas "nan"
// and "inf" are read as such and need a check of their own.
Csv readCsv(const std::string& path) {
    Csv csv;
    std::ifstream in(path);
    std::getline(in, csv.header);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<double> row;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, ',')) row.push_back(std::stod(cell));
        csv.rows.push_back(row);
    }
    return csv;
}

// Magnitude (column 1) at frequency f, interpolated on the log-frequency grid.
double magnitudeAt(const Csv& csv, double f) {
    // Takes the first row at or above f and the row before it, so frequencies must rise from row
    // to row. Between 100 Hz at -1 dB and 400 Hz at -3 dB, f = 200 gives t = ln 2 / ln 4 = 0.5 and
    // so -2 dB. Below the first row t is negative and the first segment is extended.
    for (size_t i = 1; i < csv.rows.size(); ++i) {
        const auto& a = csv.rows[i - 1];
        const auto& b = csv.rows[i];
        if (b[0] < f) continue;
        const double t = std::log(f / a[0]) / std::log(b[0] / a[0]);
        return a[1] + t * (b[1] - a[1]);
    }
    // Reached when f lies above the last row or the table has fewer than two rows. NaN fails the
    // comparisons made with it, so a missing value cannot pass as a measurement.
    return NAN;
}

// A file shorter than the magic leaves the stream in a failed state, so it gives false, as does
// one that does not open.
bool startsWith(const std::string& path, const std::string& magic) {
    std::ifstream in(path, std::ios::binary);
    std::string head(magic.size(), '\0');
    in.read(head.data(), std::streamsize(head.size()));
    return in && head == magic;
}

}  // namespace

// --- parameters ---------------------------------------------------------------------

TEST(RenderParameters, ListShowsTheTextsSetByIdAndName) {
    // The settings mix ids, a displayed name ("HM Freq"), capitals and spaces inside a value. The
    // results are looked up by id, so "HM Freq" has to turn up under upfreq.
    const RunResult r = runTool(withPlugin({"--list", "threshold=-20", "ratio=10", "release=Auto", "lofreq=390 Hz",
                                      "logain=-6", "pan=-30", "power=Off", "HM Freq=2.2 kHz", "ORDER=eq > comp"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // output, compin and vu are not set above: they show that the other parameters keep their
    // defaults.
    const std::map<std::string, std::string> expected = {
        {"threshold", "-20.0 dB"}, {"ratio", "10"},         {"release", "Auto"},     {"lofreq", "390 Hz"},
        {"logain", "-6.0  -8.4 dB"}, {"pan", "L 30"},        {"power", "Off"},        {"upfreq", "2.2 kHz"},
        {"order", "EQ > Comp"},    {"output", "+0.0 dB"},   {"compin", "On"},        {"vu", "< -30 dB"},
    };
    for (const auto& [id, text] : expected) EXPECT_EQ(listedText(r.out, id), text) << r.out;
    // Every parameter is listed, with its name and unit.
    EXPECT_NE(listedLine(r.out, "gainred").find("Gain Red."), std::string::npos);
    EXPECT_NE(listedLine(r.out, "gainred").find("dB"), std::string::npos);
    EXPECT_NE(listedLine(r.out, "meterr").find("Meter R"), std::string::npos);
}

TEST(RenderParameters, RefusedSettingsNameTheParameterAndWhatItAccepts) {
    struct Case {
        std::string setting;
        std::vector<std::string> mentions;
    };
    // 3 lies between the ratios 2 and 4, and 100 between 82 and 150 Hz: a choice is not rounded to
    // its neighbour but refused, with the accepted texts listed. An unknown name gets the list of
    // parameters instead.
    const Case cases[] = {
        {"ratio=3", {"ratio", "\"2\", \"4\", \"10\""}},
        {"hp=100", {"hp", "\"Off\", \"27 Hz\", \"47 Hz\", \"82 Hz\", \"150 Hz\", \"270 Hz\""}},
        {"power=maybe", {"power", "\"Off\", \"On\""}},
        {"threshold=loud", {"threshold", "a number", "-40.0 dB", "+10.0 dB"}},
        {"bogus=1", {"unknown parameter \"bogus\"", "threshold", "meterr"}},
    };
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, testSignal(1000, 2, 16));
    for (const Case& c : cases) {
        // A valid setting comes before the bad one, so the run must be given up as a whole and not
        // go on with what was accepted.
        const RunResult r = runTool(withPlugin({folder / "in.wav", folder / "out.wav", "threshold=-10", c.setting}));
        EXPECT_EQ(r.status, 1) << c.setting;
        for (const std::string& m : c.mentions) EXPECT_NE(r.err.find(m), std::string::npos) << c.setting << ": " << r.err;
        EXPECT_EQ(folder.entries(), std::vector<std::string> {"in.wav"}) << c.setting;
    }
}

TEST(RenderParameters, OutOfRangeNumbersAreLimitedWithAWarning) {
    // -60 is 20 dB under the lower end. A number on a continuous control is moved to the nearest
    // end, here -40, and the run goes on with status 0, unlike a value that is not among a
    // control's choices.
    const RunResult r = runTool(withPlugin({"--list", "threshold=-60"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("outside the range"), std::string::npos) << r.err;
    EXPECT_EQ(listedText(r.out, "threshold"), "-40.0 dB") << r.out;
}

TEST(RenderParameters, PresetFileAppliesAfterStateAndBeforeTheCommandLine) {
    ScratchFolder folder;
    // The file has a comment line, an empty line, spaces around the equals sign, a comment after a
    // value, a quoted value and spaces at both ends of a line. Its ratio=2 must give way to the
    // ratio=10 typed on the command line.
    std::ofstream(folder / "strip.txt") << "# vocal\n\nthreshold = -18  # gentle\nlofreq=\"470 Hz\"\n  ratio=2  \n";
    const RunResult r = runTool(withPlugin({"--list", "--preset", folder / "strip.txt", "ratio=10"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(listedText(r.out, "threshold"), "-18.0 dB") << r.out;
    EXPECT_EQ(listedText(r.out, "lofreq"), "470 Hz") << r.out;
    EXPECT_EQ(listedText(r.out, "ratio"), "10") << r.out;

    std::ofstream(folder / "bad.txt") << "threshold=-18\n# fine so far\nratio=11\n";
    const RunResult bad = runTool(withPlugin({"--list", "--preset", folder / "bad.txt"}));
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("bad.txt:3"), std::string::npos) << bad.err;
}

// --- bypass -----------------------------------------------------------------------------

// With power off from the start the strip resets fully dry: whatever else is set, the
// output is the input, and the tool's conversions give it back bit for bit.
TEST(RenderBypass, PowerOffGivesTheInputBitForBit) {
    struct Case {
        int format;
        int bits;  // 0: float
        std::string block;
    };
    // The block sizes cover single frames, blocks that divide the 5000 frames evenly (100) and
    // ones that do not: 4096 leaves a last block of 904 frames, 37 one of 5.
    const Case cases[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, "256"},  {SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24, "1"},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8, "37"},     {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 16, "4096"},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24, "100"}, {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, "64"},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        writeAudio(folder / "in", c.format, rate, 2, testSignal(5000, 2, c.bits));
        // Neither file name has an ending, so the output format has to come from what the input
        // contains. The settings after power=Off would change the sound plainly if one of them
        // still acted.
        const RunResult r = runTool(withPlugin({folder / "in", folder / "out", "--block", c.block, "power=Off",
                                          "threshold=-40", "ratio=10", "output=12", "hp=270 Hz", "phase=On"}));
        ASSERT_EQ(r.status, 0) << r.err;
        const Audio in = readAudio(folder / "in"), out = readAudio(folder / "out");
        EXPECT_EQ(out.info.format, c.format) << std::hex << c.format;
        EXPECT_EQ(out.info.channels, 2);
        ASSERT_EQ(out.info.frames, in.info.frames);
        // Integer formats are compared as integers and float as floats, so no conversion made by
        // the reader can hide a difference.
        if (c.bits) EXPECT_TRUE(out.integers == in.integers) << "block " << c.block << std::hex << " format " << c.format;
        else EXPECT_TRUE(out.floats == in.floats) << "block " << c.block;
    }
}

TEST(RenderBypass, MonoInputFeedsBothChannels) {
    ScratchFolder folder;
    const std::vector<double> mono = testSignal(3000, 1, 16);
    writeAudio(folder / "mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, mono);
    const RunResult r = runTool(withPlugin({folder / "mono.wav", folder / "out.wav", "power=Off"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const Audio out = readAudio(folder / "out.wav");
    ASSERT_EQ(out.info.channels, 2);
    ASSERT_EQ(out.info.frames, 3000);
    for (size_t i = 0; i < mono.size(); ++i) {
        // A 16-bit sample comes back in the upper half of a 32-bit integer: 1 is read as 65536.
        // The shift goes through an unsigned type because the sample may be negative.
        const int32_t expected = int32_t(uint32_t(int32_t(mono[i])) << 16);
        ASSERT_EQ(out.integers[2 * i], expected) << "frame " << i;
        ASSERT_EQ(out.integers[2 * i + 1], expected) << "frame " << i;
    }

    // Panned hard right, the left output is silent from the start and the right is not.
    const RunResult panned = runTool(withPlugin({folder / "mono.wav", folder / "right.wav", "pan=100", "compin=Off"}));
    ASSERT_EQ(panned.status, 0) << panned.err;
    const Audio right = readAudio(folder / "right.wav");
    ASSERT_EQ(right.info.channels, 2);
    int32_t leftPeak = 0, rightPeak = 0;
    // Two values make a frame, left first. The peak is taken from the first frame on, so a pan
    // that glided from the centre to its setting would leave a left peak above 0.
    for (size_t i = 0; i < right.integers.size(); i += 2) {
        leftPeak = std::max(leftPeak, std::abs(right.integers[i]));
        rightPeak = std::max(rightPeak, std::abs(right.integers[i + 1]));
    }
    EXPECT_EQ(leftPeak, 0);
    // 1 << 29 is a quarter of full scale, about -12 dBFS, so the right channel must carry real
    // signal and not just a trace.
    EXPECT_GT(rightPeak, 1 << 29);
}

TEST(RenderBypass, SummaryReportsPeakAndLoudness) {
    ScratchFolder folder;
    // A 997 Hz sine at -20 dBFS in both channels: -20.0 dBFS peak, about -20 LUFS.
    std::vector<double> sine;
    // Two seconds of both channels interleaved. The amplitude 0.1 is 20 dB under full scale.
    for (int i = 0; i < 2 * rate; ++i)
        for (int c = 0; c < 2; ++c) sine.push_back(0.1 * std::sin(2.0 * M_PI * 997.0 * i / rate));
    writeAudio(folder / "sine.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 2, sine);
    const RunResult r = runTool(withPlugin({folder / "sine.wav", folder / "out.wav", "power=Off"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Output peak: -20.0 dBFS (L -20.0, R -20.0)"), std::string::npos) << r.out;
    const size_t at = r.out.find("Loudness:");
    ASSERT_NE(at, std::string::npos) << r.out;
    // The 9 skips the word "Loudness:", and std::stod passes over the spaces and stops at the
    // unit. The RMS of a sine lies 3 dB under its peak and the second equal channel adds 3 dB, so
    // near 1 kHz the loudness comes out close to the peak figure.
    EXPECT_NEAR(std::stod(r.out.substr(at + 9)), -20.0, 0.3) << r.out;
    const RunResult quiet = runTool(withPlugin({folder / "sine.wav", folder / "quiet.wav", "--quiet"}));
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
}

// --- state ----------------------------------------------------------------------------

TEST(RenderState, SavedStateGivesTheSameRender) {
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 2, testSignal(20000, 2, 0));
    // One run renders and saves. The state has to contain the settings typed on the same command
    // line, since the second run gets nothing but the state.
    const RunResult a = runTool(withPlugin({folder / "in.wav", folder / "a.wav", "--save-state", folder / "strip.state",
                                      "threshold=-30", "ratio=10", "attack=0.1 ms", "hp=150 Hz", "upgain=6",
                                      "pan=40", "output=3"}));
    ASSERT_EQ(a.status, 0) << a.err;
    const RunResult b = runTool(withPlugin({folder / "in.wav", folder / "b.wav", "--state", folder / "strip.state"}));
    ASSERT_EQ(b.status, 0) << b.err;
    // Float files are compared exactly: a parameter restored even slightly off would show in the
    // samples.
    EXPECT_EQ(readAudio(folder / "a.wav").floats, readAudio(folder / "b.wav").floats);

    // The listing confirms single values by their texts, so a difference in the render can be
    // traced to a parameter.
    const RunResult listed = runTool(withPlugin({"--list", "--state", folder / "strip.state"}));
    EXPECT_EQ(listedText(listed.out, "pan"), "R 40") << listed.out;
    EXPECT_EQ(listedText(listed.out, "attack"), "0.1 ms") << listed.out;

    // Without audio, --save-state only writes the state.
    const RunResult saved = runTool(withPlugin({"--save-state", folder / "only.state", "ratio=2"}));
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(listedText(runTool(withPlugin({"--list", "--state", folder / "only.state"})).out, "ratio"), "2");

    // Settings after --state win over it.
    const RunResult over = runTool(withPlugin({"--list", "--state", folder / "strip.state", "pan=0"}));
    EXPECT_EQ(listedText(over.out, "pan"), "C") << over.out;
}

TEST(RenderState, DamagedStateIsRefused) {
    ScratchFolder folder;
    // Plain text with no state structure. The tool has to stop and not go on with default
    // settings, which would give a render the user did not ask for.
    std::ofstream(folder / "junk.state") << "not a state";
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, testSignal(1000, 2, 16));
    const RunResult r = runTool(withPlugin({folder / "in.wav", folder / "out.wav", "--state", folder / "junk.state"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("refused the state"), std::string::npos) << r.err;
    EXPECT_EQ(folder.entries(), (std::vector<std::string> {"in.wav", "junk.state"}));
}

// --- files ----------------------------------------------------------------------------

TEST(RenderFiles, OutputFormatFollowsTheInputOrTheRequest) {
    struct Case {
        int inFormat;
        std::string outName;
        std::vector<std::string> options;
        int outFormat;
    };
    // The ending of OUT chooses the container, and the sample type follows the input where that
    // container can hold it. FLAC has no float samples, so a float input becomes 24-bit. --format
    // and --subtype win over both, which is why "out.snd" comes out as AIFF with floats.
    const Case cases[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_24, "out.wav", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "out.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.snd", {"--format", "aiff", "--subtype", "float"},
         SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
    };
    for (const Case& c : cases) {
        ScratchFolder folder;
        const std::string in = folder / "in";
        // The mask leaves only the sample type of the format; the signal is made with 0 bits,
        // meaning float, or 16. Just the header is compared later, so the 24-bit case can do with
        // a 16-bit signal.
        writeAudio(in, c.inFormat, 48000, 2, testSignal(3000, 2, (c.inFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT ? 0 : 16));
        std::vector<std::string> args = {in, folder / c.outName};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = runTool(withPlugin(args));
        ASSERT_EQ(r.status, 0) << c.outName << ": " << r.err;
        const Audio out = readAudio(folder / c.outName);
        EXPECT_EQ(out.info.format, c.outFormat) << c.outName;
        EXPECT_EQ(out.info.samplerate, 48000);
        EXPECT_EQ(out.info.frames, 3000);
    }
}

TEST(RenderFiles, UnknownFormatOptionsAreUsageErrors) {
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, testSignal(100, 2, 16));
    // --rate is a known option but belongs to --response: with IN and OUT it is a misuse like the
    // others. The message has to name the option at fault.
    for (const auto& option : std::vector<std::vector<std::string>> {
             {"--format", "m4a"}, {"--subtype", "pcm12"}, {"--block", "0"}, {"--frobnicate"}, {"--rate", "48000"}}) {
        std::vector<std::string> args = {folder / "in.wav", folder / "out.wav"};
        args.insert(args.end(), option.begin(), option.end());
        const RunResult r = runTool(withPlugin(args));
        EXPECT_EQ(r.status, 2) << option[0];
        EXPECT_NE(r.err.find(option[0]), std::string::npos) << r.err;
    }
    EXPECT_EQ(folder.entries(), std::vector<std::string> {"in.wav"});
}

TEST(RenderFiles, UnsupportedRateWarnsOnceAndStillRenders) {
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 32000, 2, testSignal(8000, 2, 16));
    // 8000 frames in blocks of 100 make 80 blocks. A warning given per block would be counted 80
    // times, so the count of 1 shows that it comes once for the run.
    const RunResult r = runTool(withPlugin({folder / "in.wav", folder / "out.wav", "--block", "100"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(occurrences(r.err, "warning"), 1u) << r.err;
    EXPECT_NE(r.err.find("32000 Hz"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("equaliser"), std::string::npos) << r.err;
    EXPECT_EQ(readAudio(folder / "out.wav").info.samplerate, 32000);

    // The counterpart: at these rates the word "warning" must not appear, so the message above
    // depends on the rate.
    for (const int supportedRate : {48000, 96000}) {
        writeAudio(folder / "in-eq.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, supportedRate, 2, testSignal(8000, 2, 16));
        const RunResult supported = runTool(withPlugin({folder / "in-eq.wav", folder / "out-eq.wav"}));
        ASSERT_EQ(supported.status, 0) << supported.err;
        EXPECT_EQ(supported.err.find("warning"), std::string::npos) << supportedRate << ": " << supported.err;
    }
}

TEST(RenderFiles, NeverOverwritesTheInput) {
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, testSignal(1000, 2, 16));
    const Audio before = readAudio(folder / "in.wav");
    // A hard link is the same file under another name and a symbolic link leads to it. Comparing
    // names would catch neither, nor the "/./" spelling in the loop: the tool has to recognise the
    // file itself.
    ASSERT_EQ(link((folder / "in.wav").c_str(), (folder / "alias.wav").c_str()), 0);
    ASSERT_EQ(symlink("in.wav", (folder / "link.wav").c_str()), 0);
    for (const std::string& out : {folder / "in.wav", folder.path() + "/./in.wav", folder / "alias.wav", folder / "link.wav"}) {
        const RunResult r = runTool(withPlugin({folder / "in.wav", out}));
        EXPECT_EQ(r.status, 1) << out;
        EXPECT_NE(r.err.find("refusing to overwrite the input"), std::string::npos) << r.err;
    }
    // Nor the state or preset it reads.
    std::ofstream(folder / "p.txt") << "ratio=2\n";
    // The preset has been read by the time the state is written, so writing over it would succeed
    // and destroy it without an error.
    const RunResult state = runTool(withPlugin({"--save-state", folder / "p.txt", "--preset", folder / "p.txt"}));
    EXPECT_EQ(state.status, 1);
    EXPECT_NE(state.err.find("refusing to overwrite the input"), std::string::npos) << state.err;
    // Looks like a clash but is none: the plot goes to in.png and its table to in.csv, and in.wav
    // is not touched.
    const RunResult response = runTool(withPlugin({"--response", folder / "in.png", "--preset", folder / "p.txt"}));
    EXPECT_EQ(response.status, 0) << response.err;
    EXPECT_EQ(readAudio(folder / "in.wav").integers, before.integers);
    EXPECT_EQ(folder.entries(),
              (std::vector<std::string> {"alias.wav", "in.csv", "in.png", "in.wav", "link.wav", "p.txt"}));
    // The response's table is an output too.
    std::ofstream(folder / "plot.csv") << "ratio=2\n";
    // The name given is plot.png, but the table beside it would be plot.csv, the very preset being
    // read. The derived name needs the same check as the typed one.
    const RunResult csv = runTool(withPlugin({"--response", folder / "plot.png", "--preset", folder / "plot.csv"}));
    EXPECT_EQ(csv.status, 1);
    EXPECT_NE(csv.err.find("refusing to overwrite the input"), std::string::npos) << csv.err;
    std::ifstream kept(folder / "plot.csv");
    // The empty braces are the end-of-stream iterator, so the whole file is read and compared: the
    // refused run must not have truncated it.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "ratio=2\n");
}

TEST(RenderFiles, FailuresLeaveNoOutputAndNoTemporaryFile) {
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, testSignal(1000, 2, 16));
    std::ofstream(folder / "plain") << "a file, not a folder";
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // The failures arise at different points: a folder that does not exist, a path through a
    // regular file, an input that is absent or no audio, a plugin that is no library, and a sample
    // type FLAC has no place for.
    const Case cases[] = {
        {{folder / "in.wav", folder / "missing/out.wav"}, "missing"},
        {{folder / "in.wav", folder / "plain/out.wav"}, "plain"},
        {{folder / "nothing.wav", folder / "out.wav"}, "nothing.wav"},
        {{folder / "plain", folder / "out.wav"}, "plain"},
        {{folder / "in.wav", folder / "out.wav", "--plugin", folder / "plain"}, "cannot load the plugin"},
        {{folder / "in.wav", folder / "out.flac", "--subtype", "double"}, "cannot hold"},
    };
    for (const Case& c : cases) {
        const RunResult r = runTool(withPlugin(c.args));  // a later --plugin wins
        EXPECT_NE(r.status, 0) << c.args[1];
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // An exact listing rules out a partial output as well as a temporary file under a name of
        // the tool's own.
        EXPECT_EQ(folder.entries(), (std::vector<std::string> {"in.wav", "plain"})) << c.args[1];
    }
}

// Ctrl-C (SIGINT) ends the tool with status 130, SIGTERM with 143, as shells report a
// program a signal ended; nothing is left behind.
TEST(RenderFiles, AnInterruptedRenderLeavesNothingBehind) {
    for (const int signal : {SIGINT, SIGTERM}) {
        ScratchFolder folder;
        // Long enough that the render is still running when the signal arrives.
        writeAudio(folder / "long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, testSignal(60 * rate, 2, 16));
        // 60 s are 2646000 frames, over 165000 blocks of 16, which stretches the render out.
        const pid_t child = startTool(withPlugin({folder / "long.wav", folder / "out.wav", "--block", "16"}));
        bool started = false;
        // Waits for the temporary file, because a signal sent earlier would find nothing to remove
        // and the test would prove nothing. 20000 rounds of 0.5 ms give the tool at least 10 s to
        // get there.
        for (int i = 0; i < 20000 && !started; ++i) {
            for (const std::string& name : folder.entries()) started |= name.rfind(".kavrel-render-", 0) == 0;
            if (!started) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        // The child is ended and waited for before the assertion, so that it does not run on when
        // the temporary file never appeared.
        kill(child, signal);
        const int status = waitTool(child);
        ASSERT_TRUE(started) << "the render never created its temporary file";
        // SIGINT is 2 and gives 130; SIGTERM is 15 and gives 143.
        EXPECT_EQ(status, 128 + signal);
        EXPECT_EQ(folder.entries(), std::vector<std::string> {"long.wav"});
    }
}

TEST(RenderFiles, ProgressShowsOnATerminalOnly) {
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, testSignal(5 * rate, 2, 16));
    // Declared outside the try block because the checks after it need the result. Only the lack of
    // a pseudo-terminal skips the test; a failing tool still counts as a failure.
    RunResult terminal;
    try {
        terminal = runToolOnTerminal(withPlugin({folder / "in.wav", folder / "a.wav"}));
    } catch (const NoTerminal&) {
        GTEST_SKIP() << "this system gives out no pseudo-terminals";
    }
    ASSERT_EQ(terminal.status, 0) << terminal.err;
    EXPECT_NE(terminal.err.find("100%"), std::string::npos) << terminal.err;
    // The fixture is 5 s long, so the last progress text has to reach the full length and not stop
    // at an earlier block.
    EXPECT_NE(terminal.err.find("5.0 / 5.0 s"), std::string::npos) << terminal.err;
    // The same render with stderr captured and not a terminal: not a single byte of progress may
    // end up in a log.
    const RunResult file = runTool(withPlugin({folder / "in.wav", folder / "b.wav"}));
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(file.err, "");
    // Here stderr is a terminal, so it is --quiet alone that must keep the percentage away.
    const RunResult quiet = runToolOnTerminal(withPlugin({folder / "in.wav", folder / "c.wav", "--quiet"}));
    EXPECT_EQ(quiet.err.find('%'), std::string::npos) << quiet.err;
}

// --- response and demo ------------------------------------------------------------------

TEST(RenderResponse, WritesAPlotAndATableBesideIt) {
    ScratchFolder folder;
    const RunResult r = runTool(withPlugin({"--response", folder / "flat.png"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // The eight bytes each PNG file begins with.
    EXPECT_TRUE(startsWith(folder / "flat.png", "\x89PNG\r\n\x1a\n"));
    const Csv csv = readCsv(folder / "flat.csv");
    // Only the beginning of the header is fixed here; the row check below expects five columns.
    EXPECT_EQ(csv.header.rfind("frequency_hz,magnitude_db,phase_deg", 0), 0u) << csv.header;
    ASSERT_GT(csv.rows.size(), 400u);
    EXPECT_NEAR(csv.rows.front()[0], 20.0, 1e-6);
    EXPECT_LE(csv.rows.back()[0], 20000.0);
    // Strictly rising frequencies are what magnitudeAt relies on, both to find its rows and to
    // divide by the logarithm of their ratio.
    for (size_t i = 1; i < csv.rows.size(); ++i) ASSERT_GT(csv.rows[i][0], csv.rows[i - 1][0]);
    for (const auto& row : csv.rows) {
        ASSERT_EQ(row.size(), 5u);
        // Needed because readCsv accepts "nan" and "inf" as numbers.
        for (const double v : row) ASSERT_TRUE(std::isfinite(v));
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string> {"flat.csv", "flat.png"}));
}

TEST(RenderResponse, HighPassShapesOnlyTheLowEnd) {
    ScratchFolder folder;
    // Runs one response with extra arguments and returns its table, found by swapping the ending
    // of the plot's name. Each call needs its own name, or it would write over an earlier table.
    // The status is checked with EXPECT because ASSERT cannot be used in a lambda that returns a
    // value.
    const auto measure = [&](const std::string& name, std::vector<std::string> settings) {
        std::vector<std::string> args = {"--response", folder / (name + ".png")};
        args.insert(args.end(), settings.begin(), settings.end());
        const RunResult r = runTool(withPlugin(args));
        EXPECT_EQ(r.status, 0) << r.err;
        return readCsv(folder / (name + ".csv"));
    };
    const Csv flat = measure("flat", {}), hp = measure("hp", {"hp=150 Hz"});
    // Both tables are expected to have the same length before they are compared.
    ASSERT_EQ(flat.rows.size(), hp.rows.size());
    // The default strip is not flat itself, so the filter is judged by the difference between two
    // runs, in which the rest of the curve cancels.
    const auto change = [](const Csv& a, const Csv& b, double f) { return magnitudeAt(a, f) - magnitudeAt(b, f); };
    // The step called 150 Hz is 3 dB down at about 153 Hz. An octave lower the loss exceeds 12 dB,
    // and at 40 Hz it exceeds 25 dB, while from 1 kHz up nothing may change.
    EXPECT_NEAR(change(hp, flat, 153.0), -3.0, 0.35);
    EXPECT_LT(change(hp, flat, 75.0), -12.0);
    EXPECT_LT(change(hp, flat, 40.0), -25.0);
    for (const double f : {1000.0, 3000.0, 10000.0}) EXPECT_NEAR(change(hp, flat, f), 0.0, 0.1) << f << " Hz";

    // At 48 kHz the filter sits at the same frequency; at 32 kHz the equaliser is out.
    const Csv flat48 = measure("flat48", {"--rate", "48000"}), hp48 = measure("hp48", {"--rate", "48000", "hp=150 Hz"});
    EXPECT_NEAR(change(hp48, flat48, 153.0), -3.0, 0.35);
    // Here the curves are compared with 0 dB and not with each other: with the equaliser out, the
    // run with the filter set and the one without must both be flat.
    const Csv flat32 = measure("flat32", {"--rate", "32000"}), hp32 = measure("hp32", {"--rate", "32000", "hp=150 Hz"});
    for (const double f : {40.0, 153.0, 1000.0}) {
        EXPECT_NEAR(magnitudeAt(flat32, f), 0.0, 1e-3) << f << " Hz";
        EXPECT_NEAR(magnitudeAt(hp32, f), 0.0, 1e-3) << f << " Hz";
    }
}

TEST(RenderResponse, BypassedStripMeasuresFlat) {
    ScratchFolder folder;
    const RunResult r = runTool(withPlugin({"--response", folder / "off.png", "power=Off", "hp=270 Hz", "output=-6"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // The three columns after the frequency must be zero within tolerance. Zero phase also rules
    // out a delay, which a flat magnitude would not show.
    for (const auto& row : readCsv(folder / "off.csv").rows) {
        ASSERT_NEAR(row[1], 0.0, 1e-4) << row[0] << " Hz";
        ASSERT_NEAR(row[2], 0.0, 1e-3) << row[0] << " Hz";
        ASSERT_NEAR(row[3], 0.0, 1e-4) << row[0] << " Hz";
    }
}

TEST(RenderResponse, NamesWithQuotesAndSpacesAreSafe) {
    ScratchFolder folder;
    // Quotes, a semicolon, $( ) and backquotes would change their meaning if the name were pasted
    // unescaped into a shell command or a quoted string. Both files have to carry the name
    // character for character.
    const std::string awkward = folder / "it's a \"plot\"; $(touch pwned) `x`.png";
    const RunResult r = runTool(withPlugin({"--response", awkward, "--rate", "48000"}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(startsWith(awkward, "\x89PNG"));
    EXPECT_EQ(folder.entries(),
              (std::vector<std::string> {"it's a \"plot\"; $(touch pwned) `x`.csv", "it's a \"plot\"; $(touch pwned) `x`.png"}));
}

TEST(RenderDemo, RendersTenSecondsOfStereo) {
    ScratchFolder folder;
    const RunResult r = runTool(withPlugin({"--demo", folder / "demo.wav"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const Audio demo = readAudio(folder / "demo.wav");
    EXPECT_EQ(demo.info.samplerate, rate);
    EXPECT_EQ(demo.info.channels, 2);
    // Ten seconds at 44100 Hz are 441000 frames.
    EXPECT_EQ(demo.info.frames, 10 * rate);
    EXPECT_NE(r.out.find("Loudness:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Meter L:"), std::string::npos) << r.out;
    // The demo setting compresses audibly but does not clip.
    const size_t reduction = r.out.find("Gain Red.:");
    ASSERT_NE(reduction, std::string::npos) << r.out;
    // The search starts at the gain reduction, so a "(highest" printed earlier for another value
    // is passed over. The 8 below is the length of that word with its bracket.
    const size_t highest = r.out.find("(highest", reduction);
    ASSERT_NE(highest, std::string::npos) << r.out;
    const double most = std::stod(r.out.substr(highest + 8));
    EXPECT_GT(most, 2.0) << r.out;
    EXPECT_LT(most, 15.0) << r.out;
    const size_t peak = r.out.find("Output peak:");
    ASSERT_NE(peak, std::string::npos) << r.out;
    // 12 is the length of "Output peak:". A peak under 0 dBFS and the missing "Clipped" together
    // show that the demo stays within range.
    EXPECT_LT(std::stod(r.out.substr(peak + 12)), 0.0) << r.out;
    EXPECT_EQ(r.out.find("Clipped"), std::string::npos) << r.out;
}

TEST(RenderDefaults, FindsThePluginBuiltBesideIt) {
    // Deliberately without withPlugin: the tool gets no plugin path and has to find one itself.
    const RunResult r = runTool({"--list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(listedLine(r.out, "threshold").empty()) << r.out;
}

// Another maker's plugin (Debian's dpf-plugins-vst): no ids in its state and no text
// entry, so parameters go by name and numbers are found through its display.
TEST(RenderPeers, AnyVstEffectWorksByParameterNames) {
    const std::string peer = "/usr/lib/vst/3BandEQ-vst.so";
    // The plugin comes from a system package, so its absence skips the test and does not fail it.
    if (access(peer.c_str(), R_OK) != 0) GTEST_SKIP() << peer << " is not installed";
#if !defined(__x86_64__)
    // GTEST_SKIP returns from the test, so on other processors the code below is compiled but not
    // run.
    GTEST_SKIP() << peer << " is Debian's x86_64 build";
#endif
    // The names are those the plugin displays, and "mid-high freq" is typed in lower case on
    // purpose.
    const RunResult r = runTool({"--plugin", peer, "--list", "Low=-10", "mid-high freq=5000"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(std::stod(listedText(r.out, "Low")), -10.0, 1e-3) << r.out;
    // A search through the display's rounded texts only comes close to the number asked for, so
    // the result is compared with a tolerance.
    EXPECT_NEAR(std::stod(listedText(r.out, "Mid-High")), 5000.0, 0.1) << r.out;
    const RunResult refused = runTool({"--plugin", peer, "--list", "Low=soft"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("Low: \"soft\""), std::string::npos) << refused.err;

    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, testSignal(4000, 2, 16));
    // --plugin names the other plugin directly, so withPlugin is left out here as well. The render
    // shows that such a plugin can process audio and not just be listed.
    const RunResult rendered = runTool({"--plugin", peer, folder / "in.wav", folder / "out.wav", "Master=-6"});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_EQ(readAudio(folder / "out.wav").info.frames, 4000);
}

// --- outputs that are no regular file ------------------------------------------------

namespace {

// lstat looks at the entry itself, so a link to a FIFO counts as a link and not as a FIFO. The
// mask removes the permission bits before the comparison. A path that does not exist is of no kind
// and gives false.
bool isKind(const std::string& path, mode_t kind) {
    struct stat s {};
    return lstat(path.c_str(), &s) == 0 && (s.st_mode & S_IFMT) == kind;
}

}  // namespace

// Only a regular file (or nothing) is ever replaced by the finished file: a FIFO, a
// socket or a device is written in place, as standard output is, and a link leads the
// file to its target and stays a link.
TEST(RenderFiles, OutputsThatAreNoRegularFileAreWrittenInPlace) {
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, testSignal(3000, 2, 16));
    // Two runs into regular files give the bytes that the streamed runs with the same settings
    // must reproduce.
    ASSERT_EQ(runTool(withPlugin({"-q", folder / "in.wav", folder / "ref.wav", "power=Off"})).status, 0);
    ASSERT_EQ(runTool(withPlugin({"-q", "--save-state", folder / "ref.chunk", "ratio=10"})).status, 0);
    const std::string audio = readBytes(folder / "ref.wav"), chunk = readBytes(folder / "ref.chunk");
    // An empty reference would make a stream on which nothing arrived look correct.
    ASSERT_FALSE(audio.empty());

    struct Case {
        std::string name;
        StreamCatcher::Kind kind;
        std::string linkName;  // empty: the tool is given the FIFO or socket itself
        std::vector<std::string> args;  // OUT is appended
        std::string expected;
    };
    const std::vector<std::string> render = {"-q", folder / "in.wav", "power=Off"};
    const std::vector<std::string> save = {"-q", "ratio=10", "--save-state"};
    const Case cases[] = {
        {"fifo", StreamCatcher::Kind::Fifo, "", render, audio},
        {"socket", StreamCatcher::Kind::Socket, "", render, audio},
        {"target-fifo", StreamCatcher::Kind::Fifo, "link-to-fifo.wav", render, audio},
        {"state-fifo", StreamCatcher::Kind::Fifo, "", save, chunk},
    };
    for (const Case& c : cases) {
        // The catcher must be there before the tool starts: opening a FIFO for writing waits until
        // someone reads it. finish is called once the tool has ended and returns what arrived.
        StreamCatcher catcher(folder / c.name, c.kind);
        const std::string out = c.linkName.empty() ? folder / c.name : folder / c.linkName;
        if (!c.linkName.empty()) {
            // The link's target is a bare name, which is resolved from the folder the link lies
            // in.
            ASSERT_EQ(symlink(c.name.c_str(), out.c_str()), 0);
        }
        std::vector<std::string> args = c.args;
        args.push_back(out);
        const RunResult r = runTool(withPlugin(args));
        const std::string received = catcher.finish();
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        // Compared inside EXPECT_TRUE so that a failure prints a byte count and not the binary
        // data.
        EXPECT_TRUE(received == c.expected) << c.name << ": " << received.size() << " bytes arrived";
        // A tool that renamed its finished file over OUT would leave a regular file here, although
        // the run itself succeeded.
        EXPECT_TRUE(isKind(folder / c.name, c.kind == StreamCatcher::Kind::Fifo ? S_IFIFO : S_IFSOCK)) << c.name;
        if (!c.linkName.empty()) {
            EXPECT_TRUE(isKind(out, S_IFLNK)) << c.linkName;
        }
    }
    // A plot streams too; its table beside it is a regular file.
    {
        StreamCatcher catcher(folder / "plot.png", StreamCatcher::Kind::Fifo);
        const RunResult r = runTool(withPlugin({"-q", "--response", folder / "plot.png"}));
        const std::string received = catcher.finish();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(received.substr(0, 4), "\x89PNG");
        EXPECT_TRUE(isKind(folder / "plot.png", S_IFIFO));
        // The plot's special treatment must not carry over to the table, which is written under a
        // derived name.
        EXPECT_TRUE(isKind(folder / "plot.csv", S_IFREG));
    }
    // Links to a file and to nothing yet: the file appears where the link leads.
    for (const std::string target : {"target.wav", "made.wav"}) {
        // Only the first target exists, with old contents to be replaced. The second link leads to
        // nothing, so the tool has to create the file at the place it points to.
        if (target == "target.wav") std::ofstream(folder / target) << "old";
        const std::string link = folder / ("link-to-" + target);
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        const RunResult r = runTool(withPlugin({"-q", folder / "in.wav", link, "power=Off"}));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(isKind(link, S_IFLNK)) << target;
        EXPECT_TRUE(readBytes(folder / target) == audio) << target;
    }
    // A link into /proc (as /dev/stdout is) leads to the tool's own standard output, here
    // a file the test made: written in place, not renamed over, and the summary goes to
    // stderr, as with "-".
    ASSERT_EQ(symlink("/proc/self/fd/1", (folder / "to-stdout.wav").c_str()), 0);
    const RunResult toStdout = runTool(withPlugin({folder / "in.wav", folder / "to-stdout.wav", "power=Off"}));
    EXPECT_EQ(toStdout.status, 0) << toStdout.err;
    // The bytes equal the reference exactly, which also proves that no summary text was mixed into
    // standard output.
    EXPECT_TRUE(toStdout.out == audio) << toStdout.out.size() << " bytes on standard output";
    EXPECT_NE(toStdout.err.find("Wrote " + folder / "to-stdout.wav"), std::string::npos) << toStdout.err;
    for (const std::string& name : folder.entries()) EXPECT_NE(name.rfind(".kavrel-render-", 0), 0u) << name;
}

// A character device made in the scratch folder, the one /dev/null is: written in
// place, never replaced.
TEST(RenderFiles, DeviceOutputsAreWrittenInPlace) {
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, testSignal(3000, 2, 16));
    // Device 1, 3 is the null device on Linux. Making a node usually needs privileges, so a
    // refusal skips the test.
    if (mknod((folder / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "making a device node is not permitted here: " << std::strerror(errno);
    // Making the node can succeed on a file system that does not let devices be opened. Trying it
    // here keeps that case from looking like a failure of the tool.
    const int node = open((folder / "null").c_str(), O_WRONLY);
    if (node < 0) GTEST_SKIP() << "device nodes do not open on this file system (nodev): " << std::strerror(errno);
    close(node);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>> {
             {"-q", folder / "in.wav", folder / "null"}, {"-q", "--save-state", folder / "null"}}) {
        const RunResult r = runTool(withPlugin(args));
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat s {};
        // lstat and the device number together show that the node is still the one made above,
        // neither replaced by a file nor made anew as another device.
        ASSERT_EQ(lstat((folder / "null").c_str(), &s), 0);
        EXPECT_TRUE(S_ISCHR(s.st_mode)) << args[1];
        EXPECT_EQ(s.st_rdev, makedev(1, 3));
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string> {"in.wav", "null"}));
}

// A write-protected OUT is refused as sox refuses it, unless --overwrite asks for it;
// the tool then replaces it as any other file.
TEST(RenderFiles, ReadOnlyOutputIsRefusedUnlessOverwriting) {
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, testSignal(1000, 2, 16));
    struct Case {
        std::string name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"out.wav", {folder / "in.wav", folder / "out.wav"}},
        {"state.chunk", {"--save-state", folder / "state.chunk"}},
        {"plot.png", {"--response", folder / "plot.png"}},
    };
    for (const Case& c : cases) {
        std::ofstream(folder / c.name) << "keep";
        // Replacing a file by renaming needs write permission on the folder, not on the file, so
        // mode 0444 alone would not stop it. The tool has to look at the permission itself.
        ASSERT_EQ(chmod((folder / c.name).c_str(), 0444), 0);
        const RunResult refused = runTool(withPlugin(c.args));
        EXPECT_EQ(refused.status, 1) << c.name;
        EXPECT_NE(refused.err.find("Permission denied"), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("--overwrite"), std::string::npos) << refused.err;
        // The refused run must leave the contents alone. They also serve as the mark by which the
        // forced run below is seen to have replaced the file.
        EXPECT_EQ(readBytes(folder / c.name), "keep") << c.name;

        std::vector<std::string> forced = c.args;
        // The option is added at the end of otherwise equal arguments, so it alone makes the
        // difference between refusal and success.
        forced.push_back("--overwrite");
        const RunResult replaced = runTool(withPlugin(forced));
        EXPECT_EQ(replaced.status, 0) << c.name << ": " << replaced.err;
        EXPECT_NE(readBytes(folder / c.name), "keep") << c.name;
    }
}

// What can be known before rendering is checked before rendering: the tool does not get
// as far as loading the plugin.
TEST(RenderFiles, OutputProblemsAreFoundBeforeRendering) {
    ScratchFolder folder;
    writeAudio(folder / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 2, testSignal(1000, 2, 16));
    std::filesystem::create_directory(folder / "folder");
    // A link to a folder has to be followed before the tool can tell that OUT is no file.
    ASSERT_EQ(symlink("folder", (folder / "link").c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    // The path leads to nothing, so a tool that loaded the plugin first would report that instead.
    // The last check in the loop excludes that message.
    const std::string noPlugin = folder / "no-such-plugin.so";
    // A name with the wrong ending is a misuse and gives 2; a folder in the place of the file is
    // found on the disk and gives 1. The Opus case names the real plugin and fails on the 44100 Hz
    // of the input.
    const Case cases[] = {
        {{folder / "in.wav", folder / "folder", "--plugin", noPlugin}, 1, "it is a folder"},
        {{folder / "in.wav", folder / "link", "--plugin", noPlugin}, 1, "it is a folder"},
        {{"--save-state", folder / "folder", "--plugin", noPlugin}, 1, "it is a folder"},
        {{"--response", folder / "r.jpg", "--plugin", noPlugin}, 2, "give a name ending in .png, not \"r.jpg\""},
        {{"--response", folder / "r", "--plugin", noPlugin}, 2, "ending in .png"},
        {{folder / "in.wav", folder / "out.opus", "--plugin", pluginPath()}, 1,
         "Opus is written at 8, 12, 16, 24 or 48 kHz, and the audio is at 44100 Hz"},
    };
    for (const Case& c : cases) {
        // withPlugin is left out because each case brings its own --plugin.
        const RunResult r = runTool(c.args);
        EXPECT_EQ(r.status, c.status) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("cannot load the plugin"), std::string::npos) << r.err;
    }
    EXPECT_EQ(folder.entries(), (std::vector<std::string> {"folder", "in.wav", "link"}));
    // The folder given as OUT must stay empty too: a temporary file inside it would not show in
    // the listing above.
    EXPECT_TRUE(std::filesystem::is_empty(folder / "folder"));
}

// --- what the listing explains, measured ----------------------------------------------

namespace {

// The gain reduction (dB) at the end of 1 s of a steady (DC) level, both channels.
double settledGainReduction(const ScratchFolder& folder, double levelDb, const std::string& ratio) {
    const double level = std::pow(10.0, levelDb / 20.0);
    // 2 * rate equal values are one second of two interleaved channels.
    writeAudio(folder / "dc.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 2, std::vector<double>(2 * rate, level));
    // The equaliser is off because the steady level must reach the compressor unchanged and its
    // curve is not flat at the low end. An attack of 3 ms is short against the second of signal,
    // so the gain has settled by the end.
    const RunResult r = runTool(withPlugin({"-q", folder / "dc.wav", folder / "dc-out.wav", "eqin=Off",
                                            "threshold=-20", "ratio=" + ratio, "attack=3ms", "release=0.6"}));
    // NaN fails the comparisons at the callers, so a failed run cannot be taken for 0 dB of
    // reduction.
    if (r.status != 0) return NAN;
    const Audio out = readAudio(folder / "dc-out.wav");
    // The last sample against the level put in: at -10 dBFS the level is 0.316, and an output of
    // 0.132 means a reduction of 7.6 dB.
    return -20.0 * std::log10(double(out.floats.back()) / level);
}

// Plays one second of a 1 kHz sine with the given peak and returns the left meter's part of the
// summary, from its name up to the bracket that follows. Without a meter line it returns a text
// that cannot equal an expected reading, so the comparison fails with a readable message.
std::string meterAfter(const ScratchFolder& folder, double peakDb) {
    std::vector<double> sine;
    for (int i = 0; i < rate; ++i)
        for (int c = 0; c < 2; ++c) sine.push_back(std::pow(10.0, peakDb / 20.0) * std::sin(2.0 * M_PI * 1000.0 * i / rate));
    writeAudio(folder / "sine.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 2, sine);
    const RunResult r = runTool(withPlugin({folder / "sine.wav", folder / "sine-out.wav", "eqin=Off"}));
    const size_t at = r.out.find("Meter L:");
    return at == std::string::npos ? "(no meter line)" : r.out.substr(at, r.out.find(" (", at) - at);
}

}  // namespace

// The listing says where each ratio starts to act; the strip does as it says.
TEST(RenderListing, SaysWhereEachRatioStartsToAct) {
    const RunResult listing = runTool(withPlugin({"--list"}));
    ASSERT_EQ(listing.status, 0) << listing.err;
    EXPECT_NE(listing.out.find("Threshold is a level of the linked peak detector"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("(threshold -20: -28, -19 and -15 dBFS)"), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("ratio 2 reduces 7.6 dB, ratio 10 4.4 dB"), std::string::npos) << listing.out;
    ScratchFolder folder;
    struct Case {
        std::string ratio;
        double onset;  // dBFS, as listed
    };
    // Each onset is enclosed from both sides: 1 dB below it there is practically no reduction, 1.5
    // dB above it a measurable one. For ratio 4 the levels are -20 and -17.5 dBFS. The threshold
    // is -20 in each run, so the onsets differ through the ratio alone.
    for (const Case& c : {Case {"2", -28.0}, Case {"4", -19.0}, Case {"10", -15.0}}) {
        EXPECT_LT(settledGainReduction(folder, c.onset - 1.0, c.ratio), 0.05) << c.ratio;
        EXPECT_GT(settledGainReduction(folder, c.onset + 1.5, c.ratio), 0.2) << c.ratio;
    }
    // At the same -10 dBFS, ratio 2 reduces more than ratio 10, because it starts 13 dB lower. The
    // numbers are those quoted in the listing, so a change to the compressor's curve requires a
    // change to that text.
    EXPECT_NEAR(settledGainReduction(folder, -10.0, "2"), 7.6, 0.1);
    EXPECT_NEAR(settledGainReduction(folder, -10.0, "10"), 4.4, 0.1);
}

// The listing says what the meters read and that the default strip is not flat.
TEST(RenderListing, SaysWhatTheMetersReadAndThatTheDefaultIsNotFlat) {
    const RunResult listing = runTool(withPlugin({"--list"}));
    ASSERT_EQ(listing.status, 0) << listing.err;
    EXPECT_NE(listing.out.find("their 0 dB is -18 dBFS RMS (a sine peaking at -15 dBFS)"), std::string::npos);
    EXPECT_NE(listing.out.find("The default strip is not flat: with EQ In on and every band gain at 0 it measures "
                               "-0.25 to\n+0.36 dB from 20 Hz to 20 kHz, with 72 degrees of phase at 20 Hz"),
              std::string::npos) << listing.out;
    ScratchFolder folder;
    // The two levels lie half a dB on either side of the -15 dBFS peak named in the listing; the
    // reading must change from +0 to -2 between them.
    EXPECT_EQ(meterAfter(folder, -14.5), "Meter L:     +0 dB");
    EXPECT_EQ(meterAfter(folder, -15.5), "Meter L:     -2 dB");
    ASSERT_EQ(runTool(withPlugin({"-q", "--response", folder / "default.png"})).status, 0);
    const Csv csv = readCsv(folder / "default.csv");
    // The start values lie far outside the curve, so the first row replaces both. An empty table
    // would leave them standing and fail the checks.
    double lowest = 1e9, highest = -1e9;
    for (const auto& row : csv.rows) lowest = std::min(lowest, row[1]), highest = std::max(highest, row[1]);
    // These limits, and the phase at the first row, repeat the figures in the listing's text. A
    // change to the default curve has to be made in both places.
    EXPECT_NEAR(lowest, -0.25, 0.01);
    EXPECT_NEAR(highest, 0.36, 0.01);
    EXPECT_NEAR(csv.rows.front()[2], 72.0, 1.0);
    EXPECT_EQ(listedText(listing.out, "logain"), "+0.0  +0.2 dB");
    ASSERT_EQ(runTool(withPlugin({"-q", "--response", folder / "flat.png", "eqin=Off"})).status, 0);
    // With the equaliser out the default strip must measure exactly 0, not merely near it, so the
    // deviation above comes from the equaliser alone.
    for (const auto& row : readCsv(folder / "flat.csv").rows) ASSERT_EQ(row[1], 0.0) << row[0] << " Hz";
}

// Each band whose knob is off its centre is marked with its own readout (the band
// alone) and the measured curve at its frequency, which neighbouring bands move.
TEST(RenderResponse, MarksEachBandWithItsReadoutAndTheCurve) {
    ScratchFolder folder;
    // The same settings go to both runs, since the readout in the listing is compared with the one
    // printed beside the plot.
    const std::vector<std::string> settings = {"hp=82 Hz", "bsgain=4", "logain=-3", "upgain=3", "trgain=2"};
    std::vector<std::string> args = {"--response", folder / "r.png"};
    args.insert(args.end(), settings.begin(), settings.end());
    const RunResult r = runTool(withPlugin(args));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> listArgs = {"--list"};
    listArgs.insert(listArgs.end(), settings.begin(), settings.end());
    const RunResult listing = runTool(withPlugin(listArgs));
    const Csv csv = readCsv(folder / "r.csv");
    struct Case {
        std::string band, id, frequencyText;
        double frequency;
        std::string knob;
    };
    // Only the gains are set above, so the frequencies are those the bands have by default. The
    // text form is used to find the line, the number to look up the curve.
    const Case cases[] = {{"LF", "bsgain", "100 Hz", 100.0, "+4.0"}, {"LM", "logain", "390 Hz", 390.0, "-3.0"},
                          {"HM", "upgain", "3.3 kHz", 3300.0, "+3.0"}, {"HF", "trgain", "10 kHz", 10000.0, "+2.0"}};
    for (const Case& c : cases) {
        const std::string prefix = c.band + " " + c.frequencyText + ", knob " + c.knob + ": the band alone ";
        const size_t at = r.out.find(prefix);
        ASSERT_NE(at, std::string::npos) << r.out;
        double alone = NAN, curve = NAN;
        // sscanf returns how many numbers it filled in; anything but 2 means the wording after the
        // prefix has changed.
        ASSERT_EQ(std::sscanf(r.out.c_str() + at + prefix.size(), "%lf dB (its readout), the whole curve %lf dB", &alone,
                              &curve), 2) << r.out;
        const std::string shown = listedText(listing.out, c.id);
        // The readout has the knob position, two spaces and the gain: in "-3.0  -3.8 dB" the
        // search skips to "-3.8". Both sides come from printed decimals, so they can be compared
        // without a tolerance.
        EXPECT_DOUBLE_EQ(alone, std::stod(shown.substr(shown.find("  ") + 2))) << shown;
        // The table has no row exactly at each band's frequency, so its value is interpolated and
        // a small tolerance is allowed.
        EXPECT_NEAR(curve, magnitudeAt(csv, c.frequency), 0.05) << c.band;
    }
    // The neighbours add: at LM and HM the curve is not the readout.
    EXPECT_GT(std::fabs(magnitudeAt(csv, 390.0) - (-3.8)), 0.5);
}
