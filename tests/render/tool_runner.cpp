/*
 * Launches the renderer as a child process, collects what it prints, and makes and reads back the
 * audio the tests compare. Each launch goes through spawn, which attaches the three standard
 * streams by path, and each child is meant to end in waitTool, which turns its end into one
 * number. runTool captures through files in a scratch folder, while runToolOnTerminal drains a
 * pseudo-terminal. On the audio side, bitsOf decides whether samples travel as left-justified
 * integers or as floats, and testSignal produces values in the scale writeAudio expects.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace rendertest {

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The pointers borrow the strings' own buffers, so storage must outlive the result and stay
// unmodified. The closing null is how posix_spawn finds the end of the list.
std::vector<char*> argvOf(std::vector<std::string>& storage) {
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
}

pid_t spawn(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath,
            const std::string& inPath = "/dev/null") {
    // Under qemu-user an emulated program cannot start another ARM program by itself.
    const std::string emulator = KAVREL_RENDER_EMULATOR;
    std::vector<std::string> storage {KAVREL_RENDER};
    // With an emulator set, it becomes the program started and the tool's path its first argument.
    if (!emulator.empty()) storage.insert(storage.begin(), emulator);
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv = argvOf(storage);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens its streams by path, so the parent has no descriptors of its own to close
    // afterwards.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = -1;
    // posix_spawn returns an error number, zero for success, and does not search PATH.
    const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + storage[0]);
    return child;
}

}  // namespace

ScratchFolder::ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the trailing X's in place, so pattern
    // holds the real name only after the call.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kavrel-render-test-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    // The overload taking an error code reports a failed removal there, since throwing out of a
    // destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchFolder::entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

RunResult runTool(const std::vector<std::string>& args, const std::string& standardInput) {
    // The captured streams live in a folder of their own, so they never show up in a
    // listing of the folder a test renders into.
    ScratchFolder logs;
    RunResult result;
    // Waiting comes before reading so that both files are complete. Since they are files and not
    // pipes, a child with much output cannot block on a full pipe.
    result.status = waitTool(spawn(args, logs / "out", logs / "err", standardInput.empty() ? "/dev/null" : standardInput));
    result.out = slurp(logs / "out");
    result.err = slurp(logs / "err");
    return result;
}

RunResult runToolOnTerminal(const std::vector<std::string>& args) {
    // O_NOCTTY keeps the new terminal from becoming the test process's controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) throw NoTerminal("no pseudo-terminal");
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        close(master);
        throw NoTerminal("no pseudo-terminal");
    }
    const std::string terminal = ptsname(master);
    RunResult result;
    // Only the name of the terminal side is passed on. If the parent held that side open too, the
    // read loop would not see the end when the child exits.
    const pid_t child = spawn(args, "/dev/null", terminal);
    // Read until the child has exited and the terminal has nothing more to give.
    std::string seen;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) {
            seen.append(buffer, size_t(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        break;  // EIO: the last writer closed the terminal
    }
    close(master);
    // Waiting comes after draining, because a child blocked on a full terminal buffer would never
    // exit.
    result.status = waitTool(child);
    result.err = seen;
    return result;
}

// The caller should hand the returned id to waitTool, or the finished child stays a zombie.
pid_t startTool(const std::vector<std::string>& args) { return spawn(args, "/dev/null", "/dev/null"); }

int waitTool(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by SIGKILL, signal 9, gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

std::vector<std::string> withPlugin(std::vector<std::string> args) {
    args.insert(args.begin(), {"--plugin", pluginPath()});
    return args;
}

std::string listedLine(const std::string& listing, const std::string& id) {
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string index, first;
        words >> index >> first;
        // The id must equal the whole second word, so an id that is merely a prefix of another
        // does not match.
        if (first == id) return line;
    }
    return {};
}

std::string listedText(const std::string& listing, const std::string& id) {
    const std::string header = listing.substr(0, listing.find('\n'));
    // Adding 2 steps over the spaces in the search pattern. For the header "id  text  unit", from
    // is 4 and to is 10, so the slice includes the gap before the next column.
    const size_t from = header.find("  text") + 2, to = header.find("  unit") + 2;
    std::string line = listedLine(listing, id);
    if (line.size() <= from) return "(missing " + id + ")";
    std::string text = line.substr(from, to - from);
    // For an all-blank column find_last_not_of gives npos, and adding 1 wraps to 0, which leaves
    // an empty text.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string pluginPath() {
    const char* path = std::getenv("KAVREL_PLUGIN");
    return path ? path : "";
}

// Zero means the samples are not handled as integer PCM. The mask drops the container type, so
// only the sample encoding counts.
static int bitsOf(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32: return 32;
    default: return 0;
    }
}

void writeAudio(const std::string& path, int format, int rate, int channels, const std::vector<double>& samples) {
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) throw std::runtime_error("cannot write fixture " + path + ": " + sf_strerror(nullptr));
    const int bits = bitsOf(format);
    const sf_count_t frames = sf_count_t(samples.size()) / channels;
    sf_count_t written = 0;
    if (bits) {
        std::vector<int32_t> ints;
        // libsndfile's int calls use the full 32-bit range, so a 16-bit sample of 1 becomes 65536.
        // The shift is done unsigned to keep negative samples well defined.
        for (const double s : samples) ints.push_back(int32_t(uint32_t(int32_t(s)) << (32 - bits)));
        written = sf_writef_int(file, ints.data(), frames);
    } else {
        std::vector<float> floats(samples.begin(), samples.end());
        written = sf_writef_float(file, floats.data(), frames);
    }
    sf_close(file);
    if (written != frames) throw std::runtime_error("short write of fixture " + path);
}

Audio readAudio(const std::string& path) {
    Audio audio;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &audio.info);
    if (!file) throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    const size_t samples = size_t(audio.info.frames) * size_t(audio.info.channels);
    if (bitsOf(audio.info.format)) {
        audio.integers.resize(samples);
        sf_readf_int(file, audio.integers.data(), audio.info.frames);
    }
    // The integer pass leaves the position at the end, so the float pass must rewind to read the
    // same frames.
    sf_seek(file, 0, SEEK_SET);
    audio.floats.resize(samples);
    sf_readf_float(file, audio.floats.data(), audio.info.frames);
    sf_close(file);
    return audio;
}

std::vector<double> testSignal(int64_t frames, int channels, int bits, uint32_t seed) {
    const double full = bits ? std::ldexp(1.0, bits - 1) : 1.0;
    std::vector<double> out;
    uint32_t state = seed * 2654435761u + 1u;
    for (int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            // The state runs on across channels, so they get different noise, and unsigned
            // wraparound makes it repeatable for a given seed.
            state = state * 1664525u + 1013904223u;
            const double noise = double(state >> 8) / double(1u << 24) - 0.5;
            double x = 0.5 * std::sin(0.031 * double(i) * (c + 1)) + 0.2 * noise;
            if (i == 10) x = 1.0;   // the extremes of the range
            if (i == 11) x = -1.0;
            double v = x * full;
            // At 16 bits full is 32768, so the positive extreme is clamped to 32767 while -32768
            // fits.
            if (bits) v = std::min(full - 1.0, std::max(-full, std::round(v)));
            // Rounding through float makes the value exactly what a float file can store.
            out.push_back(bits ? v : double(float(v)));
        }
    }
    return out;
}

}  // namespace rendertest
