// The state chunk (layout in host/chunk_format.h): one entry per parameter keyed by its
// id, then the processor's extra bytes.

#include <cmath>
#include <cstring>

#include "host/chunk_format.h"
#include "host/plugin.h"

namespace {
using chunk_format::appendBytes;
using chunk_format::appendU32;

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
    chunk_format::appendHeader(chunkBuffer, static_cast<uint32_t>(parameters.size()));
    for (int32_t i = 0; i < parameterCount(); ++i) {
        // One reading of the cell: the audio thread may write it between two loads.
        const float cell = normalized(i);
        chunk_format::appendEntry(chunkBuffer, parameters[i].id, parameters[i].toPlain(cell), cell);
    }
    std::vector<uint8_t> extra;
    saveExtraState(extra);
    appendU32(chunkBuffer, static_cast<uint32_t>(extra.size()));
    appendBytes(chunkBuffer, extra.data(), extra.size());
    return chunkBuffer;
}

int32_t Plugin::loadChunk(const uint8_t* bytes, intptr_t size) {
    if (!bytes || size < 0) return 0;
    const size_t total = static_cast<size_t>(size);
    size_t position = chunk_format::readEntries(bytes, total, [this](const chunk_format::Entry& entry) {
        for (int32_t i = 0; i < parameterCount(); ++i) {
            if (parameters[i].id != entry.id) continue;
            float value;
            if (chooseNormalized(parameters[i], entry.plain, entry.normalized, value)) storeNormalized(i, value);
            break;
        }
    });
    if (position == 0) return 0;

    uint32_t extraLength = 0;
    if (total - position >= 4) {
        extraLength = chunk_format::readU32(bytes + position);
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
