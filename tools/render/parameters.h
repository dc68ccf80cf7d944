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
    bool meter = false;            // an output of the plugin: shown, never set
    bool knobAndDecibels = false;  // shows a knob position, then a gain in dB (band gains)
};

// One band of an equaliser as set: "LM" at "390 Hz", knob -3.0, which alone gives -3.8 dB.
struct BandReading {
    std::string band;
    std::string frequencyText;
    double frequency = 0.0;  // Hz
    double knob = 0.0;
    double readout = 0.0;    // dB: the band alone at its frequency, as its gain shows it
};

// Kavrel's meters, by their names: parameters that show what the audio does.
inline constexpr const char* meterNames[] = {"Meter L", "Meter R", "Gain Red."};
bool isMeterName(const std::string& name);

class ParameterCatalogue {
public:
    // Reads names, units, kinds and ids, and collects the step texts by stepping each
    // switch and choice (every value is put back afterwards). Call before resume.
    explicit ParameterCatalogue(vsthost::Instance& plugin);

    const std::vector<ParameterInfo>& all() const { return parameters_; }

    // By exact id, then exact name, then a unique case-insensitive id or name.
    std::optional<int32_t> find(const std::string& key) const;

    // Sets parameter key from text in any of the forms of value_text.h; throws a Failure
    // naming the parameter and what it accepts when the key is unknown, names a meter, or
    // no value reads as the text. Returns a warning (empty when none), e.g. when a number
    // lay outside the range and was limited.
    std::string assign(const std::string& key, const std::string& text);

    // Index of the parameter called name (exact), or -1.
    int32_t indexOfName(const std::string& name) const;

    // A parameter as it was set, for a plot title: "HP Filter 150 Hz", "LM Gain knob -3.0"
    // (a band gain by its knob position).
    std::string describe(int32_t index);

    // The equaliser bands whose gain knob is off its centre: a band gain "X Gain" that
    // shows a knob position and a gain in dB, with its frequency choice "X Freq".
    std::vector<BandReading> bandReadings();

    // "index  id  name  text  unit" for every parameter, one per line.
    std::string listing();

    // Whether the plugin has a parameter of each name.
    bool hasAllNames(const std::vector<std::string>& names) const;

    // What a parameter accepts, for error messages.
    std::string acceptedTexts(const ParameterInfo& info) const;

private:
    // Each sets the parameter and returns a warning (maybe empty), or nothing when the
    // text names no value of the parameter.
    std::optional<std::string> assignStep(const ParameterInfo& info, const std::string& given);
    std::optional<std::string> assignNumber(const ParameterInfo& info, const std::string& label,
                                            const std::string& text);
    bool beyondAnEnd(int32_t index, double number);
    // "unknown parameter", the closest ids and names ("did you mean") and all ids.
    std::string unknownKeyMessage(const std::string& key) const;

    vsthost::Instance& plugin_;
    std::vector<ParameterInfo> parameters_;
};

// The ids stored in a state chunk of this project's format, in parameter index order;
// empty when the chunk is of another kind or damaged.
std::vector<std::string> chunkParameterIds(const std::vector<uint8_t>& chunk);

}  // namespace render
