// Text entry with arbitrary texts on every index: a refused text changes nothing, an
// accepted one leaves every cell finite and in 0..1, and the strip still plays.

#include "tests/fuzz/fuzz_host.h"

using fuzzhost::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzhost::Effect effect;
    // An exactly sized zero-terminated copy: a read past the terminator is an ASan report.
    std::vector<char> text(data, data + size);
    text.push_back('\0');

    for (int32_t index = -2; index < effect.numParams() + 2; ++index) {
        const std::vector<float> before = effect.cells();
        const intptr_t accepted = effect.dispatch(effString2Parameter, index, 0, text.data());
        require(accepted == 0 || accepted == 1, "effString2Parameter answer", accepted);
        const bool inRange = index >= 0 && index < effect.numParams();
        require(inRange || accepted == 0, "text accepted for a parameter that does not exist", index);
        if (accepted == 0) {
            const std::vector<float> after = effect.cells();
            require(std::memcmp(before.data(), after.data(), before.size() * sizeof(float)) == 0,
                    "refused text changed a cell", index);
        }
        effect.requireCellsInUnitRange();
    }
    require(effect.dispatch(effString2Parameter, 0, 0, nullptr) == 0, "null text accepted");
    effect.requireTextsTerminated();
    effect.requireFiniteBlock();
    return 0;
}
