#pragma once
// The state chunk's layout, read in one place: "QBRN", format version, entry count, then
// per parameter a length byte, its id, the plain value and from version 2 the normalized
// value, then the processor's extra bytes (a length and the bytes). All numbers
// little-endian. Header only: the render tool reads the ids of a chunk with it too.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace chunk_format {

inline constexpr uint8_t kMagic[4] = {'Q', 'B', 'R', 'N'};
inline constexpr uint32_t kVersion = 2;
inline constexpr size_t kHeaderBytes = 12;
inline constexpr size_t kMaxIdLength = 255;

inline uint32_t readU32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

inline float readFloat(const uint8_t* at) {
    const uint32_t bits = readU32(at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

struct Entry {
    std::string_view id;
    float plain = 0.0f;
    float normalized = -1.0f;  // -1 in version 1 chunks, which store no normalized value
};

// Hands every entry to onEntry in stored order and returns the offset of the extra
// state's length; 0 when the bytes are not a chunk of this format or an entry runs past
// their end (the entries before it have been handed over by then).
template <typename OnEntry>
size_t readEntries(const uint8_t* bytes, size_t size, OnEntry&& onEntry) {
    if (!bytes || size < kHeaderBytes || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return 0;
    const uint32_t formatVersion = readU32(bytes + 4);
    const uint32_t entryCount = readU32(bytes + 8);
    const size_t valueBytes = formatVersion >= 2 ? 8 : 4;
    // Sizes compare as "needed <= remaining", never as "position + needed", so no sum wraps.
    size_t position = kHeaderBytes;
    for (uint32_t e = 0; e < entryCount; ++e) {
        if (position >= size) return 0;
        const size_t idLength = bytes[position];
        if (1 + idLength + valueBytes > size - position) return 0;
        const uint8_t* id = bytes + position + 1;
        Entry entry;
        entry.id = std::string_view(reinterpret_cast<const char*>(id), idLength);
        entry.plain = readFloat(id + idLength);
        if (valueBytes == 8) entry.normalized = readFloat(id + idLength + 4);
        onEntry(entry);
        position += 1 + idLength + valueBytes;
    }
    return position;
}

// Byte by byte: GCC 12 misreports vector::insert of small ranges (array-bounds).
inline void appendBytes(std::vector<uint8_t>& out, const void* bytes, size_t count) {
    const auto* from = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i) out.push_back(from[i]);
}

inline void appendU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

inline void appendFloat(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    appendU32(out, bits);
}

inline void appendHeader(std::vector<uint8_t>& out, uint32_t entryCount) {
    appendBytes(out, kMagic, sizeof kMagic);
    appendU32(out, kVersion);
    appendU32(out, entryCount);
}

// An entry of the current version; a normalized value outside 0..1 (such as -1) makes
// the reader take the plain value.
inline void appendEntry(std::vector<uint8_t>& out, std::string_view id, float plain, float normalized) {
    const size_t length = id.size() < kMaxIdLength ? id.size() : kMaxIdLength;
    out.push_back(static_cast<uint8_t>(length));
    appendBytes(out, id.data(), length);
    appendFloat(out, plain);
    appendFloat(out, normalized);
}

// A whole chunk of the given entries and no extra state.
inline std::vector<uint8_t> chunkOf(const std::vector<Entry>& entries) {
    std::vector<uint8_t> out;
    appendHeader(out, static_cast<uint32_t>(entries.size()));
    for (const Entry& e : entries) appendEntry(out, e.id, e.plain, e.normalized);
    appendU32(out, 0);
    return out;
}

}  // namespace chunk_format
