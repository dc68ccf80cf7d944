#pragma once
// The state chunk's layout, read in one place: "QBRN", format version, entry count, then
// per parameter a length byte, its id, the plain value and from version 2 the normalized
// value, then the processor's extra bytes (a length and the bytes). All numbers
// little-endian. Header only: the render tool reads the ids of a chunk with it too.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

}  // namespace chunk_format
