#pragma once
// One loaded plugin, configured the way the user asked: rate and block size, a saved
// state, a preset file and id=value settings, applied in that order before the plugin
// is switched on, so the first block already runs with them.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/vsthost/vst_host.h"
#include "tools/render/parameters.h"

namespace render {

struct Assignment {
    std::string key;
    std::string text;
    std::string origin;  // where it came from, for messages: "command line", "file:line"
};

// Assignments of a preset file: "id=value" lines; blank lines and lines starting
// with # are skipped, a blank and # end a line early; the value may be quoted.
std::vector<Assignment> readPreset(const std::string& path);

// "key=value" split at the first '=', blanks around both trimmed and one pair of quotes
// around the value removed. False when the text has no key.
bool splitAssignment(const std::string& text, Assignment* out);

class Session {
public:
    // Loads the plugin library; throws a Failure when it cannot.
    explicit Session(const std::string& pluginPath);

    vsthost::Instance& plugin() { return *plugin_; }
    ParameterCatalogue& parameters() { return *parameters_; }
    int32_t inputs() const;
    int32_t outputs() const;
    int32_t blockSize() const { return blockSize_; }

    // Sample rate and block size; warns once on stderr when the rate is one at which
    // the strip's equaliser is left out.
    void configure(double sampleRate, int32_t blockSize);
    // A saved state chunk, or a .fxp program file around one; throws when the plugin
    // refuses it.
    void loadState(const std::string& path);
    // A file of id=value lines, or else one of Kavrel's factory presets by name.
    void applyPreset(const std::string& fileOrName);
    void saveState(const std::string& path);
    // Applies each assignment; throws on the first that is refused. Warnings go to stderr.
    void apply(const std::vector<Assignment>& assignments);
    void start();  // effMainsChanged on: the plugin resets with the values set so far

private:
    std::unique_ptr<vsthost::Instance> plugin_;
    std::unique_ptr<ParameterCatalogue> parameters_;
    int32_t blockSize_ = 256;
};

// The meters as the plugin shows them: the last reading and the highest one of a run,
// each as the plugin's own display text. Meters the plugin lacks are skipped.
class MeterWatch {
public:
    MeterWatch(Session& session);
    void update();  // after each block
    std::string report() const;

private:
    struct Meter {
        std::string name;
        int32_t index;
        float highest = -1.0f;
        std::string highestText;
    };
    Session& session_;
    std::vector<Meter> meters_;
};

}  // namespace render
