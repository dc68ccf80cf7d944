#pragma once
// The LV2 port layout of a processor: its audio inputs, its audio outputs, then one
// control port per parameter in parameter order (an input, or an output for a meter).
// The run path and the generated .ttl both take their indices from here.

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/plugin.h"

namespace lv2face {

inline uint32_t audioPortCount(const Plugin& plugin) {
    return static_cast<uint32_t>(plugin.numInputs + plugin.numOutputs);
}
inline uint32_t parameterPort(const Plugin& plugin, int32_t index) {
    return audioPortCount(plugin) + static_cast<uint32_t>(index);
}
inline uint32_t portCount(const Plugin& plugin) {
    return audioPortCount(plugin) + static_cast<uint32_t>(plugin.parameterCount());
}

// A port that carries whole numbers (lv2:integer): a Choice's label index or an Integer.
inline bool carriesWholeNumbers(const ParameterDescriptor& d) {
    return d.kind == ParameterKind::Choice || d.kind == ParameterKind::Integer;
}

// Symbol, name and stereo side of an audio port. The symbols number the pins ("in_1",
// "out_2"), as hosts store them in their connections; a stereo pair is named by its
// sides ("In L", "Out R"), other layouts by number ("In 3").
struct AudioPortLabel {
    std::string symbol;
    std::string name;
    bool input;
    const char* side;  // "left", "right", or null outside a stereo pair
};
inline AudioPortLabel audioPortLabel(const Plugin& plugin, uint32_t port) {
    const bool input = port < static_cast<uint32_t>(plugin.numInputs);
    const uint32_t channel = input ? port : port - static_cast<uint32_t>(plugin.numInputs);
    const bool stereo = (input ? plugin.numInputs : plugin.numOutputs) == 2;
    const char* side = stereo ? (channel == 0 ? "left" : "right") : nullptr;
    char symbol[16], name[16];
    std::snprintf(symbol, sizeof symbol, "%s_%u", input ? "in" : "out", channel + 1);
    if (side) {
        std::snprintf(name, sizeof name, "%s %c", input ? "In" : "Out", channel == 0 ? 'L' : 'R');
    } else {
        std::snprintf(name, sizeof name, "%s %u", input ? "In" : "Out", channel + 1);
    }
    return {symbol, name, input, side};
}

}  // namespace lv2face
