#pragma once
// Kavrel's factory presets for the command line: found by name or key, case and blanks
// aside ("Vocal", "mix bus gentle", "mix-bus-gentle"), as the state chunk that sets the
// parameters a preset stores.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace render {

// The chunk of the factory preset called name, or nothing when there is none.
std::optional<std::vector<uint8_t>> factoryPresetChunk(const std::string& name);

// "key  Name  what it does" for every factory preset, one per line.
std::string factoryPresetListing();

// The names, as one comma-separated line, for messages.
std::string factoryPresetNames();

}  // namespace render
