#pragma once
// The framework base class every processor derives from. It implements the whole
// VST 2.4 face (entry point, dispatcher, parameter and chunk calls, processReplacing)
// and leaves the audio work to the virtual operations below.
//
// Threads, per operation (main = the host's main/UI thread, audio = its processing
// thread, any = either): noted on each declaration.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/parameters.h"

struct AEffect;
struct VstEvents;
struct VstMidiEvent;
using HostCallback = intptr_t (*)(AEffect*, int32_t, int32_t, intptr_t, void*, float);

// One queued MIDI event of the next block.
struct MidiEvent {
    int32_t deltaFrames = 0;  // 0 <= deltaFrames < numFrames when handed to process
    uint8_t data[3] = {0, 0, 0};
    uint8_t length = 0;       // 1, 2 or 3 meaningful bytes of data
};
static_assert(sizeof(MidiEvent) == 8);

// What process() receives for one host block; valid only during that call.
struct ProcessBlock {
    float** inputs = nullptr;   // may be null
    float** outputs = nullptr;
    int32_t numInputs = 0;
    int32_t numOutputs = 0;
    int32_t numFrames = 0;      // at least 1
    const MidiEvent* events = nullptr;
    int32_t numEvents = 0;
    double sampleRate = 44100.0;
    bool transportValid = false;
    bool playing = false;
    bool recording = false;
    bool cycleActive = false;
    bool tempoValid = false;
    bool ppqValid = false;
    double tempo = 120.0;
    double ppqPosition = 0.0;
    double barStartPosition = 0.0;
    double cycleStart = 0.0;
    double cycleEnd = 0.0;
    double samplePosition = 0.0;
    int32_t timeSigNumerator = 4;
    int32_t timeSigDenominator = 4;
};

struct Program {
    std::string name;
    std::vector<float> values;  // plain values by parameter index
};

// Text handed back by displayText / parameterDisplay: always zero-terminated.
using ParameterText = std::array<char, 64>;

class Plugin {
public:
    Plugin();
    virtual ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // --- virtual operations, in slot order -------------------------------------------
    // main (or audio, from processBlock when the host skipped resume): sizes and rate.
    virtual void prepare(int32_t maxBlockSize, double sampleRate);
    // audio, or main while switching on.
    virtual void reset();
    // audio.
    virtual void process(const ProcessBlock& block) = 0;
    // the thread that set the value.
    virtual void parameterChanged(int32_t index, float plain);
    // main.
    virtual void saveExtraState(std::vector<uint8_t>& out);
    // main.
    virtual void loadExtraState(const uint8_t* bytes, uint32_t size);
    // main.
    virtual void stateLoaded(uint32_t extraSize);
    // any: writes the text for a parameter's plain value, or returns false for the default.
    virtual bool displayText(int32_t index, ParameterText& text, float plain) const;

    // --- parameter model (any thread unless noted) ----------------------------------
    // construction only (main).
    int32_t addParameter(const ParameterDescriptor& descriptor);
    int32_t parameterCount() const { return static_cast<int32_t>(parameters.size()); }
    const ParameterDescriptor& descriptor(int32_t index) const { return parameters[index]; }
    float normalized(int32_t index) const { return normalizedValues[index]->load(std::memory_order_relaxed); }
    void setNormalized(int32_t index, float value);
    void setPlain(int32_t index, float plain);
    float plainValue(int32_t index) const;
    ParameterText parameterDisplay(int32_t index) const;
    // audio or main: audioMasterAutomate with the cell's value.
    void notifyHost(int32_t index);

    // main: effString2Parameter. A label of a Choice, else a number read as strtod does
    // (C locale); true when the value was set.
    bool setFromText(int32_t index, const char* text);

    // --- state (main) ----------------------------------------------------------------
    const std::vector<uint8_t>& buildChunk();
    int32_t loadChunk(const uint8_t* bytes, intptr_t size);
    void selectProgram(int32_t index);

    // --- host binding (the callbacks call these) ----------------------------------------
    // audio.
    void processBlock(float** inputs, float** outputs, int32_t numFrames);
    // audio: effProcessEvents.
    void queueEvents(const VstEvents* events);
    // main: effMainsChanged(1).
    void resume();

    // --- fields, as the host binding owns them -------------------------------------------
    // The identity is the concrete processor's: its constructor sets these.
    AEffect* effect = nullptr;
    HostCallback hostCallback = nullptr;
    const char* productName = "";
    const char* vendorName = "";
    int32_t uniqueId = 0;
    int32_t version = 0;
    bool isSynth = false;
    int32_t numInputs = 2;
    int32_t numOutputs = 2;
    bool receivesMidi = false;
    bool sendsMidi = false;
    int32_t initialDelay = 0;
    int32_t tailSize = 0;
    std::vector<ParameterDescriptor> parameters;
    std::vector<std::unique_ptr<std::atomic<float>>> normalizedValues;
    std::vector<Program> programs;
    int32_t currentProgram = 0;
    double sampleRate = 44100.0;
    int32_t blockSize = 128;
    bool prepared = false;
    std::atomic<bool> resetRequested{false};
    std::vector<uint8_t> chunkBuffer;
    std::array<MidiEvent, 1024> midiIn{};
    int32_t midiInCount = 0;
    std::array<MidiEvent, 1024> midiOut{};
    int32_t midiOutCount = 0;
    // midiOutRecords and midiOutList, the VST records handed to the host for midiOut;
    // defined with the VST records.
    struct MidiOutStorage;
    std::unique_ptr<MidiOutStorage> midiOutStorage;

private:
    void storeNormalized(int32_t index, float value);
    void sendMidiOut();
};

// Implemented by the concrete processor's translation unit: the one object per effect.
// Returns null on failure; never throws.
Plugin* createPlugin() noexcept;
// The processor's URI, for plugin formats that name plugins by URI (LV2); constant.
const char* pluginUri() noexcept;
