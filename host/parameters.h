#pragma once
// Parameter descriptors and the mappings between normalized (0..1) and plain values.
// Descriptors are read-only after construction, so every thread may read them.

#include <cstdint>
#include <string>
#include <vector>

enum class ParameterKind : int32_t { Continuous = 0, Integer = 1, Switch = 2, Choice = 3 };

struct ParameterDescriptor {
    ParameterKind kind = ParameterKind::Continuous;
    std::string id;
    std::string name;
    std::string unit;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float defaultValue = 0.0f;
    float skew = 1.0f;
    bool logarithmic = false;
    int32_t decimals = 2;
    bool automatable = true;
    std::vector<std::string> choices;
    // Written by the processor for the host to read (a meter), never by the host; plugin
    // formats with output ports publish it as one.
    bool meter = false;
    // What the control does, in a sentence or two, for hosts that show a description
    // beside the control (LV2's rdfs:comment); may be empty.
    std::string comment;

    // A Choice descriptor over the given labels with a default label index.
    static ParameterDescriptor choice(std::string id, std::string name,
                                      std::vector<std::string> labels, int32_t defaultIndex);

    float toPlain(float normalized) const;
    float toNormalized(float plain) const;
    std::string formatValue(float plain) const;
};

// x limited to 0..1 (NaN passes through: callers that store a value reject it first).
inline float clampUnit(float x) {
    if (x > 1.0f) return 1.0f;
    if (x < 0.0f) return 0.0f;
    return x;
}

// The index a Switch or Choice cell selects: trunc(fmaf(v, count, 0.0001)) limited to
// 0..count-1 (count = 2 for a Switch). This, not toPlain, is what the strip acts on.
int32_t choiceIndex(float normalized, int32_t count);
