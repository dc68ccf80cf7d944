#pragma once
// The strip's parameter indices, fixed by registration order (the host's index), and
// their count. Tests and tools include this instead of keeping copies.

#include <cstdint>

namespace param {
enum : int32_t {
    Output = 0, CompIn = 1, Threshold = 2, Ratio = 3, EqIn = 4, Hp = 5, Lp = 6,
    LfFreq = 7, LfGain = 8, LmFreq = 9, LmGain = 10, HmFreq = 11, HmGain = 12,
    HfFreq = 13, HfGain = 14, Phase = 15, GainRed = 16, MeterL = 17, Attack = 18,
    Release = 19, AutoGain = 20, Pan = 21, MeterR = 22, Power = 23, Order = 24,
    Count = 25
};
}
