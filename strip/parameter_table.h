/*
 * Describes every control and meter of the strip at compile time. Small constexpr helpers each
 * fill one kind of row, and the Kavrel constructor walks the finished array, turning each row into
 * a descriptor and registering it. A row's position thus becomes the index that the constants in
 * param name, so a row moved without its enumerator makes the strip read another parameter's cell.
 * Label order matters just as much, since readEqSettings computes filter and band entries from
 * label positions.
 */
#pragma once
// The strip's 25 parameters as constant data, in registration order (= host index).
// The ids are the keys of the state chunk: they are part of the stored format.

#include <array>
#include <cstdint>
#include <span>

#include "host/parameters.h"
#include "strip/parameter_ids.h"

namespace strip {

// The helpers below fill this aggregate by position, so a field inserted in the middle shifts the
// values after it. For a Choice, makeDescriptor passes on only id, name, labels and default.
struct ParameterRow {
    ParameterKind kind;
    const char* id;
    const char* name;
    const char* unit;
    float minValue;
    float maxValue;
    float defaultValue;  // a label index for a Choice
    int32_t decimals;
    std::span<const char* const> labels;  // Choice only
    // Rows with this flag are left out of the sleep snapshot and of the announcement after a
    // reset.
    bool meter = false;                    // written by the strip, read by the host
};

inline constexpr const char* kRatioLabels[] = {"2", "4", "10"};
inline constexpr const char* kHpLabels[] = {"Off", "27 Hz", "47 Hz", "82 Hz", "150 Hz", "270 Hz"};
// Off comes last here, unlike the other lists, hence the default index 5 in the table.
inline constexpr const char* kLpLabels[] = {"3.9 kHz", "5.6 kHz", "8.2 kHz", "12 kHz", "18 kHz", "Off"};
inline constexpr const char* kLfFreqLabels[] = {"Off", "33 Hz", "56 Hz", "100 Hz", "180 Hz", "330 Hz"};
// Position k selects entry 2k-1 for a boost and 2k for a cut: 390 Hz is position 4, so entry 7 or
// 8.
inline constexpr const char* kLmFreqLabels[] = {"Off",    "220 Hz", "270 Hz", "330 Hz",  "390 Hz", "470 Hz",
                                                "560 Hz", "680 Hz", "820 Hz", "1.0 kHz", "1.2 kHz"};
inline constexpr const char* kHmFreqLabels[] = {"Off",     "1.5 kHz", "1.8 kHz", "2.2 kHz", "2.7 kHz", "3.3 kHz",
                                                "3.9 kHz", "4.7 kHz", "5.6 kHz", "6.8 kHz", "8.2 kHz"};
// readEqSettings reverses this list with 6 - position, where 6 is the label count: 10 kHz is 4,
// becomes 2 and selects entry 3. A label added here changes that constant too.
inline constexpr const char* kHfFreqLabels[] = {"Off", "3.3 kHz", "4.7 kHz", "6.8 kHz", "10 kHz", "15 kHz"};
inline constexpr const char* kAttackLabels[] = {"0.1 ms", "0.3 ms", "1 ms", "3 ms", "10 ms", "30 ms"};
inline constexpr const char* kReleaseLabels[] = {"0.1 s", "0.3 s", "0.6 s", "1.2 s", "Auto"};
inline constexpr const char* kOrderLabels[] = {"Comp > EQ", "EQ > Comp"};

namespace detail {
// The default is fixed at 0, so the range has to include 0.
constexpr ParameterRow continuous(const char* id, const char* name, const char* unit, float minValue,
                                  float maxValue, int32_t decimals) {
    return {ParameterKind::Continuous, id, name, unit, minValue, maxValue, 0.0f, decimals, {}};
}
constexpr ParameterRow meter(const char* id, const char* name, const char* unit, float maxValue,
                             int32_t decimals) {
    return {ParameterKind::Continuous, id, name, unit, 0.0f, maxValue, 0.0f, decimals, {}, true};
}
constexpr ParameterRow onOff(const char* id, const char* name, bool on) {
    return {ParameterKind::Switch, id, name, "", 0.0f, 1.0f, on ? 1.0f : 0.0f, 2, {}};
}
// The range follows from the labels: six of them give 0 to 5. The list must not be empty, because
// the subtraction is unsigned.
constexpr ParameterRow choice(const char* id, const char* name, std::span<const char* const> labels,
                              int32_t defaultIndex) {
    return {ParameterKind::Choice, id,   name, "", 0.0f, static_cast<float>(labels.size() - 1),
            static_cast<float>(defaultIndex), 2, labels};
}
}  // namespace detail

// Surplus rows fail to compile, but a row too few leaves an empty one with a null id at the end.
inline constexpr std::array<ParameterRow, param::Count> kParameterTable = {{
    detail::continuous("output", "Output", "dB", -12.0f, 12.0f, 1),
    detail::onOff("compin", "Comp In", true),
    detail::continuous("threshold", "Threshold", "dB", -40.0f, 10.0f, 1),
    detail::choice("ratio", "Ratio", kRatioLabels, 1),
    detail::onOff("eqin", "EQ In", true),
    detail::choice("hp", "HP Filter", kHpLabels, 0),
    detail::choice("lp", "LP Filter", kLpLabels, 5),
    detail::choice("bsfreq", "LF Freq", kLfFreqLabels, 3),
    detail::continuous("bsgain", "LF Gain", "", -10.0f, 10.0f, 2),
    detail::choice("lofreq", "LM Freq", kLmFreqLabels, 4),
    detail::continuous("logain", "LM Gain", "", -10.0f, 10.0f, 2),
    detail::choice("upfreq", "HM Freq", kHmFreqLabels, 5),
    detail::continuous("upgain", "HM Gain", "", -10.0f, 10.0f, 2),
    detail::choice("trfreq", "HF Freq", kHfFreqLabels, 4),
    detail::continuous("trgain", "HF Gain", "", -10.0f, 10.0f, 2),
    detail::onOff("phase", "Phase", false),
    detail::meter("gainred", "Gain Red.", "dB", 20.0f, 1),
    detail::meter("vu", "Meter L", "", 23.0f, 0),
    detail::choice("attack", "Attack", kAttackLabels, 3),
    detail::choice("release", "Release", kReleaseLabels, 2),
    detail::onOff("autogain", "Auto Gain", false),
    detail::continuous("pan", "Pan", "", -100.0f, 100.0f, 0),
    detail::meter("meterr", "Meter R", "", 23.0f, 0),
    detail::onOff("power", "Power", true),
    detail::choice("order", "Order", kOrderLabels, 0),
}};

}  // namespace strip
