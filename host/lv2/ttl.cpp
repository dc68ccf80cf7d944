/*
 * Builds the manifest, plugin description and presets file as strings of Turtle. Each document
 * starts from the shared prefix block and grows by appending to one string that the helpers take
 * by reference, so the order of calls is the order of the text. The audio and control port helpers
 * write only what goes inside a port's brackets; pluginTtl supplies the brackets, separators and
 * final full stop. Names and comments go through quoted and floats through number, while URIs and
 * file names are written as given.
 */
#include "host/lv2/ttl.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "host/lv2/ports.h"
#include "host/presets.h"

namespace lv2face {
namespace {

// A Turtle prefix holds only within its own document, so each of the three starts with this block;
// a new prefix used below needs its line here.
constexpr const char* kPrefixes =
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix log:   <http://lv2plug.in/ns/ext/log#> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix mod:   <http://moddevices.com/ns/mod#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

// Appends the pieces in order, without building the sum of them first.
void add(std::string& out, std::initializer_list<std::string_view> pieces) {
    // The views may point into temporaries such as the result of quoted(). Those live until the
    // end of the caller's full expression, by which time this loop has copied them.
    for (const std::string_view piece : pieces) out.append(piece);
}

// A Turtle string literal.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // A bare quote would end the literal and a bare backslash would start an escape. The text
        // 6" comes out as "6\"".
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A decimal literal that reads back as the same float ("-12.0", "0.5", "1e+30").
std::string number(float value) {
    char text[32];
    // Nine significant digits are enough to restore any finite float. Turtle reads digits alone as
    // an integer, so "-12" becomes "-12.0" below, while "0.5" and "1e+30" already have a point or
    // an exponent and stay as they are.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    std::string out = text;
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

// The LV2 unit for a unit text, where the units vocabulary has one.
const char* lv2Unit(const std::string& unit) {
    struct Known {
        const char* text;
        const char* lv2;
    };
    static constexpr Known kKnown[] = {{"dB", "units:db"}, {"Hz", "units:hz"}, {"ms", "units:ms"},
                                       {"s", "units:s"},   {"%", "units:pc"}};
    for (const Known& k : kKnown) {
        if (unit == k.text) return k.lv2;
    }
    return nullptr;
}

// The group's definition and the lines that refer to it both take the URI from here, so they
// match.
std::string groupUri(const std::string& uri, bool input) { return std::string(uri).append(input ? ":in" : ":out"); }

void appendAudioPort(std::string& out, const Plugin& plugin, const std::string& uri, uint32_t port) {
    const AudioPortLabel label = audioPortLabel(plugin, port);
    out += "        a lv2:AudioPort, ";
    out += label.input ? "lv2:InputPort" : "lv2:OutputPort";
    add(out, {" ;\n        lv2:index ", std::to_string(port), " ;\n"});
    add(out, {"        lv2:symbol ", quoted(label.symbol), " ;\n"});
    // pluginTtl defines the group named here only when that direction has exactly two channels, so
    // the side has to be null for other layouts.
    if (label.side) {
        add(out, {"        pg:group <", groupUri(uri, label.input), "> ;\n"});
        add(out, {"        lv2:designation pg:", label.side, " ;\n"});
    }
    add(out, {"        lv2:name ", quoted(label.name), "\n"});
}

void appendScalePoint(std::string& out, bool first, const std::string& label, const std::string& value) {
    out += first ? " [\n" : " , [\n";
    add(out, {"            rdfs:label ", quoted(label), " ;\n"});
    add(out, {"            rdf:value ", value, "\n        ]"});
}

void appendChoiceScalePoints(std::string& out, const ParameterDescriptor& d) {
    out += "        lv2:scalePoint";
    // A choice's plain value is its index: three labels get 0, 1 and 2, the same numbers
    // Plugin::setFromText passes on for them.
    for (size_t k = 0; k < d.choices.size(); ++k) appendScalePoint(out, k == 0, d.choices[k], std::to_string(k));
    out += " ;\n";
}

// A meter of whole numbers (a code, not a level in dB) reads as the processor's own text
// at each of its values, so a generic view shows "-10 dB" rather than "3".
bool showsCodes(const ParameterDescriptor& d) { return d.meter && d.decimals == 0 && d.maxValue > d.minValue; }

void appendMeterScalePoints(std::string& out, const Plugin& plugin, int32_t index) {
    const ParameterDescriptor& d = plugin.descriptor(index);
    out += "        lv2:scalePoint";
    // Both ends are included, so a range of 0 to 3 gives four points.
    for (int32_t code = static_cast<int32_t>(d.minValue); code <= static_cast<int32_t>(d.maxValue); ++code) {
        ParameterText text{};
        const float value = static_cast<float>(code);
        // The value is passed in rather than read from the cell, so the text of each code can be
        // had without the meter showing it.
        const std::string label = plugin.displayText(index, text, value) ? text.data() : d.formatValue(value);
        appendScalePoint(out, code == static_cast<int32_t>(d.minValue), label, number(value));
    }
    out += " ;\n";
}

void appendControlPort(std::string& out, const Plugin& plugin, int32_t index) {
    const ParameterDescriptor& d = plugin.descriptor(index);
    out += "        a lv2:ControlPort, ";
    out += d.meter ? "lv2:OutputPort" : "lv2:InputPort";
    add(out, {" ;\n        lv2:index ", std::to_string(parameterPort(plugin, index)), " ;\n"});
    add(out, {"        lv2:symbol ", quoted(d.id), " ;\n"});
    add(out, {"        lv2:name ", quoted(d.name), " ;\n"});
    if (!d.comment.empty()) add(out, {"        rdfs:comment ", quoted(d.comment), " ;\n"});
    // The bypass switch is on while processing, which is also the sense of lv2:enabled, so its
    // value needs no inversion. With bypassParameter at -1 no index matches.
    if (index == plugin.bypassParameter) out += "        lv2:designation lv2:enabled ;\n";
    if (d.kind == ParameterKind::Switch) out += "        lv2:portProperty lv2:toggled ;\n";
    if (carriesWholeNumbers(d)) out += "        lv2:portProperty lv2:integer ;\n";
    if (d.kind == ParameterKind::Choice) {
        out += "        lv2:portProperty lv2:enumeration ;\n";
        add(out, {"        pprops:rangeSteps ", std::to_string(d.choices.size()), " ;\n"});
        appendChoiceScalePoints(out, d);
    }
    if (showsCodes(d)) appendMeterScalePoints(out, plugin, index);
    if (const char* unit = lv2Unit(d.unit)) add(out, {"        units:unit ", unit, " ;\n"});
    // A meter is an output port, which the host does not set, so it gets no default.
    if (!d.meter) add(out, {"        lv2:default ", number(d.defaultValue), " ;\n"});
    add(out, {"        lv2:minimum ", number(d.minValue), " ;\n"});
    add(out, {"        lv2:maximum ", number(d.maxValue), "\n"});
}

void appendPortGroup(std::string& out, const Plugin& plugin, const std::string& uri, bool input) {
    add(out, {"<", groupUri(uri, input), ">\n"});
    add(out, {"    a pg:StereoGroup, ", input ? "pg:InputGroup" : "pg:OutputGroup", " ;\n"});
    add(out, {"    lv2:symbol ", input ? "\"in\"" : "\"out\"", " ;\n"});
    add(out, {"    rdfs:label ", quoted(std::string(plugin.productName).append(input ? " In" : " Out")), " .\n\n"});
}

}  // namespace

std::string presetUri(const std::string& uri, const FactoryPreset& preset) {
    // The key goes in unescaped, so it has to be fit for a URI and unique within the plugin.
    // Changing a key gives the preset a new identity.
    return std::string(uri).append(":preset:").append(preset.key);
}

std::string manifestTtl(const std::string& uri, const std::string& library, const std::string& description,
                        const std::string& presetFile, std::span<const FactoryPreset> presets) {
    std::string out = kPrefixes;
    add(out, {"<", uri, ">\n    a lv2:Plugin ;\n"});
    add(out, {"    lv2:binary <", library, "> ;\n"});
    // A bare file name in angle brackets is a relative URI, resolved against the manifest's own
    // location.
    add(out, {"    rdfs:seeAlso <", description, "> .\n"});
    for (const FactoryPreset& preset : presets) {
        add(out, {"\n<", presetUri(uri, preset), ">\n    a pset:Preset ;\n"});
        add(out, {"    lv2:appliesTo <", uri, "> ;\n"});
        add(out, {"    rdfs:label ", quoted(preset.name), " ;\n"});
        add(out, {"    rdfs:seeAlso <", presetFile, "> .\n"});
    }
    return out;
}

std::string pluginTtl(const Plugin& plugin, const std::string& uri, BundleVersion version) {
    std::string out = kPrefixes;
    const bool stereoIn = plugin.numInputs == 2, stereoOut = plugin.numOutputs == 2;
    if (stereoIn) appendPortGroup(out, plugin, uri, true);
    if (stereoOut) appendPortGroup(out, plugin, uri, false);
    add(out, {"<", uri, ">\n"});
    out += "    a lv2:EQPlugin, lv2:CompressorPlugin, lv2:Plugin, doap:Project ;\n";
    add(out, {"    doap:name ", quoted(plugin.productName), " ;\n"});
    add(out, {"    doap:maintainer [ a foaf:Person ; foaf:name ", quoted(plugin.vendorName), " ] ;\n"});
    // The pointer is read without a null test, so a processor with nothing to say must keep the
    // empty string.
    if (*plugin.description) add(out, {"    rdfs:comment ", quoted(plugin.description), " ;\n"});
    add(out, {"    mod:brand ", quoted(plugin.vendorName), " ;\n"});
    add(out, {"    mod:label ", quoted(plugin.productName), " ;\n"});
    add(out, {"    lv2:minorVersion ", std::to_string(version.minor), " ;\n"});
    add(out, {"    lv2:microVersion ", std::to_string(version.micro), " ;\n"});
    out += "    lv2:optionalFeature lv2:hardRTCapable, log:log, opts:options, urid:map ;\n";
    out += "    opts:supportedOption bufsz:maxBlockLength ;\n";
    if (stereoIn) add(out, {"    pg:mainInput <", groupUri(uri, true), "> ;\n"});
    if (stereoOut) add(out, {"    pg:mainOutput <", groupUri(uri, false), "> ;\n"});
    out += "    lv2:port";
    const uint32_t ports = portCount(plugin);
    for (uint32_t port = 0; port < ports; ++port) {
        out += port == 0 ? " [\n" : " , [\n";
        // Audio ports come first, then one port per parameter in index order: with 4 audio ports,
        // port 6 is parameter 2. appendControlPort writes its lv2:index through parameterPort, so
        // this subtraction has to be the inverse of that function.
        if (port < audioPortCount(plugin)) {
            appendAudioPort(out, plugin, uri, port);
        } else {
            appendControlPort(out, plugin, static_cast<int32_t>(port - audioPortCount(plugin)));
        }
        out += "    ]";
    }
    out += " .\n";
    return out;
}

std::string presetsTtl(const Plugin& plugin, const std::string& uri, std::span<const FactoryPreset> presets) {
    std::string out = kPrefixes;
    for (const FactoryPreset& preset : presets) {
        add(out, {"<", presetUri(uri, preset), ">\n    a pset:Preset ;\n"});
        add(out, {"    lv2:appliesTo <", uri, "> ;\n"});
        add(out, {"    rdfs:label ", quoted(preset.name), " ;\n"});
        add(out, {"    rdfs:comment ", quoted(preset.comment), " ;\n"});
        out += "    lv2:port";
        bool first = true;
        for (int32_t i = 0; i < plugin.parameterCount(); ++i) {
            // Meters and the bypass switch are left out, so loading a preset does not touch them.
            if (!storedInPresets(plugin, i)) continue;
            // The flag follows the first port written rather than i == 0, because parameter 0 may
            // be one of those skipped.
            out += first ? " [\n" : " , [\n";
            first = false;
            add(out, {"        lv2:symbol ", quoted(plugin.descriptor(i).id), " ;\n"});
            // Control ports carry plain values, so the preset's value goes out without being
            // normalized or clamped.
            add(out, {"        pset:value ", number(presetPlain(plugin, preset, i)), "\n    ]"});
        }
        out += " .\n\n";
    }
    return out;
}

}  // namespace lv2face
