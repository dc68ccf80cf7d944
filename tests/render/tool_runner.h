#pragma once
// Helpers for driving kavrel-render as a child process: a scratch folder, fixtures
// written with libsndfile, and the tool's exit status and output.

#include <sndfile.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace rendertest {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Names of the entries, sorted; hidden ones included.
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs the tool with the arguments (no shell); stdout and stderr are captured. Standard
// input is the file standardInput, else /dev/null.
RunResult runTool(const std::vector<std::string>& args, const std::string& standardInput = {});
// Runs the tool with input written into its standard input through a pipe, which
// cannot seek, as from "cat file | kavrel-render - ...".
RunResult runToolPiped(const std::vector<std::string>& args, const std::string& input);

// A FIFO or a listening Unix socket at path, made here, and everything a writer sends
// into it, collected on a thread of its own.
class StreamCatcher {
public:
    enum class Kind { Fifo, Socket };
    StreamCatcher(const std::string& path, Kind kind);
    ~StreamCatcher();
    StreamCatcher(const StreamCatcher&) = delete;
    StreamCatcher& operator=(const StreamCatcher&) = delete;
    // Collects what is left once the writer is done (call it after the tool has ended)
    // and returns all that arrived.
    std::string finish();

private:
    void collect();
    std::string path_;
    Kind kind_;
    int listener_ = -1;
    int reading_ = -1;
    std::atomic<bool> stop_ {false};
    std::string received_;
    std::thread reader_;
};

// A file's bytes, empty when it cannot be read.
std::string readBytes(const std::string& path);

// Runs the tool with its stderr on a pseudo-terminal, as in an interactive shell;
// returns what appeared on the terminal in err. Throws NoTerminal where the system
// has no pseudo-terminals to give.
struct NoTerminal : std::runtime_error {
    using std::runtime_error::runtime_error;
};
RunResult runToolOnTerminal(const std::vector<std::string>& args);
// Starts the tool and returns its process id; stdout and stderr go to /dev/null.
pid_t startTool(const std::vector<std::string>& args);
int waitTool(pid_t child);

// The plugin under test: $KAVREL_PLUGIN as CTest sets it.
std::string pluginPath();
// args after "--plugin <the plugin under test>".
std::vector<std::string> withPlugin(std::vector<std::string> args);

// The --list line of a parameter id, or empty.
std::string listedLine(const std::string& listing, const std::string& id);
// The text column of a parameter in a --list listing, found under the header's "text".
std::string listedText(const std::string& listing, const std::string& id);

struct Audio {
    SF_INFO info {};
    std::vector<int32_t> integers;  // left-justified, for integer PCM
    std::vector<float> floats;      // as libsndfile reads them
};

// Writes samples given as whole numbers of the file's bit depth (for PCM subtypes) or
// as floats (for float subtypes); interleaved.
void writeAudio(const std::string& path, int format, int rate, int channels, const std::vector<double>& samples);
Audio readAudio(const std::string& path);

// Deterministic test material: a sine, noise and full-scale extremes, as whole numbers
// of the given bit depth (or within +-1 when bits is 0).
std::vector<double> testSignal(int64_t frames, int channels, int bits, uint32_t seed = 1);

}  // namespace rendertest
