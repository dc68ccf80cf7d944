#pragma once
// Kavrel, the channel strip: the one concrete processor. Its state is grouped by the
// room that owns it: the block flow, compressor and stage, meters and bypass live in
// dsp/, the equaliser engine in kernels/.

#include <cstdint>
#include <memory>

#include "host/plugin.h"
#include "dsp/block.h"
#include "dsp/bypass.h"
#include "dsp/compressor.h"
#include "dsp/compressor_stage.h"
#include "dsp/meters.h"
#include "kernels/bank.h"

// Parameter indices, fixed by registration order (the host's index).
namespace param {
enum : int32_t {
    Output = 0, CompIn = 1, Threshold = 2, Ratio = 3, EqIn = 4, Hp = 5, Lp = 6,
    LfFreq = 7, LfGain = 8, LmFreq = 9, LmGain = 10, HmFreq = 11, HmGain = 12,
    HfFreq = 13, HfGain = 14, Phase = 15, GainRed = 16, MeterL = 17, Attack = 18,
    Release = 19, AutoGain = 20, Pan = 21, MeterR = 22, Power = 23, Order = 24,
    Count = 25
};
}

class Kavrel final : public Plugin {
public:
    Kavrel();
    ~Kavrel() override;

    void prepare(int32_t maxBlockSize, double sampleRate) override;  // kernels/prepare.cpp
    void reset() override;                                            // dsp/block.cpp
    void process(const ProcessBlock& block) override;                 // dsp/block.cpp
    bool displayText(int32_t index, ParameterText& text, float plain) const override;  // strip/display.cpp

    // Readout figure of a band gain (index 8, 10, 12 or 14) at gainDb; NaN when the band is off.
    float bandGainReadout(int32_t index, float gainDb) const;

    // choiceIndex of a Switch or Choice parameter's cell.
    int32_t choiceOf(int32_t index) const;

private:
    friend struct KavrelProbe;  // unit tests

    void pushEqSettings();  // dsp/eq_settings.cpp

    // Block flow (dsp/block.cpp).
    BlockTargets readTargets() const;
    void processSpan(const float* const in[2], float* const out[2], int32_t n);
    void runChunk(float* left, float* right, int32_t c, const BlockTargets& targets, BlockSums& sums);
    void writeOutputStage(const float* left, const float* right, int32_t c, const BlockTargets& targets,
                          float* out0, float* out1, BlockSums& sums);
    void runSleepingBlock(float* const out[2], int32_t n);
    bool compressorAtRest(const BlockTargets& targets) const;
    void decideSleep(bool silentInput, int32_t n, const BlockTargets& targets, float outputPeak);
    int32_t snapshotSlots() const;
    bool parametersMatchSnapshot() const;
    void takeSnapshot();
    void publishParametersIfPending();

    // Compressor (dsp/kavrel_compressor.cpp).
    void designCompressor();
    void readCompressorChoices(int32_t& ratio, int32_t& attack, int32_t& release) const;
    void refreshCompressor();
    void stepThreshold(float target);
    void resetCompressor(const BlockTargets& targets);
    void runCompressorStage(float* left, float* right, int32_t n, float a, float b, bool autoGain,
                            double& energyPre, double& energyPost);

    // Meters (dsp/kavrel_meters.cpp).
    void updateMeters(int32_t n, const double sumOfSquares[2], const float peaks[2], bool resetLevels);
    void publishMeter(int32_t index, float normalizedValue);

    FlowState flow;
    CompressorControls compressorControls;
    CompressorModel compressor;
    CompressorStage stage;
    MeterState meters;
    BypassFader bypass;
    std::unique_ptr<KernelBank> bank;
    bool bankReady = false;
};
