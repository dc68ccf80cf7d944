/*
 * Runs the tool as a child process and hands its exit status and output back to a test, and makes
 * and reads the audio fixtures such tests use. Each start goes through spawn, which redirects the
 * standard streams; waitTool then turns the wait status into one number, and the captured files
 * are read after that, when the child can write no more. StreamCatcher works beside this on its
 * own thread and is finished after the tool has ended. The audio helpers share bitsOf, which
 * decides between whole-number and float samples.
 */
#include "tool_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves this declaration to the program; spawn passes it on so that the child inherits the
// test's environment.
extern char** environ;

namespace rendertest {

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The pointers lead into the strings of storage, so storage must outlive the result and stay
// unchanged while it is in use. The null at the end is how exec finds the end of the list.
std::vector<char*> argvOf(std::vector<std::string>& storage) {
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    return argv;
}

// Standard input is the file inPath, or the descriptor inFd when it is not negative.
pid_t spawn(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath,
            const std::string& inPath = "/dev/null", int inFd = -1, int closeFd = -1) {
    // Under qemu-user an emulated program cannot start another ARM program by itself.
    const std::string emulator = KAVREL_RENDER_EMULATOR;
    std::vector<std::string> storage {KAVREL_RENDER};
    // With an emulator set, the list is emulator, tool, arguments, so argv[0] is the emulator and
    // the tool is its first argument.
    if (!emulator.empty()) storage.insert(storage.begin(), emulator);
    storage.insert(storage.end(), args.begin(), args.end());
    // Taken after the last insertion, which may move the strings and leave earlier pointers
    // dangling.
    std::vector<char*> argv = argvOf(storage);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inFd >= 0) posix_spawn_file_actions_adddup2(&actions, inFd, STDIN_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inPath.c_str(), O_RDONLY, 0);
    // For a pipe this is the write end. A child that kept it open would itself count as a writer
    // and never see the end of its input.
    if (closeFd >= 0) posix_spawn_file_actions_addclose(&actions, closeFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = -1;
    const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    // Released before the check, so a failed start frees the actions too.
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + storage[0]);
    return child;
}

}  // namespace

ScratchFolder::ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kavrel-render-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so pattern holds the real path
    // afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    // Passing an error code keeps a failed removal from throwing out of the destructor, which
    // would end the program.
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
    // The logs folder is deleted on return, so both streams are copied into the result first.
    result.status = waitTool(spawn(args, logs / "out", logs / "err", standardInput.empty() ? "/dev/null" : standardInput));
    result.out = slurp(logs / "out");
    result.err = slurp(logs / "err");
    return result;
}

RunResult runToolPiped(const std::vector<std::string>& args, const std::string& input) {
    ScratchFolder logs;
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("cannot make a pipe");
    const pid_t child = spawn(args, logs / "out", logs / "err", {}, ends[0], ends[1]);
    // With the parent's copy closed, a write fails once the tool's read end is gone, instead of
    // blocking forever on a full pipe.
    close(ends[0]);
    // The tool may stop reading early (a refused format): a closed pipe is no failure
    // here. The tools started later get the default again.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    // Done after spawn, because an ignored signal stays ignored across exec and the child would
    // inherit it.
    sigaction(SIGPIPE, &ignore, &previous);
    std::thread writer([&] {
        for (size_t done = 0; done < input.size();) {
            // A write may take part of the data: if 65536 of 100000 bytes go through, the next
            // turn offers the remaining 34464.
            const ssize_t written = write(ends[1], input.data() + done, input.size() - done);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;
            done += size_t(written);
        }
        // Closing the last write end is what tells the tool that its input is over.
        close(ends[1]);
    });
    RunResult result;
    result.status = waitTool(child);
    // The writer must be done before SIGPIPE gets its old handling back, or a late write could
    // kill the test process.
    writer.join();
    sigaction(SIGPIPE, &previous, nullptr);
    result.out = slurp(logs / "out");
    result.err = slurp(logs / "err");
    return result;
}

StreamCatcher::StreamCatcher(const std::string& path, Kind kind) : path_(path), kind_(kind) {
    if (kind == Kind::Fifo) {
        // Opened for reading at once, without waiting for a writer, so that the test
        // never hangs on a writer that does not come (or that replaced the FIFO).
        if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("cannot make the FIFO " + path);
        reading_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } else {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 1) != 0)
            throw std::runtime_error("cannot listen on " + path);
    }
    // Started last, when the descriptors are ready. From here until finish joins it, reading_ and
    // received_ belong to this thread.
    reader_ = std::thread([this] { collect(); });
}

// Reads whatever arrives until told to stop, then what is left.
void StreamCatcher::collect() {
    char buffer[65536];
    for (;;) {
        // Sampled before the read, so the loop ends on an empty read that began after the stop
        // request. Checked afterwards, bytes arriving in between could be lost.
        const bool stopping = stop_;
        // Gives -1 until a client connects. Once one has, reading_ stays set, so a second
        // connection is not accepted.
        if (reading_ < 0 && listener_ >= 0) reading_ = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (reading_ < 0) {
            if (stopping) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        const ssize_t got = read(reading_, buffer, sizeof buffer);
        if (got > 0) {
            received_.append(buffer, size_t(got));
            continue;
        }
        if (stopping) return;
        // Nothing yet (EAGAIN), or no writer at the moment (0).
        pollfd wait {reading_, POLLIN, 0};
        // The wait is limited to 2 ms so that stop_ is looked at again soon.
        poll(&wait, 1, 2);
        // After a writer has closed, poll returns at once, and without this sleep the loop would
        // spin.
        if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string StreamCatcher::finish() {
    // A second call, such as the destructor's after a test's own, finds the thread already joined
    // and returns the same bytes.
    if (!reader_.joinable()) return received_;
    stop_ = true;
    // Joined before the descriptors are closed and received_ is read, since the thread uses all of
    // them.
    reader_.join();
    if (reading_ >= 0) close(reading_);
    if (listener_ >= 0) close(listener_);
    reading_ = listener_ = -1;
    return received_;
}

StreamCatcher::~StreamCatcher() { finish(); }

std::string readBytes(const std::string& path) { return slurp(path); }

RunResult runToolOnTerminal(const std::vector<std::string>& args) {
    // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) throw NoTerminal("no pseudo-terminal");
    if (grantpt(master) != 0 || unlockpt(master) != 0) {
        close(master);
        throw NoTerminal("no pseudo-terminal");
    }
    const std::string terminal = ptsname(master);
    RunResult result;
    const pid_t child = spawn(args, "/dev/null", terminal);
    // Read until the child has exited and the terminal has nothing more to give.
    std::string seen;
    char buffer[4096];
    // Drained before waitTool: a terminal buffers little, so a child with much to say would block
    // while the parent waited for its exit.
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
    result.status = waitTool(child);
    result.err = seen;
    return result;
}

// The caller owes the returned id one waitTool call, which reaps the child.
pid_t startTool(const std::vector<std::string>& args) { return spawn(args, "/dev/null", "/dev/null"); }

int waitTool(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Signal 9, for example, gives 137, as a shell reports it.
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
        // The second word must match in full: "mix" finds "4 mix" but not "5 mixer". The line
        // comes back with its spacing, which listedText needs to cut by column.
        words >> index >> first;
        if (first == id) return line;
    }
    return {};
}

std::string listedText(const std::string& listing, const std::string& id) {
    const std::string header = listing.substr(0, listing.find('\n'));
    // The + 2 steps over the two spaces: in "id  text  unit" the text column runs from 4 to 10,
    // padding included.
    const size_t from = header.find("  text") + 2, to = header.find("  unit") + 2;
    std::string line = listedLine(listing, id);
    if (line.size() <= from) return "(missing " + id + ")";
    std::string text = line.substr(from, to - from);
    // For an all-blank column the search gives npos, and npos + 1 is 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::string pluginPath() {
    const char* path = std::getenv("KAVREL_PLUGIN");
    return path ? path : "";
}

// Looks at the subtype alone, whatever the container. A result of 0 sends writeAudio and readAudio
// down the float path.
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
        // Moves the value to the top of 32 bits, where libsndfile expects it: at 16 bits, 1
        // becomes 65536. The shift is done unsigned so that negative values are well defined.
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
    // The integer read moved the position to the end; the same frames are now read again as
    // floats.
    sf_seek(file, 0, SEEK_SET);
    audio.floats.resize(samples);
    sf_readf_float(file, audio.floats.data(), audio.info.frames);
    sf_close(file);
    return audio;
}

std::vector<double> testSignal(int64_t frames, int channels, int bits, uint32_t seed) {
    const double full = bits ? std::ldexp(1.0, bits - 1) : 1.0;
    std::vector<double> out;
    // Unsigned arithmetic wraps, so a seed gives the same sequence on every platform.
    uint32_t state = seed * 2654435761u + 1u;
    for (int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            state = state * 1664525u + 1013904223u;
            const double noise = double(state >> 8) / double(1u << 24) - 0.5;
            // Noise lies in [-0.5, 0.5), so x stays within 0.6 and leaves full scale to frames 10
            // and 11. Each channel has its own multiple of the sine's frequency.
            double x = 0.5 * std::sin(0.031 * double(i) * (c + 1)) + 0.2 * noise;
            if (i == 10) x = 1.0;   // the extremes of the range
            if (i == 11) x = -1.0;
            double v = x * full;
            // The positive side has one step less: at 16 bits, 1.0 scales to 32768 and is held to
            // 32767, while -1.0 gives -32768.
            if (bits) v = std::min(full - 1.0, std::max(-full, std::round(v)));
            // Rounded to float first, so the value equals what a float file can hold and can be
            // compared exactly.
            out.push_back(bits ? v : double(float(v)));
        }
    }
    return out;
}

}  // namespace rendertest
