#pragma once
// The loaded plugin's parameters as a user addresses them: by id or name, with the
// plugin's own texts. Everything is learned through the VST 2.4 interface.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/vsthost/vst_host.h"

namespace render {

struct ParameterInfo {
    int32_t index = 0;
    std::string id;    // empty when the plugin's state chunk does not carry ids
    std::string name;
    std::string unit;
    bool isSwitch = false;
    bool stepped = false;  // integer or choice: a list of steps, each with its own text
    // For switches and stepped parameters: the text of every step and the normalized
    // value that selects it.
    std::vector<std::string> stepTexts;
    std::vector<float> stepValues;
    // For the others: the texts at normalized 0 and 1.
    std::string lowestText;
    std::string highestText;
};

class ParameterCatalogue {
public:
    // Reads names, units, kinds and ids, and collects the step texts by stepping each
    // switch and choice (every value is put back afterwards). Call before resume.
    explicit ParameterCatalogue(vsthost::Instance& plugin);

    const std::vector<ParameterInfo>& all() const { return parameters_; }

    // By exact id, then exact name, then a unique case-insensitive id or name.
    std::optional<int32_t> find(const std::string& key) const;

    // Sets parameter key from text; throws a Failure naming the parameter and what it
    // accepts when the key is unknown or the plugin refuses the text. Returns a warning
    // (empty when none), e.g. when a number lay outside the range and was limited.
    std::string assign(const std::string& key, const std::string& text);

    // Index of the parameter called name (exact), or -1.
    int32_t indexOfName(const std::string& name) const;

    // "index  id  name  text  unit" for every parameter, one per line.
    std::string listing();

    // What a parameter accepts, for error messages.
    std::string acceptedTexts(const ParameterInfo& info) const;

private:
    vsthost::Instance& plugin_;
    std::vector<ParameterInfo> parameters_;
};

// The ids stored in a state chunk of this project's format, in parameter index order;
// empty when the chunk is of another kind or damaged.
std::vector<std::string> chunkParameterIds(const std::vector<uint8_t>& chunk);

}  // namespace render
