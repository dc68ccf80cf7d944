#pragma once
// The VST 2.4 program file (.fxp) that holds a program as an opaque chunk: "CcnK", the
// size of the rest, "FPCh", format version 1, the plugin's unique id and version, its
// parameter count, a 28-byte zero-padded name, the chunk's size and the chunk. Every
// header number is big-endian, as hosts write and read these files; the chunk is the
// plugin's own state chunk, unchanged. Header only: tools read and write it too.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace fxp {

inline constexpr size_t kHeaderBytes = 60;
inline constexpr size_t kNameBytes = 28;
inline constexpr int32_t kFormatVersion = 1;

inline void appendBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Byte by byte: GCC 12 misreports vector::insert of small ranges (stringop-overflow).
inline void appendBytes(std::vector<uint8_t>& out, const void* bytes, size_t count) {
    const auto* from = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i) out.push_back(from[i]);
}

inline uint32_t readBigEndian(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
           static_cast<uint32_t>(at[2]) << 8 | static_cast<uint32_t>(at[3]);
}

struct Program {
    int32_t uniqueId = 0;
    int32_t version = 0;
    int32_t parameterCount = 0;
    std::string name;  // at most 27 characters are stored
    std::vector<uint8_t> chunk;
};

inline std::vector<uint8_t> programFile(const Program& p) {
    std::vector<uint8_t> out;
    const auto fourCharacters = [&out](const char* code) { appendBytes(out, code, 4); };
    fourCharacters("CcnK");
    appendBigEndian(out, static_cast<uint32_t>(kHeaderBytes - 8 + p.chunk.size()));
    fourCharacters("FPCh");
    appendBigEndian(out, kFormatVersion);
    appendBigEndian(out, static_cast<uint32_t>(p.uniqueId));
    appendBigEndian(out, static_cast<uint32_t>(p.version));
    appendBigEndian(out, static_cast<uint32_t>(p.parameterCount));
    uint8_t name[kNameBytes] = {};
    std::memcpy(name, p.name.data(), p.name.size() < kNameBytes - 1 ? p.name.size() : kNameBytes - 1);
    appendBytes(out, name, kNameBytes);
    appendBigEndian(out, static_cast<uint32_t>(p.chunk.size()));
    appendBytes(out, p.chunk.data(), p.chunk.size());
    return out;
}

// Whether the bytes start as a program file ("CcnK" then "FPCh"), whole or not.
inline bool looksLikeProgramFile(const uint8_t* bytes, size_t size) {
    return size >= 12 && std::memcmp(bytes, "CcnK", 4) == 0 && std::memcmp(bytes + 8, "FPCh", 4) == 0;
}

// Reads an opaque-chunk program file; false when the bytes are none or are cut short.
inline bool readProgramFile(const uint8_t* bytes, size_t size, Program& out) {
    if (!bytes || size < kHeaderBytes || !looksLikeProgramFile(bytes, size)) return false;
    const uint32_t chunkSize = readBigEndian(bytes + 56);
    if (chunkSize > size - kHeaderBytes) return false;
    out.uniqueId = static_cast<int32_t>(readBigEndian(bytes + 16));
    out.version = static_cast<int32_t>(readBigEndian(bytes + 20));
    out.parameterCount = static_cast<int32_t>(readBigEndian(bytes + 24));
    const char* name = reinterpret_cast<const char*>(bytes + 28);
    out.name.assign(name, strnlen(name, kNameBytes));
    out.chunk.assign(bytes + kHeaderBytes, bytes + kHeaderBytes + chunkSize);
    return true;
}

}  // namespace fxp
