#include "strip/kavrel.h"

namespace {

// Gain position of a band gain in dB: -10 dB -> 0, 0 dB -> 0.5, +10 dB -> 1. The bank clamps.
double gainPosition(float gainDb) { return static_cast<double>(gainDb) / 20.0 + 0.5; }

}  // namespace

// The equaliser parameters as the kernel bank's settings record, read in a fixed order.
void Kavrel::pushEqSettings() {
    if (!bank) return;
    EqSettings e;
    e.eqIn = choiceOf(param::EqIn) != 0;
    e.hpCode = choiceOf(param::Hp) + 1;
    e.lpCode = choiceOf(param::Lp) + 1;
    const int32_t hfChoice = choiceOf(param::HfFreq);
    e.hfCode = hfChoice == 0 ? 1 : 7 - hfChoice;  // codes fall as the frequency rises
    e.hfVariant = false;
    e.hfGain = gainPosition(plainValue(param::HfGain));
    e.hmCode = choiceOf(param::HmFreq) + 1;
    const float hmGain = plainValue(param::HmGain);
    e.hmVariant = hmGain < 0.0f;  // cuts take the narrower curves
    e.hmGain = gainPosition(hmGain);
    e.lmCode = choiceOf(param::LmFreq) + 1;
    const float lmGain = plainValue(param::LmGain);
    e.lmVariant = lmGain < 0.0f;
    e.lmGain = gainPosition(lmGain);
    e.lfCode = choiceOf(param::LfFreq) + 1;
    e.lfVariant = true;
    e.lfGain = gainPosition(plainValue(param::LfGain));
    bank->applySettings(e);
}
