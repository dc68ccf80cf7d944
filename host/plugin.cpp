/*
 * Keeps a processor's parameter values in atomic cells and runs its audio block by block. Setters
 * convert to normalized, clamp, store the cell and then call parameterChanged. queueMidi fills a
 * fixed queue between blocks; processBlock prepares if needed, serves a pending reset, orders that
 * queue, clears the outputs, calls process and sends the MIDI it produced. selectProgram leaves
 * its reset to the next block by raising a flag, while resume resets at once.
 */
#include "host/plugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/fpu.h"
#include "host/text.h"

namespace {
// Has to equal the length of the midiIn and midiOut arrays, whose bounds it guards.
constexpr int32_t kMidiQueueCapacity = 1024;

// Meaningful bytes of a MIDI message, by its status byte.
uint8_t midiLength(uint8_t status) {
    if (status >= 0xF0) {
        if (status == 0xF2) return 3;
        if (status == 0xF1 || status == 0xF3) return 2;
        return 1;
    }
    // Program change and channel pressure carry one data byte, so 0xC5 gives 2 while 0x90 gives 3.
    if (status >= 0xC0 && status <= 0xDF) return 2;
    return 3;
}

// Stable: an entry moves only past entries with a strictly greater offset, so events at
// the same offset keep the host's order.
void sortByOffset(MidiEvent* events, int32_t count) {
    // Insertion sort works in place without allocating, and takes a single pass when the events
    // are already in order.
    for (int32_t i = 1; i < count; ++i) {
        const MidiEvent moving = events[i];
        int32_t j = i;
        while (j > 0 && events[j - 1].deltaFrames > moving.deltaFrames) {
            events[j] = events[j - 1];
            --j;
        }
        events[j] = moving;
    }
}

bool isInputBuffer(float* buffer, float* const* inputs, int32_t numInputs) {
    if (!inputs) return false;
    for (int32_t i = 0; i < numInputs; ++i) {
        if (inputs[i] == buffer) return true;
    }
    return false;
}
}  // namespace

Plugin::Plugin() = default;

Plugin::~Plugin() = default;

void Plugin::prepare(int32_t, double) {}
void Plugin::reset() {}
void Plugin::parameterChanged(int32_t, float) {}
void Plugin::saveExtraState(std::vector<uint8_t>&) {}
void Plugin::loadExtraState(const uint8_t*, uint32_t) {}
void Plugin::stateLoaded(uint32_t) {}
bool Plugin::displayText(int32_t, ParameterText&, float) const { return false; }

// --- parameter model --------------------------------------------------------------------

int32_t Plugin::addParameter(const ParameterDescriptor& descriptor) {
    const float initial = clampUnit(descriptor.toNormalized(descriptor.defaultValue));
    // Each atomic sits behind a pointer because a growing vector could not move it. The default is
    // stored directly, so parameterChanged is not called for it.
    normalizedValues.push_back(std::make_unique<std::atomic<float>>(initial));
    parameters.push_back(descriptor);
    return parameterCount() - 1;
}

void Plugin::storeNormalized(int32_t index, float value) {
    normalizedValues[index]->store(value, std::memory_order_relaxed);
    // Counted after the store and with release order, so a reader that acquires the new count also
    // sees the new value. parameterChanged comes last, when the cell already holds it.
    cellWrites.fetch_add(1, std::memory_order_release);
    parameterChanged(index, parameters[index].toPlain(value));
}

void Plugin::setNormalized(int32_t index, float value) {
    // NaN has to be refused here because clampUnit lets it through.
    if (!hasParameter(index) || !std::isfinite(value)) return;
    storeNormalized(index, clampUnit(value));
}

void Plugin::setPlain(int32_t index, float plain) {
    if (!hasParameter(index) || !std::isfinite(plain)) return;
    setNormalized(index, parameters[index].toNormalized(plain));
}

float Plugin::plainValue(int32_t index) const { return parameters[index].toPlain(normalized(index)); }

ParameterText Plugin::parameterDisplay(int32_t index) const {
    ParameterText text{};
    const float plain = plainValue(index);
    if (displayText(index, text, plain)) {
        // An override may have filled all 64 characters, so the last one is forced to zero.
        text.back() = '\0';
        return text;
    }
    copyText(text.data(), parameters[index].formatValue(plain).c_str(), text.size() - 1);
    return text;
}

void Plugin::notifyHost(int32_t index) {
    if (hostLink) hostLink->automate(index, normalized(index));
}

bool Plugin::setFromText(int32_t index, const char* text) {
    if (!hasParameter(index) || !text) return false;
    const ParameterDescriptor& d = parameters[index];
    if (d.kind == ParameterKind::Choice) {
        for (size_t k = 0; k < d.choices.size(); ++k) {
            if (d.choices[k] == text) {
                setPlain(index, static_cast<float>(k));
                return true;
            }
        }
        return false;
    }
    double number = 0.0;
    if (!readLeadingNumber(text, number)) return false;
    const float plain = static_cast<float>(number);
    // "nan", "inf" or a number beyond float range never reaches a cell.
    if (!std::isfinite(plain)) return false;
    setPlain(index, plain);
    return true;
}

// --- programs ------------------------------------------------------------------------------

void Plugin::selectProgram(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(programs.size())) return;
    currentProgram = index;
    const std::vector<float>& values = programs[static_cast<size_t>(index)].values;
    // A program shorter than the parameter list leaves the remaining cells unchanged, and a
    // non-finite entry does the same for its own cell.
    const size_t count = std::min(values.size(), parameters.size());
    for (size_t k = 0; k < count; ++k) {
        if (!std::isfinite(values[k])) continue;
        const int32_t i = static_cast<int32_t>(k);
        storeNormalized(i, clampUnit(parameters[k].toNormalized(values[k])));
    }
    // Raised after the cells are written, so an audio thread that sees the flag also sees the new
    // values when it resets.
    resetRequested.store(true, std::memory_order_release);
}

// --- audio -------------------------------------------------------------------------------------

void Plugin::processBlock(float** inputs, float** outputs, int32_t numFrames) {
    if (numFrames < 1) return;
    ScopedFlushToZero flushToZero;

    if (!prepared) {
        prepare(blockSize > 0 ? blockSize : numFrames, sampleRate);
        prepared = true;
    }
    // A plain load first: the locked exchange costs more than a sleeping block's own work,
    // and a request stored after the load is taken by the next block either way.
    if (resetRequested.load(std::memory_order_acquire) && resetRequested.exchange(false, std::memory_order_seq_cst))
        reset();
    if (numFrames > blockSize) blockSize = numFrames;

    // Sorting before the clamp keeps late events in order: in a block of 64 frames, offsets 70 and
    // 65 become 65 and 70, then both 63. queueMidi has already raised negative offsets to 0.
    sortByOffset(midiIn.data(), midiInCount);
    for (int32_t i = 0; i < midiInCount; ++i) {
        if (midiIn[i].deltaFrames >= numFrames) midiIn[i].deltaFrames = numFrames - 1;
    }

    ProcessBlock block;
    block.inputs = inputs;
    block.outputs = outputs;
    block.numInputs = numInputs;
    block.numOutputs = numOutputs;
    block.numFrames = numFrames;
    block.events = midiIn.data();
    block.numEvents = midiInCount;
    block.sampleRate = sampleRate;
    if (hostLink) hostLink->readTransport(block);

    if (outputs) {
        for (int32_t c = 0; c < numOutputs; ++c) {
            float* out = outputs[c];
            // When the host processes in place, an output buffer is also an input, and clearing it
            // would erase the signal before process reads it.
            if (!out || isInputBuffer(out, inputs, numInputs)) continue;
            std::memset(out, 0, sizeof(float) * static_cast<size_t>(numFrames));
            if (c < 32) block.clearedOutputs |= 1u << c;
        }
    }

    midiOutCount = 0;
    process(block);
    // Emptied only after process, since block.events points into this queue.
    midiInCount = 0;
    sendMidiOut();
}

void Plugin::sendMidiOut() {
    if (midiOutCount <= 0 || !hostLink || !sendsMidi) return;
    // The limit keeps the host from reading past the array if the count has run beyond it.
    hostLink->sendMidi(midiOut.data(), std::min(midiOutCount, kMidiQueueCapacity));
    midiOutCount = 0;
}

bool Plugin::queueMidi(int32_t deltaFrames, const uint8_t data[3]) {
    if (midiInCount >= kMidiQueueCapacity) return false;
    MidiEvent& entry = midiIn[midiInCount++];
    entry.deltaFrames = deltaFrames < 0 ? 0 : deltaFrames;
    for (int b = 0; b < 3; ++b) entry.data[b] = data[b];
    entry.length = midiLength(entry.data[0]);
    return true;
}

void Plugin::resume() {
    // prepare runs only while the flag is false, so a new rate or block size reaches it only once
    // the flag is cleared. reset follows on each call.
    if (!prepared) {
        prepare(blockSize, sampleRate);
        prepared = true;
    }
    reset();
    midiInCount = 0;
}
