#include "strip/kavrel.h"

#include "strip/parameter_table.h"

namespace {
ParameterDescriptor makeDescriptor(const strip::ParameterRow& row) {
    if (row.kind == ParameterKind::Choice) {
        return ParameterDescriptor::choice(row.id, row.name, {row.labels.begin(), row.labels.end()},
                                           static_cast<int32_t>(row.defaultValue));
    }
    ParameterDescriptor d;
    d.kind = row.kind;
    d.id = row.id;
    d.name = row.name;
    d.unit = row.unit;
    d.minValue = row.minValue;
    d.maxValue = row.maxValue;
    d.defaultValue = row.defaultValue;
    d.decimals = row.decimals;
    d.meter = row.meter;
    return d;
}
}  // namespace

Kavrel::Kavrel() : bank(std::make_unique<KernelBank>()) {
    productName = "Kavrel";
    vendorName = "Wendrask";
    uniqueId = ('K' << 24) | ('v' << 16) | ('7' << 8) | 'q';
    version = 1002;
    isSynth = false;
    numInputs = 2;
    numOutputs = 2;
    receivesMidi = false;
    sendsMidi = false;
    initialDelay = 0;
    tailSize = 44100;
    for (const strip::ParameterRow& row : strip::kParameterTable) addParameter(makeDescriptor(row));
}

Kavrel::~Kavrel() = default;

int32_t Kavrel::choiceOf(int32_t index) const {
    const ParameterDescriptor& d = descriptor(index);
    const int32_t count = d.kind == ParameterKind::Switch ? 2 : static_cast<int32_t>(d.choices.size());
    return choiceIndex(normalized(index), count);
}

// The one processor per effect record; a failed construction (out of memory) is null.
Plugin* createPlugin() noexcept {
    try {
        return new Kavrel();
    } catch (...) {
        return nullptr;
    }
}

// Stable: LV2 hosts store it in their projects.
const char* pluginUri() noexcept { return "urn:wendrask:kavrel"; }
