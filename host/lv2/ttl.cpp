/*
 * Writes both Turtle files by appending text to one string in document order; nothing here parses
 * the result. The description walks the port indices of ports.h once: the caller writes the
 * brackets and the commas between port blocks, the append helpers only the statements inside.
 * Within a block each statement ends in " ;" except the last, so a new statement goes before that
 * one. Names, ids and labels pass through quoted and range values through number, while URIs and
 * file names go in as they are.
 */
#include "host/lv2/ttl.h"

#include <cstdio>
#include <cstring>

#include "host/lv2/ports.h"

namespace lv2face {
namespace {

// Shared by both files, so the manifest declares prefixes it does not use. A term with a new
// prefix needs a line here, since Turtle rejects an undeclared one.
constexpr const char* kPrefixes =
    "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
    "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
    "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

// A Turtle string literal.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        // Unescaped, a quote would end the literal early and a backslash would start an escape.
        // Other characters pass unchanged, so the text must hold no line break.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A decimal literal that reads back as the same float ("-12.0", "0.5", "1e+30").
std::string number(float value) {
    char text[32];
    // Nine significant digits are enough to tell any two floats apart.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    std::string out = text;
    // -12 prints without a point and would read as a Turtle integer, so it becomes -12.0; 1e+30 is
    // already a valid double and must not gain a suffix.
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
        // Exact match, case included; for other texts the caller leaves the unit statement out.
        if (unit == k.text) return k.lv2;
    }
    return nullptr;
}

void appendAudioPort(std::string& out, const Plugin& plugin, uint32_t port) {
    const AudioPortLabel label = audioPortLabel(plugin, port);
    out += "        a lv2:AudioPort, ";
    out += label.input ? "lv2:InputPort" : "lv2:OutputPort";
    out += " ;\n        lv2:index " + std::to_string(port) + " ;\n";
    out += "        lv2:symbol " + quoted(label.symbol) + " ;\n";
    out += "        lv2:name " + quoted(label.name) + "\n";
}

void appendScalePoints(std::string& out, const ParameterDescriptor& d) {
    out += "        lv2:scalePoint";
    for (size_t k = 0; k < d.choices.size(); ++k) {
        out += k == 0 ? " [\n" : " , [\n";
        out += "            rdfs:label " + quoted(d.choices[k]) + " ;\n";
        // The value is the label's index, the same number toPlain gives for a Choice.
        out += "            rdf:value " + std::to_string(k) + "\n        ]";
    }
    out += " ;\n";
}

void appendControlPort(std::string& out, const Plugin& plugin, int32_t index) {
    const ParameterDescriptor& d = plugin.descriptor(index);
    out += "        a lv2:ControlPort, ";
    out += d.meter ? "lv2:OutputPort" : "lv2:InputPort";
    // With 2 inputs and 2 outputs, parameter 3 is port 7.
    out += " ;\n        lv2:index " + std::to_string(parameterPort(plugin, index)) + " ;\n";
    out += "        lv2:symbol " + quoted(d.id) + " ;\n";
    out += "        lv2:name " + quoted(d.name) + " ;\n";
    if (d.kind == ParameterKind::Switch) out += "        lv2:portProperty lv2:toggled ;\n";
    if (carriesWholeNumbers(d)) out += "        lv2:portProperty lv2:integer ;\n";
    if (d.kind == ParameterKind::Choice) {
        out += "        lv2:portProperty lv2:enumeration ;\n";
        appendScalePoints(out, d);
    }
    if (const char* unit = lv2Unit(d.unit)) out += std::string("        units:unit ") + unit + " ;\n";
    // The plugin itself writes a meter's value, so a meter has a range but no default.
    if (!d.meter) out += "        lv2:default " + number(d.defaultValue) + " ;\n";
    out += "        lv2:minimum " + number(d.minValue) + " ;\n";
    out += "        lv2:maximum " + number(d.maxValue) + "\n";
}

}  // namespace

std::string manifestTtl(const std::string& uri, const std::string& library, const std::string& description) {
    std::string out = kPrefixes;
    out += "<" + uri + ">\n    a lv2:Plugin ;\n";
    out += "    lv2:binary <" + library + "> ;\n";
    out += "    rdfs:seeAlso <" + description + "> .\n";
    return out;
}

std::string pluginTtl(const Plugin& plugin, const std::string& uri, BundleVersion version) {
    std::string out = kPrefixes;
    out += "<" + uri + ">\n";
    out += "    a lv2:EQPlugin, lv2:CompressorPlugin, lv2:Plugin, doap:Project ;\n";
    out += std::string("    doap:name ") + quoted(plugin.productName) + " ;\n";
    out += std::string("    doap:maintainer [ a foaf:Person ; foaf:name ") + quoted(plugin.vendorName) + " ] ;\n";
    out += "    lv2:minorVersion " + std::to_string(version.minor) + " ;\n";
    out += "    lv2:microVersion " + std::to_string(version.micro) + " ;\n";
    // Optional because instantiate copes without them: it then leaves the processor's own block
    // size in place.
    out += "    lv2:optionalFeature lv2:hardRTCapable, opts:options, urid:map ;\n";
    out += "    opts:supportedOption bufsz:maxBlockLength ;\n";
    out += "    lv2:port";
    const uint32_t ports = portCount(plugin);
    for (uint32_t port = 0; port < ports; ++port) {
        out += port == 0 ? " [\n" : " , [\n";
        if (port < audioPortCount(plugin)) {
            appendAudioPort(out, plugin, port);
        } else {
            // Undoes parameterPort: with 4 audio ports, port 4 is parameter 0.
            appendControlPort(out, plugin, static_cast<int32_t>(port - audioPortCount(plugin)));
        }
        out += "    ]";
    }
    out += " .\n";
    return out;
}

}  // namespace lv2face
