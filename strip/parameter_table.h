#pragma once
// The strip's 25 parameters as constant data, in registration order (= host index).
// The ids are the keys of the state chunk: they are part of the stored format.

#include <array>
#include <cstdint>
#include <span>

#include "host/parameters.h"
#include "strip/parameter_ids.h"

namespace strip {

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
    bool meter = false;                    // written by the strip, read by the host
    const char* comment = "";              // what it does, for hosts that show a description
};

inline constexpr const char* kRatioLabels[] = {"2", "4", "10"};
inline constexpr const char* kHpLabels[] = {"Off", "27 Hz", "47 Hz", "82 Hz", "150 Hz", "270 Hz"};
inline constexpr const char* kLpLabels[] = {"3.9 kHz", "5.6 kHz", "8.2 kHz", "12 kHz", "18 kHz", "Off"};
inline constexpr const char* kLfFreqLabels[] = {"Off", "33 Hz", "56 Hz", "100 Hz", "180 Hz", "330 Hz"};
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
constexpr ParameterRow continuous(const char* id, const char* name, const char* unit, float minValue,
                                  float maxValue, int32_t decimals, const char* comment) {
    return {ParameterKind::Continuous, id, name, unit, minValue, maxValue, 0.0f, decimals, {}, false, comment};
}
constexpr ParameterRow meter(const char* id, const char* name, const char* unit, float maxValue,
                             int32_t decimals, const char* comment) {
    return {ParameterKind::Continuous, id, name, unit, 0.0f, maxValue, 0.0f, decimals, {}, true, comment};
}
constexpr ParameterRow onOff(const char* id, const char* name, bool on, const char* comment) {
    return {ParameterKind::Switch, id, name, "", 0.0f, 1.0f, on ? 1.0f : 0.0f, 2, {}, false, comment};
}
constexpr ParameterRow choice(const char* id, const char* name, std::span<const char* const> labels,
                              int32_t defaultIndex, const char* comment) {
    return {ParameterKind::Choice, id,   name, "", 0.0f, static_cast<float>(labels.size() - 1),
            static_cast<float>(defaultIndex), 2, labels, false, comment};
}
}  // namespace detail

inline constexpr std::array<ParameterRow, param::Count> kParameterTable = {{
    detail::continuous("output", "Output", "dB", -12.0f, 12.0f, 1, "Output gain after both sections, in dB."),
    detail::onOff("compin", "Comp In", true, "Puts the compressor in the signal path."),
    detail::continuous("threshold", "Threshold", "dB", -40.0f, 10.0f, 1,
        "Compressor threshold control, in dB. Where compression starts depends on Ratio as well: at one "
        "setting ratio 2 compresses earlier and more softly than 4 or 10, so read the Gain Red. meter."),
    detail::choice("ratio", "Ratio", kRatioLabels, 1, "Compression ratio above the soft knee: 2, 4 or 10 to 1."),
    detail::onOff("eqin", "EQ In", true,
        "Puts the equaliser and both filters in the signal path (at 44.1, 48, 88.2 and 96 kHz; at other rates "
        "they are left out)."),
    detail::choice("hp", "HP Filter", kHpLabels, 0, "High-pass filter: its corner frequency, or Off."),
    detail::choice("lp", "LP Filter", kLpLabels, 5, "Low-pass filter: its corner frequency, or Off."),
    detail::choice("bsfreq", "LF Freq", kLfFreqLabels, 3, "Frequency of the low shelf (LF), or Off."),
    detail::continuous("bsgain", "LF Gain", "", -10.0f, 10.0f, 2,
        "Low shelf gain as a knob position from -10 to +10, 0 flat; not in dB: at 100 Hz and above "
        "+3 lifts the shelf by 3.3 dB, +5 by 5.8 dB and +10 by 18 dB (at 33 Hz 2.9, 5.1 and 16.8 dB), "
        "and the negative positions cut as much."),
    detail::choice("lofreq", "LM Freq", kLmFreqLabels, 4, "Centre frequency of the low-mid bell (LM), or Off."),
    detail::continuous("logain", "LM Gain", "", -10.0f, 10.0f, 2,
        "Low-mid bell gain as a knob position from -10 to +10; not in dB: boosts are close to the figure "
        "up to +5 (5.0 dB) and reach 11.8 to 12.2 dB at +10; cuts are deeper, -3 gives -3.7 dB, "
        "-5 gives -6.5 to -6.8 dB and -10 gives -18.7 to -20.0 dB. At 0 the bell lifts 0.2 dB."),
    detail::choice("upfreq", "HM Freq", kHmFreqLabels, 5, "Centre frequency of the high-mid bell (HM), or Off."),
    detail::continuous("upgain", "HM Gain", "", -10.0f, 10.0f, 2,
        "High-mid bell gain as a knob position from -10 to +10; not in dB: +3 gives 2.9 dB, +5 gives "
        "5.0 dB and +10 gives 11.8 dB; -3 gives -3.7 dB, -5 gives -6.5 dB and -10 gives -18.7 dB. "
        "At 0 the bell lifts 0.2 dB."),
    detail::choice("trfreq", "HF Freq", kHfFreqLabels, 4, "Frequency of the high shelf (HF), or Off."),
    detail::continuous("trgain", "HF Gain", "", -10.0f, 10.0f, 2,
        "High shelf gain as a knob position from -10 to +10, 0 flat; not in dB: +3 lifts the shelf by "
        "3.3 dB, +5 by 5.8 to 5.9 dB and +10 by 16.6 to 18.1 dB, and the negative positions cut as much."),
    detail::onOff("phase", "Phase", false, "Inverts the polarity of both outputs."),
    detail::meter("gainred", "Gain Red.", "dB", 20.0f, 1, "The compressor's gain reduction, in dB (0 to 20)."),
    detail::meter("vu", "Meter L", "", 23.0f, 0,
        "Left output level: the segment its smoothed RMS level is in, by the lower mark from -30 to +10 dB, "
        "with CLIP held after an overload."),
    detail::choice("attack", "Attack", kAttackLabels, 3, "Compressor attack time."),
    detail::choice("release", "Release", kReleaseLabels, 2,
        "Compressor release time; Auto returns fast after short peaks and slowly after long compression."),
    detail::onOff("autogain", "Auto Gain", false,
        "Automatic make-up gain: restores the loudness (ITU-R BS.1770) that compression takes away."),
    detail::continuous("pan", "Pan", "", -100.0f, 100.0f, 0, "Balance, from L 100 through C (0) to R 100."),
    detail::meter("meterr", "Meter R", "", 23.0f, 0,
        "Right output level: the segment its smoothed RMS level is in, by the lower mark from -30 to +10 dB, "
        "with CLIP held after an overload."),
    detail::onOff("power", "Power", true,
        "Processing on; off crossfades to the dry input without a click. A host's bypass button drives it."),
    detail::choice("order", "Order", kOrderLabels, 0,
        "Order of the two sections: the compressor first, or the equaliser first."),
}};

}  // namespace strip
