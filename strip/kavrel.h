#pragma once
// Kavrel, the channel strip: the one concrete processor. It reads the parameter cells
// into the signal path's per-block targets, runs the path, and writes and announces
// the meter readings it returns.

#include <array>
#include <cstdint>

#include "dsp/signal_path.h"
#include "host/plugin.h"
#include "strip/parameter_ids.h"

class Kavrel final : public Plugin {
public:
    Kavrel();  // [main]
    ~Kavrel() override;

    void prepare(int32_t maxBlockSize, double sampleRate) override;  // [main], [audio] from processBlock
    void reset() override;                                            // [audio], [main] while switching on
    void process(const ProcessBlock& block) override;                 // [audio]
    bool displayText(int32_t index, ParameterText& text, float plain) const override;  // [any], strip/display.cpp

    // [any] Readout figure of a band gain (index 8, 10, 12 or 14) at gainDb; NaN when the band is off.
    float bandGainReadout(int32_t index, float gainDb) const;

    // [any] choiceIndex of a Switch or Choice parameter's cell.
    int32_t choiceOf(int32_t index) const;

    // [audio] The path itself, for unit tests.
    const SignalPath& signalPath() const { return path; }

private:
    SignalTargets readTargets() const;
    EqSettings readEqSettings() const;
    void processSpan(const float* const in[2], float* const out[2], int32_t n, const bool outputsZero[2]);
    bool cellsMatchSnapshot();
    void takeSnapshot();
    void announceMeters(const MeterReadings& readings);
    void announceParametersIfPending();

    SignalPath path;                          // [audio]
    std::array<float, param::Count> snapshot{};  // [audio] the cells when the path fell asleep
    uint32_t snapshotWrites = 0;  // [audio] cellWriteCount() when the cells last matched the snapshot
    bool announcePending = false;             // [audio] the first block after a reset announces every cell
};
