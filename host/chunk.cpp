// The state chunk: "QBRN", format version, then one entry per parameter keyed by its id
// (plain value, and from version 2 the normalized value), then the processor's extra
// bytes. All numbers little-endian.

#include <cmath>
#include <cstring>

#include "host/plugin.h"

namespace {
constexpr uint8_t kMagic[4] = {'Q', 'B', 'R', 'N'};
constexpr uint32_t kFormatVersion = 2;
constexpr size_t kMaxIdLength = 255;

// Byte by byte: GCC 12 misreports vector::insert of small ranges (array-bounds).
void appendBytes(std::vector<uint8_t>& out, const void* bytes, size_t count) {
    const auto* from = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i) out.push_back(from[i]);
}

void appendU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void appendFloat(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    appendU32(out, bits);
}

uint32_t readU32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

float readFloat(const uint8_t* at) {
    const uint32_t bits = readU32(at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float clampUnit(float x) {
    if (x > 1.0f) return 1.0f;
    if (x < 0.0f) return 0.0f;
    return x;
}

bool isUnit(float x) { return x >= 0.0f && x <= 1.0f; }

// The plain value is authoritative; the stored normalized value is kept only while it
// still maps to that plain value under the current range (so a saved project restores
// exact cells). Returns false when neither value is usable (non-finite plain value and
// no normalized value in 0..1).
bool chooseNormalized(const ParameterDescriptor& d, float plain, float stored, float& result) {
    if (isUnit(stored)) {
        const float tolerance = (std::fabs(plain) + 1.0f) * 0.0001f;
        if (!std::isfinite(plain) || std::fabs(d.toPlain(stored) - plain) <= tolerance) {
            result = stored;
            return true;
        }
    }
    if (!std::isfinite(plain)) return false;
    result = clampUnit(d.toNormalized(plain));
    return true;
}
}  // namespace

const std::vector<uint8_t>& Plugin::buildChunk() {
    chunkBuffer.clear();
    appendBytes(chunkBuffer, kMagic, sizeof kMagic);
    appendU32(chunkBuffer, kFormatVersion);
    appendU32(chunkBuffer, static_cast<uint32_t>(parameters.size()));
    for (int32_t i = 0; i < parameterCount(); ++i) {
        const std::string& id = parameters[i].id;
        const size_t length = std::min(id.size(), kMaxIdLength);
        chunkBuffer.push_back(static_cast<uint8_t>(length));
        appendBytes(chunkBuffer, id.data(), length);
        // One reading of the cell: the audio thread may write it between two loads.
        const float cell = normalized(i);
        appendFloat(chunkBuffer, parameters[i].toPlain(cell));
        appendFloat(chunkBuffer, cell);
    }
    std::vector<uint8_t> extra;
    saveExtraState(extra);
    appendU32(chunkBuffer, static_cast<uint32_t>(extra.size()));
    appendBytes(chunkBuffer, extra.data(), extra.size());
    return chunkBuffer;
}

int32_t Plugin::loadChunk(const uint8_t* bytes, intptr_t size) {
    if (!bytes || size < 12 || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return 0;
    // Sizes compare as "needed <= remaining", never as "position + needed", so no sum wraps.
    const size_t total = static_cast<size_t>(size);
    const uint32_t formatVersion = readU32(bytes + 4);
    const uint32_t entryCount = readU32(bytes + 8);
    const size_t valueBytes = formatVersion >= 2 ? 8 : 4;
    size_t position = 12;

    for (uint32_t e = 0; e < entryCount; ++e) {
        if (position >= total) return 0;
        const size_t idLength = bytes[position];
        if (1 + idLength + valueBytes > total - position) return 0;
        const uint8_t* id = bytes + position + 1;
        const float plain = readFloat(id + idLength);
        const float stored = valueBytes == 8 ? readFloat(id + idLength + 4) : -1.0f;
        position += 1 + idLength + valueBytes;

        for (int32_t i = 0; i < parameterCount(); ++i) {
            const std::string& candidate = parameters[i].id;
            if (candidate.size() != idLength || std::memcmp(candidate.data(), id, idLength) != 0) continue;
            float value;
            if (chooseNormalized(parameters[i], plain, stored, value)) storeNormalized(i, value);
            break;
        }
    }

    uint32_t extraLength = 0;
    if (total - position >= 4) {
        extraLength = readU32(bytes + position);
        position += 4;
        if (extraLength != 0 && extraLength <= total - position) {
            loadExtraState(bytes + position, extraLength);
        } else {
            extraLength = 0;
        }
    }
    stateLoaded(extraLength);
    resetRequested.store(true, std::memory_order_release);
    return 1;
}
