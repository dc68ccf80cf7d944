/*
 * Converts between the normalized 0..1 cell and the plain value, and turns plain values into text.
 * toPlain and toNormalized pick the mapping by the same tests, so a change to one needs its
 * inverse in the other: chunk loading compares toPlain of a stored cell with the stored plain
 * value.
 */
#include "host/parameters.h"

#include <cmath>
#include <utility>

#include "host/text.h"

namespace {
// -1 without labels, so the callers' test for last < 1 covers both no label and a single one.
int32_t lastChoice(const ParameterDescriptor& d) { return static_cast<int32_t>(d.choices.size()) - 1; }

// The mapping needs the ratio of the bounds and its logarithm; a range that touches zero or goes
// below it falls back to the skew mapping.
bool usesLogMapping(const ParameterDescriptor& d) {
    return d.logarithmic && d.minValue > 0.0f && d.maxValue > 0.0f;
}

// A Continuous text that rounds to zero must not show as negative zero ("-0.00").
void dropNegativeZeroSign(std::string& text) {
    if (text.empty() || text[0] != '-') return;
    // "-0.00" loses its sign; "-0.05" keeps it, because the scan stops at the 5.
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] != '0' && text[i] != '.') return;
    }
    text.erase(0, 1);
}
}  // namespace

ParameterDescriptor ParameterDescriptor::choice(std::string id, std::string name,
                                                std::vector<std::string> labels, int32_t defaultIndex) {
    ParameterDescriptor d;
    d.kind = ParameterKind::Choice;
    d.id = std::move(id);
    d.name = std::move(name);
    // Read before labels is moved from: three labels give the range 0..2.
    d.maxValue = labels.empty() ? 0.0f : static_cast<float>(labels.size() - 1);
    d.defaultValue = static_cast<float>(defaultIndex);
    d.choices = std::move(labels);
    return d;
}

float ParameterDescriptor::toPlain(float normalized) const {
    const float x = clampUnit(normalized);
    switch (kind) {
    case ParameterKind::Integer:
        return std::roundf(std::fmaf(x, maxValue - minValue, minValue));
    case ParameterKind::Choice: {
        const int32_t last = lastChoice(*this);
        if (last < 1) return 0.0f;
        long k = std::lroundf(x * static_cast<float>(last));
        if (k < 0) k = 0;
        if (k > last) k = last;
        return static_cast<float>(k);
    }
    case ParameterKind::Switch:
        return x >= 0.5f ? 1.0f : 0.0f;
    case ParameterKind::Continuous:
    default:
        // Equal steps of x multiply by equal factors: 20..20000 at x = 0.5 gives about 632.
        if (usesLogMapping(*this)) return minValue * std::pow(maxValue / minValue, x);
        if (skew == 1.0f) return std::fmaf(x, maxValue - minValue, minValue);
        // For 0..10 with skew 0.5, x = 0.5 gives 10 * 0.5^2 = 2.5; toNormalized takes 0.25^0.5
        // back to 0.5.
        return minValue + (maxValue - minValue) * std::pow(x, 1.0f / skew);
    }
}

float ParameterDescriptor::toNormalized(float plain) const {
    if (kind == ParameterKind::Choice) {
        const int32_t last = lastChoice(*this);
        if (last < 1) return 0.0f;
        return clampUnit(plain / static_cast<float>(last));
    }
    if (kind == ParameterKind::Switch) return plain >= 0.5f ? 1.0f : 0.0f;
    if (maxValue == minValue) return 0.0f;
    // Sorting the bounds lets minValue lie above maxValue; a NaN comes out as the lower bound. The
    // limit also keeps h within 0..1, so pow never sees a negative base.
    const float q = std::fmin(std::fmax(plain, std::fmin(minValue, maxValue)), std::fmax(minValue, maxValue));
    if (kind != ParameterKind::Integer && usesLogMapping(*this)) {
        return clampUnit(std::log(q / minValue) / std::log(maxValue / minValue));
    }
    const float h = (q - minValue) / (maxValue - minValue);
    if (kind == ParameterKind::Integer || skew == 1.0f) return clampUnit(h);
    return clampUnit(std::pow(h, skew));
}

std::string ParameterDescriptor::formatValue(float plain) const {
    char buffer[64];
    TextWriter out(buffer, sizeof buffer);
    switch (kind) {
    case ParameterKind::Integer:
        out.integer(std::lroundf(plain));
        return buffer;
    case ParameterKind::Choice: {
        if (choices.empty()) return {};
        // Limited before rounding, so no value (NaN included) rounds outside long.
        const float limited = std::fmin(std::fmax(plain, 0.0f), static_cast<float>(lastChoice(*this)));
        out.text(choices[static_cast<size_t>(std::lroundf(limited))].c_str());
        return buffer;
    }
    case ParameterKind::Switch:
        return plain >= 0.5f ? "On" : "Off";
    case ParameterKind::Continuous:
    default: {
        out.fixed(static_cast<double>(plain), decimals);
        std::string text = buffer;
        dropNegativeZeroSign(text);
        return text;
    }
    }
}

// Splits 0..1 into count equal slices, unlike toPlain, which rounds to the nearest label: with 4
// choices, 0.2 is index 0 here but label 1 there. The small offset lifts a product that lands just
// under a slice boundary.
int32_t choiceIndex(float normalized, int32_t count) {
    const float position = std::fmaf(normalized, static_cast<float>(count), 0.0001f);
    if (!(position >= 1.0f)) return 0;  // also NaN
    const float last = static_cast<float>(count - 1);
    // Returning here keeps 1.0 on the last index and huge values away from the integer cast.
    if (position >= last + 1.0f) return count > 0 ? count - 1 : 0;
    return static_cast<int32_t>(position);
}
