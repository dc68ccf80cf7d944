// The state chunk loader with arbitrary bytes: whatever a damaged or foreign project
// hands to effSetChunk, the plugin stays sound, and its own chunk still restores it.

#include "tests/fuzz/fuzz_host.h"

using fuzzhost::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzhost::Effect effect;
    // libFuzzer's buffer holds exactly size bytes: a read past the chunk is an ASan report.
    auto* bytes = const_cast<uint8_t*>(data);
    const intptr_t accepted = effect.dispatch(effSetChunk, static_cast<int32_t>(size & 1), static_cast<intptr_t>(size), bytes);
    require(accepted == 0 || accepted == 1, "effSetChunk answer", accepted);
    require(effect.dispatch(effSetChunk, 0, -static_cast<intptr_t>(size) - 1, bytes) == 0, "negative size accepted");
    effect.requireCellsInUnitRange();
    effect.requireTextsTerminated();

    // Whatever was loaded, the plugin's own chunk gives back exactly the same cells.
    void* saved = nullptr;
    const intptr_t savedSize = effect.dispatch(effGetChunk, 0, 0, &saved);
    require(savedSize > 12 && saved != nullptr, "effGetChunk", savedSize);
    const std::vector<uint8_t> copy(static_cast<uint8_t*>(saved), static_cast<uint8_t*>(saved) + savedSize);
    const std::vector<float> before = effect.cells();
    require(effect.dispatch(effSetChunk, 0, savedSize, const_cast<uint8_t*>(copy.data())) == 1, "own chunk refused");
    const std::vector<float> after = effect.cells();
    for (size_t i = 0; i < before.size(); ++i)
        require(std::memcmp(&before[i], &after[i], sizeof(float)) == 0, "own chunk changed a cell", static_cast<long>(i));

    effect.requireFiniteBlock();
    return 0;
}
