#include "strip/kavrel.h"

#include <algorithm>
#include <cmath>

#include "kernels/bank.h"
#include "strip/parameter_table.h"
#include "strip/presets.h"

namespace {

// Table entry of a band for its frequency position (0 = off, then 1.. in table order):
// off is entry 0, and each frequency has two entries, its curve and the variant after it.
int32_t bandEntry(int32_t position, bool variant) { return position == 0 ? 0 : 2 * position - 1 + (variant ? 1 : 0); }

// Gain position of a band gain in dB: -10 dB -> 0, 0 dB -> 0.5, +10 dB -> 1. The bank clamps.
double gainPosition(float gainDb) { return static_cast<double>(gainDb) / 20.0 + 0.5; }

ParameterDescriptor makeDescriptor(const strip::ParameterRow& row) {
    if (row.kind == ParameterKind::Choice) {
        ParameterDescriptor d = ParameterDescriptor::choice(row.id, row.name, {row.labels.begin(), row.labels.end()},
                                                            static_cast<int32_t>(row.defaultValue));
        d.comment = row.comment;
        return d;
    }
    ParameterDescriptor d;
    d.kind = row.kind;
    d.id = row.id;
    d.name = row.name;
    d.unit = row.unit;
    d.minValue = row.minValue;
    d.maxValue = row.maxValue;
    d.defaultValue = row.defaultValue;
    d.decimals = row.decimals;
    d.meter = row.meter;
    d.comment = row.comment;
    return d;
}
}  // namespace

Kavrel::Kavrel() {
    productName = "Kavrel";
    vendorName = "Wendrask";
    uniqueId = ('K' << 24) | ('v' << 16) | ('7' << 8) | 'q';
    version = 1002;
    isSynth = false;
    numInputs = 2;
    numOutputs = 2;
    receivesMidi = false;
    sendsMidi = false;
    initialDelay = 0;
    tailSize = 44100;
    bypassParameter = param::Power;
    description =
        "Stereo channel strip: high- and low-pass filters, a four-band equaliser (shelves and bells), a "
        "feedback compressor with soft knee, auto release and loudness-based make-up gain, output gain, "
        "phase, balance and a click-free power switch, with level and gain-reduction meters.";
    for (const strip::ParameterRow& row : strip::kParameterTable) addParameter(makeDescriptor(row));
}

Kavrel::~Kavrel() = default;

int32_t Kavrel::choiceOf(int32_t index) const {
    const ParameterDescriptor& d = descriptor(index);
    const int32_t count = d.kind == ParameterKind::Switch ? 2 : static_cast<int32_t>(d.choices.size());
    return choiceIndex(normalized(index), count);
}

SignalTargets Kavrel::readTargets() const {
    SignalTargets t;
    t.outputGain = powf(10.0f, plainValue(param::Output) / 20.0f);
    t.phaseGain = choiceOf(param::Phase) == 0 ? 1.0f : -1.0f;
    t.pan = panGains(plainValue(param::Pan));
    t.powerOn = choiceOf(param::Power) != 0;
    t.order = choiceOf(param::Order);
    t.compressorIn = choiceOf(param::CompIn) != 0;
    t.autoGain = choiceOf(param::AutoGain) != 0;
    t.threshold = plainValue(param::Threshold);
    t.ratioChoice = choiceOf(param::Ratio);
    t.attackChoice = choiceOf(param::Attack);
    t.releaseChoice = choiceOf(param::Release);
    t.equaliser = readEqSettings();
    return t;
}

// The equaliser parameters as the kernel bank's settings record, read in a fixed order:
// the one translation from the parameters' choices to the tables' entries.
EqSettings Kavrel::readEqSettings() const {
    EqSettings e;
    e.eqIn = choiceOf(param::EqIn) != 0;
    e.hpEntry = choiceOf(param::Hp);
    e.lpEntry = choiceOf(param::Lp);
    const int32_t hfChoice = choiceOf(param::HfFreq);
    e.hfEntry = bandEntry(hfChoice == 0 ? 0 : 6 - hfChoice, false);  // HF entries fall as the frequency rises
    e.hfGain = gainPosition(plainValue(param::HfGain));
    const float hmGain = plainValue(param::HmGain);
    e.hmEntry = bandEntry(choiceOf(param::HmFreq), hmGain < 0.0f);  // cuts take the narrower curves
    e.hmGain = gainPosition(hmGain);
    const float lmGain = plainValue(param::LmGain);
    e.lmEntry = bandEntry(choiceOf(param::LmFreq), lmGain < 0.0f);
    e.lmGain = gainPosition(lmGain);
    e.lfEntry = bandEntry(choiceOf(param::LfFreq), true);  // LF takes the second entry of each frequency
    e.lfGain = gainPosition(plainValue(param::LfGain));
    return e;
}

// The path's buffers have a fixed size: only the rate matters.
void Kavrel::prepare(int32_t, double sampleRate) {
    path.prepare(sampleRate);
    reset();
}

void Kavrel::reset() {
    path.reset(readTargets());
    announcePending = true;
}

void Kavrel::process(const ProcessBlock& block) {
    if (block.numOutputs < 2 || !block.outputs || !block.inputs || block.numInputs < 2) return;
    // The dry rings hold kMaxSpan frames; longer blocks run as consecutive spans so the
    // dry signal of every frame is its own input.
    for (int32_t offset = 0; offset < block.numFrames; offset += SignalPath::kMaxSpan) {
        const int32_t n = std::min(SignalPath::kMaxSpan, block.numFrames - offset);
        const auto shifted = [offset](float* channel) { return channel ? channel + offset : nullptr; };
        const float* in[2] = {shifted(block.inputs[0]), shifted(block.inputs[1])};
        float* out[2] = {shifted(block.outputs[0]), shifted(block.outputs[1])};
        const bool outputsZero[2] = {(block.clearedOutputs & 1u) != 0, (block.clearedOutputs & 2u) != 0};
        processSpan(in, out, n, outputsZero);
    }
}

void Kavrel::processSpan(const float* const in[2], float* const out[2], int32_t n, const bool outputsZero[2]) {
    const bool silent = path.takeInput(in, n);
    if (path.asleep() && silent && cellsMatchSnapshot()) {
        announceMeters(path.processAsleep(in, out, n, choiceOf(param::Power) != 0, outputsZero));
    } else {
        announceMeters(path.process(in, out, n, silent, readTargets()));
        if (path.asleep()) takeSnapshot();
    }
    announceParametersIfPending();
}

// No store to a cell since they last matched: they still do, without reading them (a
// sleeping instance then touches none of its cells' cache lines).
bool Kavrel::cellsMatchSnapshot() {
    const uint32_t writes = cellWriteCount();
    if (writes == snapshotWrites) return true;
    for (int32_t i = 0; i < param::Count; ++i) {
        if (descriptor(i).meter) continue;
        if (normalized(i) != snapshot[static_cast<size_t>(i)]) return false;
    }
    snapshotWrites = writes;
    return true;
}

void Kavrel::takeSnapshot() {
    snapshotWrites = cellWriteCount();
    for (int32_t i = 0; i < param::Count; ++i)
        snapshot[static_cast<size_t>(i)] = descriptor(i).meter ? 0.0f : normalized(i);
}

// The meter cells are written like any value and announced as automation.
void Kavrel::announceMeters(const MeterReadings& readings) {
    const int32_t levelParameters[2] = {param::MeterL, param::MeterR};
    for (int32_t c = 0; c < 2; ++c) {
        if (!readings.levelChanged[c]) continue;
        setPlain(levelParameters[c], static_cast<float>(readings.levelCode[c]));
        notifyHost(levelParameters[c]);
    }
    if (!readings.gainReductionChanged) return;
    setPlain(param::GainRed, readings.gainReductionDb);
    notifyHost(param::GainRed);
}

void Kavrel::announceParametersIfPending() {
    if (!announcePending) return;
    announcePending = false;
    for (int32_t i = 0; i < param::Count; ++i)
        if (!descriptor(i).meter) notifyHost(i);
}

// The one processor per effect record; a failed construction (out of memory) is null.
Plugin* createPlugin() noexcept {
    try {
        return new Kavrel();
    } catch (...) {
        return nullptr;
    }
}

// Stable: LV2 hosts store it in their projects.
const char* pluginUri() noexcept { return "urn:wendrask:kavrel"; }

const char* sampleRateWarning(double sampleRate) noexcept {
    if (KernelBank::hasTablesFor(sampleRate)) return nullptr;
    return "Kavrel: the equaliser and the filters work at 44100, 48000, 88200 and 96000 Hz only; at this "
           "rate they are left out of the signal path (the rest of the strip works)";
}

std::span<const FactoryPreset> factoryPresets() noexcept { return strip::kFactoryPresets; }
