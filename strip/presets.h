#pragma once
// The factory presets as constant data: each names the parameters it sets away from
// their defaults, in plain values by id (a choice by its label). Every face writes them
// out from here: the LV2 bundle's presets, the .fxp files, kavrel-render --preset.
// docs/presets.md tells what each does and what it measured on the demo.

#include <array>
#include <span>
#include <string_view>

#include "host/presets.h"
#include "strip/parameter_table.h"

namespace strip {

namespace detail {
// The index of a label; a label that is not there stops the build.
consteval float label(std::span<const char* const> labels, std::string_view text) {
    for (size_t k = 0; k < labels.size(); ++k)
        if (std::string_view(labels[k]) == text) return static_cast<float>(k);
    throw "no such label";
}
}  // namespace detail

namespace preset_settings {
using detail::label;

inline constexpr PresetSetting kVocal[] = {
    {"threshold", -20.5f}, {"ratio", label(kRatioLabels, "4")}, {"attack", label(kAttackLabels, "3 ms")},
    {"release", label(kReleaseLabels, "Auto")}, {"autogain", 1.0f},
    {"hp", label(kHpLabels, "82 Hz")}, {"bsfreq", label(kLfFreqLabels, "180 Hz")}, {"bsgain", -1.0f},
    {"lofreq", label(kLmFreqLabels, "390 Hz")}, {"logain", -2.0f},
    {"upfreq", label(kHmFreqLabels, "3.3 kHz")}, {"upgain", 2.0f},
    {"trfreq", label(kHfFreqLabels, "10 kHz")}, {"trgain", 2.0f},
};
inline constexpr PresetSetting kSpeech[] = {
    {"threshold", -24.0f}, {"ratio", label(kRatioLabels, "4")}, {"attack", label(kAttackLabels, "3 ms")},
    {"release", label(kReleaseLabels, "Auto")}, {"autogain", 1.0f},
    {"hp", label(kHpLabels, "82 Hz")}, {"bsfreq", label(kLfFreqLabels, "180 Hz")}, {"bsgain", -2.0f},
    {"lofreq", label(kLmFreqLabels, "330 Hz")}, {"logain", -2.0f},
    {"upfreq", label(kHmFreqLabels, "2.7 kHz")}, {"upgain", 2.0f},
    {"trfreq", label(kHfFreqLabels, "10 kHz")}, {"trgain", 1.0f},
    {"lp", label(kLpLabels, "18 kHz")},
};
inline constexpr PresetSetting kAcousticGuitar[] = {
    {"threshold", -16.5f}, {"ratio", label(kRatioLabels, "2")}, {"attack", label(kAttackLabels, "10 ms")},
    {"release", label(kReleaseLabels, "0.3 s")}, {"autogain", 1.0f},
    {"hp", label(kHpLabels, "82 Hz")}, {"bsfreq", label(kLfFreqLabels, "100 Hz")}, {"bsgain", -1.0f},
    {"lofreq", label(kLmFreqLabels, "220 Hz")}, {"logain", -3.0f},
    {"upfreq", label(kHmFreqLabels, "4.7 kHz")}, {"upgain", 1.0f},
    {"trfreq", label(kHfFreqLabels, "10 kHz")}, {"trgain", 2.0f},
};
inline constexpr PresetSetting kElectricGuitar[] = {
    {"threshold", -16.5f}, {"ratio", label(kRatioLabels, "2")}, {"attack", label(kAttackLabels, "10 ms")},
    {"release", label(kReleaseLabels, "0.3 s")}, {"autogain", 1.0f},
    {"hp", label(kHpLabels, "82 Hz")}, {"lp", label(kLpLabels, "12 kHz")},
    {"bsfreq", label(kLfFreqLabels, "100 Hz")}, {"bsgain", -1.0f},
    {"lofreq", label(kLmFreqLabels, "470 Hz")}, {"logain", -2.0f},
    {"upfreq", label(kHmFreqLabels, "2.2 kHz")}, {"upgain", 2.0f},
    {"trfreq", label(kHfFreqLabels, "10 kHz")}, {"trgain", -1.0f},
};
inline constexpr PresetSetting kBass[] = {
    {"threshold", -20.0f}, {"ratio", label(kRatioLabels, "4")}, {"attack", label(kAttackLabels, "10 ms")},
    {"release", label(kReleaseLabels, "0.3 s")}, {"autogain", 1.0f},
    {"hp", label(kHpLabels, "27 Hz")}, {"lp", label(kLpLabels, "8.2 kHz")},
    {"bsfreq", label(kLfFreqLabels, "56 Hz")}, {"bsgain", 2.0f},
    {"lofreq", label(kLmFreqLabels, "270 Hz")}, {"logain", -2.0f},
    {"upfreq", label(kHmFreqLabels, "1.5 kHz")}, {"upgain", 1.0f},
    {"trfreq", label(kHfFreqLabels, "Off")},
};
inline constexpr PresetSetting kKick[] = {
    {"output", -1.5f},  // the boosted low end keeps its peaks under full scale
    {"threshold", -21.0f}, {"ratio", label(kRatioLabels, "4")}, {"attack", label(kAttackLabels, "10 ms")},
    {"release", label(kReleaseLabels, "0.1 s")}, {"autogain", 1.0f},
    {"hp", label(kHpLabels, "27 Hz")}, {"bsfreq", label(kLfFreqLabels, "56 Hz")}, {"bsgain", 3.0f},
    {"lofreq", label(kLmFreqLabels, "330 Hz")}, {"logain", -4.0f},
    {"upfreq", label(kHmFreqLabels, "3.3 kHz")}, {"upgain", 3.0f},
    {"trfreq", label(kHfFreqLabels, "Off")},
};
inline constexpr PresetSetting kSnare[] = {
    {"threshold", -19.0f}, {"ratio", label(kRatioLabels, "4")}, {"attack", label(kAttackLabels, "3 ms")},
    {"release", label(kReleaseLabels, "0.1 s")}, {"autogain", 1.0f},
    {"hp", label(kHpLabels, "82 Hz")}, {"bsfreq", label(kLfFreqLabels, "180 Hz")}, {"bsgain", 1.0f},
    {"lofreq", label(kLmFreqLabels, "470 Hz")}, {"logain", -2.0f},
    {"upfreq", label(kHmFreqLabels, "5.6 kHz")}, {"upgain", 2.0f},
    {"trfreq", label(kHfFreqLabels, "10 kHz")}, {"trgain", 1.0f},
};
inline constexpr PresetSetting kDrumBus[] = {
    {"threshold", -16.5f}, {"ratio", label(kRatioLabels, "4")}, {"attack", label(kAttackLabels, "10 ms")},
    {"release", label(kReleaseLabels, "Auto")}, {"autogain", 1.0f},
    {"hp", label(kHpLabels, "27 Hz")}, {"bsfreq", label(kLfFreqLabels, "56 Hz")}, {"bsgain", 1.0f},
    {"lofreq", label(kLmFreqLabels, "390 Hz")}, {"logain", -1.0f},
    {"upfreq", label(kHmFreqLabels, "Off")},
    {"trfreq", label(kHfFreqLabels, "10 kHz")}, {"trgain", 1.0f},
};
inline constexpr PresetSetting kPiano[] = {
    {"threshold", -16.5f}, {"ratio", label(kRatioLabels, "2")}, {"attack", label(kAttackLabels, "30 ms")},
    {"release", label(kReleaseLabels, "Auto")}, {"autogain", 1.0f},
    {"hp", label(kHpLabels, "27 Hz")}, {"bsfreq", label(kLfFreqLabels, "100 Hz")}, {"bsgain", 0.0f},
    {"lofreq", label(kLmFreqLabels, "270 Hz")}, {"logain", -1.0f},
    {"upfreq", label(kHmFreqLabels, "Off")},
    {"trfreq", label(kHfFreqLabels, "10 kHz")}, {"trgain", 1.0f},
};
inline constexpr PresetSetting kMixBusGentle[] = {
    {"threshold", -13.5f}, {"ratio", label(kRatioLabels, "2")}, {"attack", label(kAttackLabels, "30 ms")},
    {"release", label(kReleaseLabels, "Auto")}, {"autogain", 1.0f},
    {"hp", label(kHpLabels, "27 Hz")}, {"bsfreq", label(kLfFreqLabels, "Off")},
    {"lofreq", label(kLmFreqLabels, "Off")}, {"upfreq", label(kHmFreqLabels, "Off")},
    {"trfreq", label(kHfFreqLabels, "15 kHz")}, {"trgain", 1.0f},
};
inline constexpr PresetSetting kMasterLight[] = {
    {"threshold", -11.5f}, {"ratio", label(kRatioLabels, "2")}, {"attack", label(kAttackLabels, "30 ms")},
    {"release", label(kReleaseLabels, "Auto")}, {"autogain", 1.0f},
    {"hp", label(kHpLabels, "27 Hz")}, {"bsfreq", label(kLfFreqLabels, "Off")},
    {"lofreq", label(kLmFreqLabels, "Off")}, {"upfreq", label(kHmFreqLabels, "Off")},
    {"trfreq", label(kHfFreqLabels, "Off")},
};
}  // namespace preset_settings

inline constexpr std::array<FactoryPreset, 12> kFactoryPresets = {{
    {"Default", "default", "The strip as it loads: every control at its default.", {}},
    {"Vocal", "vocal", "Lead vocal: rumble off, less mud and boom, presence and air; medium compression with auto "
     "release and make-up.", preset_settings::kVocal},
    {"Speech / Podcast", "speech", "Spoken voice: low cut, lighter chest, a little clarity; steady compression "
     "with auto release and make-up, for an even level.", preset_settings::kSpeech},
    {"Acoustic Guitar", "acoustic-guitar", "Acoustic guitar: boom under the body resonance taken down, a little "
     "sparkle; light ratio-2 compression with slow attack that keeps the pick.", preset_settings::kAcousticGuitar},
    {"Electric Guitar", "electric-guitar", "Electric guitar (a mono source on a pedalboard too): rumble and fizz "
     "cut, less boxiness, some bite; light levelling.", preset_settings::kElectricGuitar},
    {"Bass", "bass", "Bass guitar or synth bass: the sub kept, the low mids cleared, some growl; firm levelling "
     "with the attack left through.", preset_settings::kBass},
    {"Kick", "kick", "Kick drum: the thump lifted, the box cut, some beater click; punchy compression with a fast "
     "release.", preset_settings::kKick},
    {"Snare", "snare", "Snare drum: body and crack lifted, the ring around 470 Hz reduced; fast compression for "
     "snap.", preset_settings::kSnare},
    {"Drum Bus", "drum-bus", "Drum group: glue compression with the transients let through, a touch of weight and "
     "air.", preset_settings::kDrumBus},
    {"Piano", "piano", "Piano: a little less low-mid weight and a little air; gentle ratio-2 compression with slow "
     "attack.", preset_settings::kPiano},
    {"Mix Bus Gentle", "mix-bus-gentle", "Mix bus: a gentle ratio-2 glue of about two decibels on peaks, a "
     "touch of air, the equaliser otherwise flat.", preset_settings::kMixBusGentle},
    {"Master Light", "master-light", "Master: light ratio-2 peak control with make-up, the equaliser flat but "
     "for a sub-sonic filter.", preset_settings::kMasterLight},
}};

// The plain value a preset gives a parameter of the table: its setting, else the default.
constexpr float presetValue(const FactoryPreset& preset, const ParameterRow& row) {
    for (const PresetSetting& s : preset.settings)
        if (std::string_view(s.id) == row.id) return s.plain;
    return row.defaultValue;
}

}  // namespace strip
