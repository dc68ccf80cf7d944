/*
 * Loads the plugin, puts it into the wanted state and reads its meters. State arrives either as
 * text assignments, which go one by one through the parameter catalogue, or as a binary chunk
 * handed to the plugin whole. The constructor opens the effect, configure sets rate and block
 * size, and start resumes it for processing. MeterWatch keeps a reference to the session, so the
 * session must outlive it, and its update has to be called repeatedly for the highest values to
 * mean anything.
 */
#include "tools/render/session.h"

#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "host/vst2/fxp_format.h"
#include "tools/render/factory_presets.h"
#include "tools/render/failure.h"
#include "tools/render/safe_file.h"

namespace render {

namespace {

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The rates the plugin has equaliser tables for; it takes a host rate within 0.5 Hz of one.
constexpr double kEqualiserRates[] = {44100.0, 48000.0, 88200.0, 96000.0};

// The limit is inclusive: 44100.5 passes and 44101 does not.
bool isEqualiserRate(double rate) {
    for (const double supported : kEqualiserRates)
        if (std::fabs(rate - supported) <= 0.5) return true;
    return false;
}

}  // namespace

// The first equals sign divides the text, so a value may hold more of them: name = "a=b" gives the
// key name and the value a=b. An empty value is accepted, an empty key is not. On false, out is
// untouched; origin is left to the caller.
bool splitAssignment(const std::string& text, Assignment* out) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos) return false;
    std::string key = trimmed(text.substr(0, equals));
    std::string value = trimmed(text.substr(equals + 1));
    if (key.empty()) return false;
    // The size test keeps a lone quote from counting as both ends of a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    out->key = std::move(key);
    out->text = std::move(value);
    return true;
}

std::vector<Assignment> readPreset(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw Failure("cannot open the preset " + path);
    std::vector<Assignment> assignments;
    std::string line;
    // The count goes up for skipped lines too, so that messages give the line number an editor
    // shows.
    for (int number = 1; std::getline(in, line); ++number) {
        std::string content = trimmed(line);
        if (content.empty() || content.front() == '#') continue;
        // A comment may also follow a setting, after a blank: "ratio=4  # firm".
        const size_t quote = content.find_first_of("\"'");
        const size_t comment = content.find_first_of("#");
        // Content never starts with '#' here, so comment - 1 is a valid index. A quote before the
        // '#' leaves the line whole: title="take #2" keeps its value. Without a blank before it,
        // as in a=b#c, the '#' belongs to the value.
        if (comment != std::string::npos && (quote == std::string::npos || comment < quote) &&
            std::isspace(static_cast<unsigned char>(content[comment - 1])))
            content = trimmed(content.substr(0, comment));
        Assignment a;
        if (!splitAssignment(content, &a))
            throw Failure(path + ":" + std::to_string(number) + ": expected id=value, found \"" + content + "\"");
        a.origin = path + ":" + std::to_string(number);
        assignments.push_back(std::move(a));
    }
    if (in.bad()) throw Failure("cannot read the preset " + path);
    return assignments;
}

Session::Session(const std::string& pluginPath) {
    std::string error;
    plugin_ = vsthost::Instance::load(pluginPath, &error);
    if (!plugin_) throw Failure("cannot load the plugin " + pluginPath + ": " + error);
    // Hosts open an effect before anything else; many plugins answer nothing until then.
    plugin_->dispatch(effOpen);
    parameters_ = std::make_unique<ParameterCatalogue>(*plugin_);
}

int32_t Session::inputs() const { return plugin_->effect()->numInputs; }
int32_t Session::outputs() const { return plugin_->effect()->numOutputs; }

// An unsupported rate only warns; rendering goes on.
void Session::configure(double sampleRate, int32_t blockSize) {
    blockSize_ = blockSize;
    plugin_->setSampleRate(static_cast<float>(sampleRate));
    plugin_->setBlockSize(blockSize);
    if (!isEqualiserRate(sampleRate))
        std::fprintf(stderr,
                     "warning: the sample rate is %g Hz; Kavrel's equaliser and filters work at 44100, "
                     "48000, 88200 and 96000 Hz only and are out of the signal path (the rest of the "
                     "strip works)\n",
                     sampleRate);
}

// The content, not the extension, decides the format: a program file is unwrapped to the chunk
// inside, and other bytes are taken as the chunk itself, which is what saveState writes.
void Session::loadState(const std::string& path) {
    std::vector<uint8_t> chunk = readFileWhole(path);
    if (fxp::looksLikeProgramFile(chunk.data(), chunk.size())) {
        fxp::Program program;
        if (!fxp::readProgramFile(chunk.data(), chunk.size(), program))
            throw Failure(path + " is a damaged .fxp program file (or one of parameter values, not a chunk)");
        // A chunk's layout is private to its plugin, so one carrying another id is refused before
        // the plugin sees it. A bare chunk has no id to compare.
        if (program.uniqueId != plugin_->effect()->uniqueID)
            throw Failure(path + " is a program file of another plugin");
        chunk = std::move(program.chunk);
    }
    if (chunk.empty() || !plugin_->setChunk(chunk)) throw Failure("the plugin refused the state in " + path);
}

void Session::applyPreset(const std::string& fileOrName) {
    struct stat s {};
    // An existing path wins over a factory preset of the same name.
    if (stat(fileOrName.c_str(), &s) == 0) {
        apply(readPreset(fileOrName));
        return;
    }
    const std::optional<std::vector<uint8_t>> chunk = factoryPresetChunk(fileOrName);
    if (!chunk) throw Failure("no preset file and no factory preset " + fileOrName + " (factory presets: " +
                              factoryPresetNames() + ")");
    if (!plugin_->setChunk(*chunk)) throw Failure("the plugin refused the factory preset " + fileOrName);
}

void Session::saveState(const std::string& path) {
    const std::vector<uint8_t> chunk = plugin_->getChunk();
    // Checked before writing, so that an existing state file is not replaced by an empty one.
    if (chunk.empty()) throw Failure("the plugin gave no state to save");
    writeFileWhole(path, chunk);
}

// Assignments run in order, so a later one for the same parameter is applied after the earlier.
// The first Failure stops the rest, but those already made stay in the plugin. The origin, such as
// strip.txt:3, is put before the message when there is one.
void Session::apply(const std::vector<Assignment>& assignments) {
    for (const Assignment& a : assignments) {
        try {
            const std::string warning = parameters_->assign(a.key, a.text);
            if (!warning.empty()) std::fprintf(stderr, "warning: %s\n", warning.c_str());
        } catch (const Failure& failure) {
            throw Failure(a.origin.empty() ? failure.what() : a.origin + ": " + failure.what());
        }
    }
}

// VST2 effects expect rate and block size while suspended, so configure comes before this.
void Session::start() { plugin_->resume(); }

MeterWatch::MeterWatch(Session& session) : session_(session) {
    for (const char* name : meterNames) {
        const int32_t index = session.parameters().indexOfName(name);
        // A meter the plugin lacks is left out. VST2 values run from 0 to 1, so starting at -1
        // makes the first update record even a meter at 0.
        if (index >= 0) meters_.push_back({name, index, -1.0f, {}});
    }
}

// The display text describes only the current value, so it is fetched at the moment of a new high.
// Readings of 0.2, 0.5 and 0.3 leave the text taken at 0.5.
void MeterWatch::update() {
    for (Meter& m : meters_) {
        const float value = session_.plugin().getParameter(m.index);
        if (value <= m.highest) continue;
        m.highest = value;
        m.highestText = session_.plugin().paramDisplay(m.index);
    }
}

// Shows each meter's present reading beside its highest. Without an earlier update the highest
// text is empty.
std::string MeterWatch::report() const {
    std::string out;
    char line[256];
    for (const Meter& m : meters_) {
        const std::string unit = session_.plugin().paramLabel(m.index);
        const std::string suffix = unit.empty() ? std::string() : " " + unit;
        std::snprintf(line, sizeof line, "%-12s %s%s (highest %s%s)\n", (m.name + ":").c_str(),
                      session_.plugin().paramDisplay(m.index).c_str(), suffix.c_str(),
                      m.highestText.c_str(), suffix.c_str());
        out += line;
    }
    return out;
}

}  // namespace render
