#include "tools/render/parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "host/chunk_format.h"
#include "tools/render/failure.h"
#include "tools/render/value_text.h"

namespace render {

namespace {

// Plugins with more steps than this are treated as continuous; listing thousands of
// texts would help nobody.
constexpr int32_t maxListedSteps = 256;

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string numberText(double value) {
    char number[64];
    std::snprintf(number, sizeof number, "%.17g", value);
    return number;
}

// The normalized value at which the n-th number of the parameter's display shows target,
// found by bisection on the assumption that the number rises or falls steadily with the
// value: the middle of the values that show it, so that the display's rounding does not
// push the value to one end. Leaves the parameter there; false when the display shows
// no such number.
bool seekShownNumber(vsthost::Instance& plugin, int32_t index, double target, int n) {
    const auto shownAt = [&](float value) {
        plugin.setParameter(index, value);
        return nthNumber(plugin.paramDisplay(index), n);
    };
    const std::optional<double> low = shownAt(0.0f), high = shownAt(1.0f);
    if (!low || !high) return false;
    const double direction = *high >= *low ? 1.0 : -1.0;
    // The lowest value whose number passes target (when strictly) or reaches it.
    const auto boundary = [&](bool strictly) -> std::optional<float> {
        float below = 0.0f, above = 1.0f;
        for (int step = 0; step < 32; ++step) {
            const float middle = 0.5f * (below + above);
            const std::optional<double> shown = shownAt(middle);
            if (!shown) return std::nullopt;
            const double past = direction * (*shown - target);
            if (strictly ? past > 0.0 : past >= 0.0) above = middle;
            else below = middle;
        }
        return above;
    };
    const std::optional<float> first = boundary(false), last = boundary(true);
    if (!first || !last) return false;
    plugin.setParameter(index, 0.5f * (*first + *last));
    return true;
}

// The normalized value that a display text names, for texts that are no number: "C",
// "L 50". The display reads the text over a span of values; a span that reaches an end
// of the range names that end ("L 100" is the end itself), any other span its middle,
// with both edges found by bisection. Leaves the parameter there; false when no value
// reads so.
bool seekShownText(vsthost::Instance& plugin, int32_t index, const std::string& text) {
    const auto readsText = [&](float value) {
        plugin.setParameter(index, value);
        return sameWords(plugin.paramDisplay(index), text);
    };
    // A text that shows a number in its own way ("L 50", "C") is most exactly the
    // number the plugin's text entry reads for it (-50, 0), when that reads the text.
    const double shown = nthNumber(text, 0).value_or(0.0);
    for (const double candidate : {shown, -shown}) {
        if (plugin.setParameterText(index, numberText(candidate)) && sameWords(plugin.paramDisplay(index), text))
            return true;
    }
    constexpr int samples = 4000;
    int first = -1, last = -1;
    for (int k = 0; k <= samples; ++k) {
        if (!readsText(float(k) / float(samples))) continue;
        if (first < 0) first = k;
        last = k;
    }
    if (first < 0) return false;
    // The edge between a value that reads the text and one that does not.
    const auto edge = [&](float inside, float outside) {
        for (int step = 0; step < 40; ++step) {
            const float middle = 0.5f * (inside + outside);
            if (middle == inside || middle == outside) break;
            (readsText(middle) ? inside : outside) = middle;
        }
        return inside;
    };
    const float low = first == 0 ? 0.0f : edge(float(first) / samples, float(first - 1) / samples);
    const float high = last == samples ? 1.0f : edge(float(last) / samples, float(last + 1) / samples);
    plugin.setParameter(index, low == 0.0f ? 0.0f : high == 1.0f ? 1.0f : 0.5f * (low + high));
    return true;
}

// A typed number in the control's own unit: as typed when it names no unit ("12k" is
// 12000), scaled when it names the control's unit with another prefix ("600 ms" on a
// control in s is 0.6), and none when it names another unit ("3 ms" on a control in dB).
std::optional<double> inControlUnit(const TypedNumber& typed, const std::string& controlUnit) {
    if (typed.unit.empty()) return typed.number * typed.scale;
    const std::optional<TypedNumber> unit = readTypedNumber("1 " + controlUnit);
    if (!unit || unit->unit != typed.unit) return std::nullopt;
    return typed.number * typed.scale / unit->scale;
}

// What Kavrel's threshold, meters and default setting mean, shown under its listing.
// The numbers are measured (docs/compressor.md, docs/render.md).
const std::vector<std::string> kavrelNotesNeed = {"Threshold", "Ratio", "Meter L", "Meter R", "EQ In"};
constexpr const char* kavrelNotes =
    "Threshold is a level of the linked peak detector (the louder channel's peak), in dBFS.\n"
    "Where the gain reduction starts depends on the ratio, as in the modelled compressor: on a\n"
    "steady signal about 8 dB below the threshold for ratio 2, 1 dB above it for 4 and 5 dB\n"
    "above it for 10 (threshold -20: -28, -19 and -15 dBFS). Higher ratios start later and\n"
    "rise faster: 10 dB above a threshold of -20, ratio 2 reduces 7.6 dB, ratio 10 4.4 dB.\n"
    "\n"
    "Meter L and Meter R read the output's RMS level (10 ms rise, 300 ms fall) in steps, and\n"
    "their 0 dB is -18 dBFS RMS (a sine peaking at -15 dBFS); \"+7 dB\" is -11 dBFS RMS or more.\n"
    "\"CLIP\" follows the text for 1.5 s after a sample reached -0.5 dBFS. Gain Red. is the\n"
    "compressor's gain reduction in dB.\n"
    "\n"
    "The default strip is not flat: with EQ In on and every band gain at 0 it measures -0.25 to\n"
    "+0.36 dB from 20 Hz to 20 kHz, with 72 degrees of phase at 20 Hz, and LM Gain and HM Gain\n"
    "at 0 read +0.2 dB. The equaliser models an analogue circuit, whose bands at their centre\n"
    "add a broadband +0.18 dB, a little of each bell and a sub-sonic roll-off. eqin=Off (or\n"
    "power=Off) gives a flat path.\n";

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) {
        if (!out.empty()) out += ", ";
        out += '"' + text + '"';
    }
    return out;
}

}  // namespace

bool ParameterCatalogue::hasAllNames(const std::vector<std::string>& names) const {
    return std::all_of(names.begin(), names.end(), [&](const std::string& name) { return indexOfName(name) >= 0; });
}

bool isMeterName(const std::string& name) {
    return std::any_of(std::begin(meterNames), std::end(meterNames), [&](const char* meter) { return name == meter; });
}

std::vector<std::string> chunkParameterIds(const std::vector<uint8_t>& chunk) {
    std::vector<std::string> ids;
    const auto collect = [&ids](const chunk_format::Entry& entry) { ids.emplace_back(entry.id); };
    if (chunk_format::readEntries(chunk.data(), chunk.size(), collect) == 0) return {};
    return ids;
}

ParameterCatalogue::ParameterCatalogue(vsthost::Instance& plugin) : plugin_(plugin) {
    const int32_t count = plugin.numParams();
    // The VST 2.4 interface has no call that reports a parameter's id. The state chunk
    // stores every parameter's id in index order, so the ids are read from there; a
    // plugin whose chunk is of another kind is addressed by names only.
    std::vector<std::string> ids = chunkParameterIds(plugin.getChunk());
    if (ids.size() != static_cast<size_t>(count)) ids.clear();

    for (int32_t i = 0; i < count; ++i) {
        ParameterInfo info;
        info.index = i;
        if (!ids.empty()) info.id = ids[static_cast<size_t>(i)];
        info.name = plugin.paramName(i);
        info.unit = plugin.paramLabel(i);

        VstParameterProperties properties {};
        const bool described = plugin.dispatch(effGetParameterProperties, i, 0, &properties) == 1;
        const float original = plugin.getParameter(i);
        if (described && (properties.flags & kVstParameterIsSwitch)) {
            info.isSwitch = true;
            info.stepValues = {0.0f, 1.0f};
        } else if (described && (properties.flags & kVstParameterUsesIntegerMinMax) &&
                   properties.maxInteger > properties.minInteger &&
                   properties.maxInteger - properties.minInteger < maxListedSteps) {
            info.stepped = true;
            const int32_t last = properties.maxInteger - properties.minInteger;
            for (int32_t k = 0; k <= last; ++k) info.stepValues.push_back(float(k) / float(last));
        }
        for (const float value : info.stepValues) {
            plugin.setParameter(i, value);
            info.stepTexts.push_back(plugin.paramDisplay(i));
        }
        if (info.stepValues.empty()) {
            plugin.setParameter(i, 0.0f);
            info.lowestText = plugin.paramDisplay(i);
            plugin.setParameter(i, 1.0f);
            info.highestText = plugin.paramDisplay(i);
        }
        plugin.setParameter(i, original);
        info.meter = isMeterName(info.name);
        info.knobAndDecibels = info.stepValues.empty() && countNumbers(info.lowestText) == 2 &&
                               countNumbers(info.highestText) == 2 && info.highestText.find("dB") != std::string::npos;
        parameters_.push_back(std::move(info));
    }
}

std::optional<int32_t> ParameterCatalogue::find(const std::string& key) const {
    for (const ParameterInfo& p : parameters_)
        if (!p.id.empty() && p.id == key) return p.index;
    for (const ParameterInfo& p : parameters_)
        if (p.name == key) return p.index;
    const std::string wanted = lowercase(key);
    std::optional<int32_t> match;
    for (const ParameterInfo& p : parameters_) {
        if (lowercase(p.id) != wanted && lowercase(p.name) != wanted) continue;
        if (match && *match != p.index) return std::nullopt;  // ambiguous
        match = p.index;
    }
    return match;
}

int32_t ParameterCatalogue::indexOfName(const std::string& name) const {
    for (const ParameterInfo& p : parameters_)
        if (p.name == name) return p.index;
    return -1;
}

std::string ParameterCatalogue::acceptedTexts(const ParameterInfo& info) const {
    if (!info.stepTexts.empty()) return "one of " + joined(info.stepTexts);
    return "a number, from \"" + info.lowestText + "\" to \"" + info.highestText + "\"";
}

std::string ParameterCatalogue::assign(const std::string& key, const std::string& typedText) {
    const std::optional<int32_t> index = find(key);
    if (!index) throw Failure(unknownKeyMessage(key));
    const ParameterInfo& info = parameters_[static_cast<size_t>(*index)];
    const std::string label = info.id.empty() ? info.name : info.id + " (" + info.name + ")";
    if (info.meter)
        throw Failure(label + " is a meter: the plugin shows what the audio does there, and nothing sets it");
    const std::string text = plainText(typedText);
    if (const std::optional<MisreadNumber> misread = decimalPointFor(text))
        throw Failure(label + ": \"" + typedText + "\" has a decimal comma or a blank inside the number and would " +
                      "read as " + misread->firstPart + "; write the decimal with a point: " + misread->corrected);
    const float original = plugin_.getParameter(info.index);
    const std::optional<std::string> warning = info.stepTexts.empty() ? assignNumber(info, label, text) : assignStep(info, text);
    if (warning) return *warning;
    plugin_.setParameter(info.index, original);
    throw Failure(label + ": \"" + typedText + "\" is not accepted; expected " + acceptedTexts(info));
}

std::string ParameterCatalogue::unknownKeyMessage(const std::string& key) const {
    std::vector<std::string> keys;
    for (const ParameterInfo& p : parameters_) keys.push_back(p.id.empty() ? p.name : p.id);
    std::string message = "unknown parameter \"" + key + "\"";
    // The closest ids and names, each shown with its other spelling.
    const std::string wanted = lowercaseWithoutBlanks(key);
    size_t best = std::max<size_t>(2, wanted.size() / 3) + 1;
    std::vector<std::string> near;
    for (const ParameterInfo& p : parameters_) {
        if (p.meter) continue;
        const size_t distance = std::min(editDistance(wanted, lowercaseWithoutBlanks(p.id)),
                                         editDistance(wanted, lowercaseWithoutBlanks(p.name)));
        const std::string both = p.id.empty() ? "\"" + p.name + "\"" : p.id + " (\"" + p.name + "\")";
        if (distance < best) near.clear();
        if (distance <= best) near.push_back(both);
        best = std::min(best, distance);
    }
    if (!near.empty() && near.size() <= 3) {
        message += "; did you mean ";
        for (size_t k = 0; k < near.size(); ++k) message += (k == 0 ? "" : k + 1 == near.size() ? " or " : ", ") + near[k];
        message += "?";
    }
    return message + " The plugin has " + joined(keys);
}

std::optional<std::string> ParameterCatalogue::assignStep(const ParameterInfo& info, const std::string& given) {
    const std::string text = withoutRatioTail(given).value_or(given);
    if (info.isSwitch && switchWord(text)) {
        plugin_.setParameter(info.index, info.stepValues[*switchWord(text) ? 1 : 0]);
        return std::string();
    }
    if (plugin_.setParameterText(info.index, text)) return std::string();
    // Switches take their own display texts too ("On", "Off"); steps are matched without
    // regard to case and blanks, and by value ("150" and "150Hz" for "150 Hz").
    std::vector<size_t> matches;
    for (size_t k = 0; k < info.stepTexts.size(); ++k)
        if (sameWords(info.stepTexts[k], text)) matches = {k};
    const std::optional<TypedNumber> typed = readTypedNumber(text);
    for (size_t k = 0; k < info.stepTexts.size() && typed && matches.empty(); ++k) {
        const std::optional<TypedNumber> shown = readTypedNumber(info.stepTexts[k]);
        if (shown && sameValue(*typed, *shown)) matches.push_back(k);
    }
    if (matches.size() != 1) return std::nullopt;
    plugin_.setParameter(info.index, info.stepValues[matches.front()]);
    return std::string();
}

std::optional<std::string> ParameterCatalogue::assignNumber(const ParameterInfo& info, const std::string& label,
                                                            const std::string& text) {
    const std::optional<TypedNumber> typed = readTypedNumber(text);
    // Every control limits a number beyond an end of its range to that end, and says so.
    const auto limited = [&]() {
        return label + ": " + text + " is outside the range \"" + info.lowestText + "\" to \"" + info.highestText +
               "\"; using \"" + plugin_.paramDisplay(info.index) + "\"";
    };
    const auto limitedUnlessBetween = [&](double given, const std::optional<double>& lowest,
                                          const std::optional<double>& highest) -> std::string {
        if (!lowest || !highest) return {};
        if (given >= std::min(*lowest, *highest) && given <= std::max(*lowest, *highest)) return {};
        return limited();
    };
    // A band gain shows the knob position and the band's gain: a value in dB is the gain.
    if (info.knobAndDecibels && typed && typed->unit == "db") {
        if (!seekShownNumber(plugin_, info.index, typed->number, 1)) return std::nullopt;
        return limitedUnlessBetween(typed->number, nthNumber(info.lowestText, 1), nthNumber(info.highestText, 1));
    }
    // The plugin reads a plain number in the control's unit; a prefix ("12k") is applied here.
    double value = 0.0;
    if (typed) {
        const std::optional<double> converted = inControlUnit(*typed, info.unit);
        if (!converted) return std::nullopt;
        value = *converted;
    }
    if (plugin_.setParameterText(info.index, typed ? numberText(value) : text)) {
        return typed && beyondAnEnd(info.index, value) ? limited() : std::string();
    }
    if (seekShownText(plugin_, info.index, text)) return std::string();
    // Plugins without text entry: the value whose display shows the number.
    if (typed && seekShownNumber(plugin_, info.index, value, 0))
        return limitedUnlessBetween(value, nthNumber(info.lowestText, 0), nthNumber(info.highestText, 0));
    return std::nullopt;
}

// A number the plugin's text entry reads set the value to an end of the range: whether
// it lay beyond that end (limited) rather than on it. A number a little way inside the
// end moves the value off it; one beyond the end does not, on either side of it.
bool ParameterCatalogue::beyondAnEnd(int32_t index, double number) {
    const float value = plugin_.getParameter(index);
    if (value != 0.0f && value != 1.0f) return false;
    const double step = 1e-3 * std::max(1.0, std::fabs(number));
    bool beyond = true;
    for (const double nearby : {number - step, number + step}) {
        if (!plugin_.setParameterText(index, numberText(nearby))) continue;
        beyond = beyond && plugin_.getParameter(index) == value;
    }
    plugin_.setParameter(index, value);
    return beyond;
}

std::string ParameterCatalogue::describe(int32_t index) {
    const ParameterInfo& info = parameters_[static_cast<size_t>(index)];
    const std::string display = plugin_.paramDisplay(index);
    // A band gain as it was set: the knob position (its gain in dB is the band alone,
    // which the plot marks at the band's frequency).
    const std::optional<double> knob = info.knobAndDecibels ? nthNumber(display, 0) : std::nullopt;
    if (knob) {
        char text[32];
        std::snprintf(text, sizeof text, "%+.1f", *knob);
        return info.name + " knob " + text;
    }
    const bool unitShown = info.unit.empty() || display.find(info.unit) != std::string::npos;
    return info.name + " " + display + (unitShown ? "" : " " + info.unit);
}

std::vector<BandReading> ParameterCatalogue::bandReadings() {
    std::vector<BandReading> bands;
    for (const ParameterInfo& gain : parameters_) {
        if (!gain.knobAndDecibels || gain.name.size() < 5 || gain.name.compare(gain.name.size() - 5, 5, " Gain") != 0)
            continue;
        const std::string band = gain.name.substr(0, gain.name.size() - 5);
        const int32_t frequencyIndex = indexOfName(band + " Freq");
        if (frequencyIndex < 0) continue;
        const std::string gainText = plugin_.paramDisplay(gain.index);
        const std::optional<TypedNumber> frequency = readTypedNumber(plugin_.paramDisplay(frequencyIndex));
        const std::optional<double> knob = nthNumber(gainText, 0), decibels = nthNumber(gainText, 1);
        if (!frequency || !knob || !decibels || *knob == 0.0) continue;
        bands.push_back({band, plugin_.paramDisplay(frequencyIndex), frequency->number * frequency->scale, *knob, *decibels});
    }
    return bands;
}

std::string ParameterCatalogue::listing() {
    size_t idWidth = 2, nameWidth = 4, textWidth = 4, unitWidth = 4;
    std::vector<std::string> texts;
    for (const ParameterInfo& p : parameters_) {
        texts.push_back(plugin_.paramDisplay(p.index));
        idWidth = std::max(idWidth, p.id.size());
        nameWidth = std::max(nameWidth, p.name.size());
        textWidth = std::max(textWidth, texts.back().size());
        unitWidth = std::max(unitWidth, p.unit.size());
    }
    std::ostringstream out;
    char line[1024];
    std::snprintf(line, sizeof line, "%5s  %-*s  %-*s  %-*s  %-*s  %s\n", "index", int(idWidth), "id",
                  int(nameWidth), "name", int(textWidth), "text", int(unitWidth), "unit", "accepts");
    out << line;
    for (const ParameterInfo& p : parameters_) {
        std::string accepts;
        for (const std::string& step : p.stepTexts) accepts += (accepts.empty() ? "" : " | ") + step;
        if (p.stepTexts.empty()) accepts = p.lowestText + " .. " + p.highestText;
        if (p.meter) accepts += "  (a meter: shown, not set)";
        std::snprintf(line, sizeof line, "%5d  %-*s  %-*s  %-*s  %-*s  %s\n", p.index, int(idWidth), p.id.c_str(),
                      int(nameWidth), p.name.c_str(), int(textWidth), texts[static_cast<size_t>(p.index)].c_str(),
                      int(unitWidth), p.unit.c_str(), accepts.c_str());
        out << line;
    }
    if (hasAllNames(kavrelNotesNeed)) out << "\n" << kavrelNotes;
    std::string knobs;
    for (const ParameterInfo& p : parameters_)
        if (p.knobAndDecibels) knobs += (knobs.empty() ? "" : ", ") + p.name;
    if (!knobs.empty())
        out << "\n" << knobs << " show two numbers: the knob position, then the band's gain in dB at that\n"
            << "position. A plain number sets the knob (logain=-3); a number in dB sets the knob where the\n"
            << "band's gain reads so (logain=\"-3 dB\").\n";
    return out.str();
}

}  // namespace render
