#include "tools/render/parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "host/chunk_format.h"
#include "tools/render/failure.h"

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


// The number at the start of text, when there is one.
std::optional<double> leadingNumber(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(value)) return std::nullopt;
    return value;
}

// For plugins without text entry: the normalized value whose display shows target,
// found by bisection on the assumption that the displayed number rises or falls
// steadily with the value. Leaves the parameter at that value.
bool seekDisplayedNumber(vsthost::Instance& plugin, int32_t index, double target) {
    const auto shownAt = [&](float value) {
        plugin.setParameter(index, value);
        return leadingNumber(plugin.paramDisplay(index));
    };
    const std::optional<double> low = shownAt(0.0f), high = shownAt(1.0f);
    if (!low || !high) return false;
    const bool rising = *high >= *low;
    float below = 0.0f, above = 1.0f;
    for (int step = 0; step < 32; ++step) {
        const float middle = 0.5f * (below + above);
        const std::optional<double> shown = shownAt(middle);
        if (!shown) return false;
        if ((*shown < target) == rising) below = middle;
        else above = middle;
    }
    plugin.setParameter(index, 0.5f * (below + above));
    return true;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) {
        if (!out.empty()) out += ", ";
        out += '"' + text + '"';
    }
    return out;
}

}  // namespace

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

std::string ParameterCatalogue::assign(const std::string& key, const std::string& text) {
    const std::optional<int32_t> index = find(key);
    if (!index) {
        std::vector<std::string> keys;
        for (const ParameterInfo& p : parameters_) keys.push_back(p.id.empty() ? p.name : p.id);
        throw Failure("unknown parameter \"" + key + "\"; the plugin has " + joined(keys));
    }
    const ParameterInfo& info = parameters_[static_cast<size_t>(*index)];
    const std::string label = info.id.empty() ? info.name : info.id + " (" + info.name + ")";

    if (plugin_.setParameterText(info.index, text)) {
        if (!info.stepTexts.empty()) return {};
        // A number outside the range is limited by the plugin; say so.
        const std::optional<double> given = leadingNumber(text);
        const std::optional<double> lowest = leadingNumber(info.lowestText);
        const std::optional<double> highest = leadingNumber(info.highestText);
        if (!given || !lowest || !highest) return {};
        if (*given >= std::min(*lowest, *highest) && *given <= std::max(*lowest, *highest)) return {};
        return label + ": " + text + " is outside the range \"" + info.lowestText + "\" to \"" +
               info.highestText + "\"; using \"" + plugin_.paramDisplay(info.index) + "\"";
    }
    // Switches take their own display texts too ("On", "Off"), and steps are matched
    // without regard to case, which the plugin itself does not do.
    const std::string wanted = lowercase(text);
    for (size_t k = 0; k < info.stepTexts.size(); ++k) {
        if (lowercase(info.stepTexts[k]) != wanted) continue;
        plugin_.setParameter(info.index, info.stepValues[k]);
        return {};
    }
    const std::optional<double> number = leadingNumber(text);
    const float original = plugin_.getParameter(info.index);
    if (info.stepTexts.empty() && number && seekDisplayedNumber(plugin_, info.index, *number)) return {};
    plugin_.setParameter(info.index, original);
    throw Failure(label + ": \"" + text + "\" is not accepted; expected " + acceptedTexts(info));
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
        std::snprintf(line, sizeof line, "%5d  %-*s  %-*s  %-*s  %-*s  %s\n", p.index, int(idWidth), p.id.c_str(),
                      int(nameWidth), p.name.c_str(), int(textWidth), texts[static_cast<size_t>(p.index)].c_str(),
                      int(unitWidth), p.unit.c_str(), accepts.c_str());
        out << line;
    }
    return out.str();
}

}  // namespace render
