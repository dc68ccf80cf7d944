#pragma once
// The framework base class every processor derives from: identity, parameter cells,
// programs, state chunk, MIDI queues and the block call, in no plugin format's terms.
// A format's face (host/vst2/) translates its host's calls into these and installs a
// HostLink for the calls back; the audio work is left to the virtual operations below.
//
// Threads, tagged on each declaration and shared field: [main] the host's main/UI
// thread, [audio] its processing thread, [any] either.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/parameters.h"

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

// The calls from the processor back to its host, implemented by the format's face.
class HostLink {
public:
    virtual ~HostLink() = default;
    // [any] The host learns a cell's new normalized value (automation, meters).
    virtual void automate(int32_t index, float normalized) = 0;
    // [audio] Fills the block's transport fields when the host tells them.
    virtual void readTransport(ProcessBlock& block) = 0;
    // [audio] Hands count outgoing events to the host.
    virtual void sendMidi(const MidiEvent* events, int32_t count) = 0;
};

struct Program {
    std::string name;
    std::vector<float> values;  // plain values by parameter index
};

// Text handed back by displayText / parameterDisplay: always zero-terminated.
using ParameterText = std::array<char, 64>;

class Plugin {
public:
    Plugin();  // [main]
    virtual ~Plugin();  // [main]
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // --- virtual operations, in slot order -------------------------------------------
    // [main] (or [audio], from processBlock when the host skipped resume): sizes and rate.
    virtual void prepare(int32_t maxBlockSize, double sampleRate);
    // [audio], or [main] while switching on.
    virtual void reset();
    // [audio]
    virtual void process(const ProcessBlock& block) = 0;
    // [any] on the thread that set the value.
    virtual void parameterChanged(int32_t index, float plain);
    // [main]
    virtual void saveExtraState(std::vector<uint8_t>& out);
    // [main]
    virtual void loadExtraState(const uint8_t* bytes, uint32_t size);
    // [main]
    virtual void stateLoaded(uint32_t extraSize);
    // [any] Writes the text for a parameter's plain value, or returns false for the default.
    virtual bool displayText(int32_t index, ParameterText& text, float plain) const;

    // --- parameter model ---------------------------------------------------------------
    // [main] At construction only.
    int32_t addParameter(const ParameterDescriptor& descriptor);
    // [any]
    int32_t parameterCount() const { return static_cast<int32_t>(parameters.size()); }
    // [any] The one range check of a host-given index; the calls below without it take a valid index.
    bool hasParameter(int32_t index) const { return index >= 0 && index < parameterCount(); }
    // [any]
    const ParameterDescriptor& descriptor(int32_t index) const { return parameters[index]; }
    // [any]
    float normalized(int32_t index) const { return normalizedValues[index]->load(std::memory_order_relaxed); }
    // [any] How many times a cell was stored to, counted after each store: while it stays
    // the same, no cell has changed since it was read (a store in progress shows up by the
    // next read).
    uint32_t cellWriteCount() const { return cellWrites.load(std::memory_order_acquire); }
    // [any] Out-of-range indices and non-finite values are ignored.
    void setNormalized(int32_t index, float value);
    // [any] Out-of-range indices and non-finite values are ignored.
    void setPlain(int32_t index, float plain);
    // [any]
    float plainValue(int32_t index) const;
    // [any]
    ParameterText parameterDisplay(int32_t index) const;
    // [any] Tells the host the cell's value through the face's link.
    void notifyHost(int32_t index);

    // [main] A label of a Choice, else a number read as strtod does (C locale); true when
    // the value was set.
    bool setFromText(int32_t index, const char* text);

    // --- state -------------------------------------------------------------------------
    // [main]
    const std::vector<uint8_t>& buildChunk();
    // [main]
    int32_t loadChunk(const uint8_t* bytes, intptr_t size);
    // [main]
    void selectProgram(int32_t index);

    // --- the face calls these -------------------------------------------------------------
    // [audio]
    void processBlock(float** inputs, float** outputs, int32_t numFrames);
    // [audio] Queues one incoming event for the next block; false when the queue is full.
    bool queueMidi(int32_t deltaFrames, const uint8_t data[3]);
    // [main] Switching on.
    void resume();

    // --- fields, as the face owns them -------------------------------------------------
    // [main] Installed by the face at instantiation; null talks to nobody.
    std::unique_ptr<HostLink> hostLink;
    // [main] The identity is the concrete processor's: its constructor sets these.
    const char* productName = "";
    const char* vendorName = "";
    int32_t uniqueId = 0;
    int32_t version = 0;
    bool isSynth = false;
    int32_t numInputs = 2;
    int32_t numOutputs = 2;
    bool receivesMidi = false;
    bool sendsMidi = false;
    // Whether process() reads the block's transport: asking the host for it costs a call
    // into the host on every block.
    bool readsTransport = true;
    int32_t initialDelay = 0;
    int32_t tailSize = 0;
    // The Switch parameter that a host's own bypass button may drive (on = processing,
    // off = the processor's click-free bypass), or -1. Presets leave it alone.
    int32_t bypassParameter = -1;
    // A sentence on what the processor is, for hosts that show one.
    const char* description = "";
    std::vector<ParameterDescriptor> parameters;  // [any] read-only after construction
    std::vector<std::unique_ptr<std::atomic<float>>> normalizedValues;  // [any] the cells, shared
    std::atomic<uint32_t> cellWrites{0};  // [any] bumped after every store to a cell
    std::vector<Program> programs;    // [main]
    int32_t currentProgram = 0;       // [main]
    double sampleRate = 44100.0;      // [main] changed only while switched off
    int32_t blockSize = 128;          // [main] changed only while switched off; [audio] grows it
    bool prepared = false;            // [main] changed only while switched off; [audio] sets it
    std::atomic<bool> resetRequested{false};  // [any] release store on [main], exchange on [audio]
    std::vector<uint8_t> chunkBuffer;  // [main]
    std::array<MidiEvent, 1024> midiIn{};  // [audio]
    int32_t midiInCount = 0;               // [audio]
    std::array<MidiEvent, 1024> midiOut{};  // [audio]
    int32_t midiOutCount = 0;               // [audio]

private:
    void storeNormalized(int32_t index, float value);
    void sendMidiOut();
};

// [main] Implemented by the concrete processor's translation unit: the one object per
// instance. Returns null on failure; never throws.
Plugin* createPlugin() noexcept;
// [any] The processor's URI, for plugin formats that name plugins by URI (LV2); constant.
const char* pluginUri() noexcept;
// [main] The processor's warning for a host rate at which part of it is left out, for
// faces whose host takes messages (LV2's log); null when the whole processor works there.
const char* sampleRateWarning(double sampleRate) noexcept;
