#pragma once
// The equaliser engine: six table-driven biquad-cascade stages (HP, LP, HF, HM, LM, LF).
// Placeholder interface until the engine lands; the block flow only uses it while
// Kavrel::bankReady is true, which it never is yet.

#include <cstdint>

// The equaliser's settings as the bank takes them.
struct EqSettings {
    int32_t hpCode = 1;
    int32_t lpCode = 6;
    int32_t hfCode = 1;
    bool hfVariant = false;
    double hfGain = 0.5;
    int32_t hmCode = 1;
    bool hmVariant = false;
    double hmGain = 0.5;
    int32_t lmCode = 1;
    bool lmVariant = false;
    double lmGain = 0.5;
    int32_t lfCode = 1;
    bool lfVariant = true;
    double lfGain = 0.5;
    bool eqIn = true;
};

struct KernelBank {
    bool configureForRate(int32_t, double) { return false; }
    void applySettings(const EqSettings&) {}
    void snapToTargets() {}
    void processFrames(float* const*, int32_t, int32_t) {}
    bool isSettled() const { return true; }
};
