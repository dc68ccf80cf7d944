// The framework base class as a host drives it, with a small recording processor in place
// of the strip: what prepare, reset and process are called with, the MIDI queue, the
// transport, output zeroing, flush-to-zero, host notifications, programs and the chunk's
// processor hooks. The dispatcher's text limits need names longer than the strip's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/vst2/callbacks.h"
#include "host/vst2/link.h"
#include "host/plugin.h"

namespace {

// A Recorder stands in for a real processor and a FakeHost for the host, and the fixture joins
// them through an AEffect and a host link. Calls enter through the dispatcher, the process
// callback or the plugin itself. The framework then calls the Recorder's overrides, which log what
// they were given, while calls to the host land in a static list. The order of log entries matters
// as much as their content, since many tests compare the whole log.
constexpr size_t kCanary = 8;
constexpr float kCanaryValue = 12345.0f;

// A channel buffer with guard samples on both sides that nothing may write.
struct GuardedBuffer {
    // The parameter hides the member of the same name, so the member is set through this. A buffer
    // of 40 frames holds 56 floats, with data() starting at the ninth.
    explicit GuardedBuffer(int32_t frames, float fill) : storage(static_cast<size_t>(frames) + 2 * kCanary, kCanaryValue) {
        for (int32_t i = 0; i < frames; ++i) data()[i] = fill;
        this->frames = frames;
    }
    float* data() { return storage.data() + kCanary; }
    // Walks inwards from both ends at once, so one pass checks the eight floats before the audio
    // and the eight after it.
    bool guardsIntact() const {
        for (size_t i = 0; i < kCanary; ++i) {
            if (storage[i] != kCanaryValue || storage[storage.size() - 1 - i] != kCanaryValue) return false;
        }
        return true;
    }
    std::vector<float> storage;
    int32_t frames;
};

// Logs the order of calls as text and keeps their arguments in fields. Its three parameters are
// chosen to strain the text and chunk limits: a long name and unit, 40 decimals, and an id of 300
// characters.
struct Recorder final : Plugin {
    Recorder() {
        productName = "Recorder";
        vendorName = "Tests";
        ParameterDescriptor level;
        level.id = "output";
        level.name = "A parameter name of exactly forty chars.";
        level.unit = "a unit label that is longer than thirty-one";
        level.minValue = -12.0f;
        level.maxValue = 12.0f;
        level.decimals = 40;
        addParameter(level);
        ParameterDescriptor wide = level;
        // Longer than the single length byte of a chunk entry can express, so the saved id is cut
        // to 255 characters and no longer matches this one on loading.
        wide.id = std::string(300, 'w');
        wide.name = "Wide";
        addParameter(wide);
        addParameter(ParameterDescriptor::choice("mode", "Mode", {"x", "y", "z"}, 1));
    }

    void prepare(int32_t maxBlockSize, double rate) override {
        log.push_back("prepare " + std::to_string(maxBlockSize) + " " + std::to_string(static_cast<int>(rate)));
    }
    void reset() override { log.push_back("reset"); }
    void process(const ProcessBlock& block) override {
        log.push_back("process " + std::to_string(block.numFrames));
        // The copy keeps the block's pointers, not what they point to. Events and output samples
        // are therefore copied separately here, while they are still valid.
        last = block;
        events.assign(block.events, block.events + block.numEvents);
        // Half of the smallest normal float is subnormal, so the product is zero only when
        // flush-to-zero is on. The volatile operands keep the compiler from working it out
        // beforehand under its own rules.
        volatile float tiny = FLT_MIN;
        volatile float half = 0.5f;
        flushedInside = tiny * half == 0.0f;
        outputsAtStart.clear();
        for (int32_t c = 0; c < block.numOutputs; ++c) {
            // Null channels are skipped rather than stored empty, so an index into outputsAtStart
            // counts only the channels that had a buffer.
            if (block.outputs && block.outputs[c]) outputsAtStart.emplace_back(block.outputs[c], block.outputs[c] + block.numFrames);
        }
        // Appends to the base class's outgoing queue as a real processor would; the framework
        // decides after the block whether the host gets it.
        for (const MidiEvent& e : toSend) midiOut[midiOutCount++] = e;
    }
    void parameterChanged(int32_t index, float plain) override { changes.emplace_back(index, plain); }
    void saveExtraState(std::vector<uint8_t>& out) override { out.insert(out.end(), extra.begin(), extra.end()); }
    void loadExtraState(const uint8_t* bytes, uint32_t size) override { loadedExtra.assign(bytes, bytes + size); }
    void stateLoaded(uint32_t extraSize) override { loadedSizes.push_back(extraSize); }

    std::vector<std::string> log;
    ProcessBlock last;
    std::vector<MidiEvent> events;
    std::vector<MidiEvent> toSend;
    bool flushedInside = false;
    std::vector<std::vector<float>> outputsAtStart;
    std::vector<std::pair<int32_t, float>> changes;
    std::vector<uint8_t> extra;
    std::vector<uint8_t> loadedExtra;
    std::vector<uint32_t> loadedSizes;
};

// A host callback recording its calls; answers time queries with `time`.
struct FakeHost {
    struct Call {
        int32_t opcode, index;
        intptr_t value;
        float opt;
        std::vector<VstMidiEvent> midi;
    };
    static inline std::vector<Call> calls;
    static inline VstTimeInfo* time = nullptr;
    static intptr_t callback(AEffect*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
        Call call{opcode, index, value, opt, {}};
        if (opcode == audioMasterProcessEvents && ptr) {
            const auto* list = static_cast<const VstEvents*>(ptr);
            const VstEvent* const* events = list->events;
            // The events are copied by value during the call, because the list belongs to the
            // caller and may be gone when a test looks at it.
            for (int32_t i = 0; i < list->numEvents; ++i) call.midi.push_back(*reinterpret_cast<const VstMidiEvent*>(events[i]));
        }
        calls.push_back(call);
        // A time query is answered with the pointer cast to an integer, so a null time yields 0,
        // which stands for no time information.
        return opcode == audioMasterGetTime ? reinterpret_cast<intptr_t>(time) : 0;
    }
};

// Each test gets a fresh Recorder and effect. The plugin is a member, so effClose must not be
// dispatched through this fixture: closing deletes the processor.
class FrameworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeHost::calls.clear();
        FakeHost::time = nullptr;
        effect = AEffect{};
        effect.object = &plugin;
        effect.dispatcher = dispatcherCallback;
        plugin.hostLink = makeVstLink(&effect, FakeHost::callback);
    }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return dispatcherCallback(&effect, opcode, index, value, ptr, opt);
    }
    // Passes the same channels as inputs and outputs, so processing is in place. The buffer size
    // is held at zero or more because a negative count would become a huge allocation, while the
    // callback still gets the raw count.
    void run(int32_t frames) {
        GuardedBuffer left(std::max(frames, 0), 0.5f), right(std::max(frames, 0), 0.5f);
        float* channels[2] = {left.data(), right.data()};
        processReplacingCallback(&effect, channels, channels, frames);
        EXPECT_TRUE(left.guardsIntact() && right.guardsIntact());
    }
    // Lays out the list as a host does: a header followed by as many event pointers as needed. The
    // events and the list die when this returns, so the plugin must have copied what it wants to
    // play in a later block.
    void queue(std::vector<VstMidiEvent> midi, std::vector<VstEvent*> extra = {}) {
        std::vector<VstEvent*> pointers;
        for (VstMidiEvent& e : midi) pointers.push_back(reinterpret_cast<VstEvent*>(&e));
        pointers.insert(pointers.end(), extra.begin(), extra.end());
        std::vector<uint8_t> block(sizeof(VstEvents) + pointers.size() * sizeof(VstEvent*));
        auto* events = reinterpret_cast<VstEvents*>(block.data());
        events->numEvents = static_cast<int32_t>(pointers.size());
        // The pointers are copied in at the member's offset, which allows any number of them
        // whatever length the struct declares for its array.
        std::memcpy(block.data() + offsetof(VstEvents, events), pointers.data(), pointers.size() * sizeof(VstEvent*));
        EXPECT_EQ(dispatch(effProcessEvents, 0, 0, events), 1);
    }
    static VstMidiEvent midi(int32_t delta, uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0) {
        VstMidiEvent e{};
        e.type = kVstMidiType;
        e.byteSize = sizeof e;
        e.deltaFrames = delta;
        e.midiData[0] = static_cast<char>(status);
        e.midiData[1] = static_cast<char>(data1);
        e.midiData[2] = static_cast<char>(data2);
        return e;
    }

    Recorder plugin;
    AEffect effect{};
};

// No resume comes first: the first block itself triggers prepare, with the 128 frames in force
// when the host has announced nothing, not the 64 it brings. The second block adds one log entry
// only.
TEST_F(FrameworkTest, FirstBlockPreparesWithTheAnnouncedSize) {
    run(64);
    EXPECT_EQ(plugin.log, (std::vector<std::string>{"prepare 128 44100", "process 64"}));
    run(64);
    EXPECT_EQ(plugin.log.back(), "process 64");
    EXPECT_EQ(plugin.log.size(), 3u);
}

// With no usable announced size, the length of the first block is what the processor is prepared
// for.
TEST_F(FrameworkTest, ZeroBlockSizeFallsBackToTheBlock) {
    dispatch(effSetBlockSize, 0, 0);
    run(77);
    EXPECT_EQ(plugin.log.front(), "prepare 77 44100");
}

// The size grows to 512 but the log shows no second prepare, so a processor must cope with a block
// longer than the size it was last prepared for.
TEST_F(FrameworkTest, LargerBlockRaisesBlockSizeWithoutPreparing) {
    dispatch(effSetBlockSize, 0, 256);
    plugin.resume();
    run(512);
    EXPECT_EQ(plugin.log, (std::vector<std::string>{"prepare 256 44100", "reset", "process 512"}));
    EXPECT_EQ(plugin.blockSize, 512);
}

TEST_F(FrameworkTest, NewSampleRatePreparesAgain) {
    run(32);
    dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    run(32);
    // Whole logs: a missing prepare fails here instead of reading past the log's end.
    EXPECT_EQ(plugin.log,
              (std::vector<std::string>{"prepare 128 44100", "process 32", "prepare 128 48000", "process 32"}));
    EXPECT_EQ(plugin.last.sampleRate, 48000.0);
    // A new block size does not prepare at once either. Switching on picks it up, giving prepare
    // with 64 frames and then reset.
    dispatch(effSetBlockSize, 0, 64);
    dispatch(effMainsChanged, 0, 1);
    const std::vector<std::string> switchedOn = {"prepare 128 44100", "process 32", "prepare 128 48000",
                                                 "process 32",        "prepare 64 48000", "reset"};
    EXPECT_EQ(plugin.log, switchedOn);
    dispatch(effMainsChanged, 0, 0);
    EXPECT_EQ(plugin.log, switchedOn) << "switching off does nothing";
}

TEST_F(FrameworkTest, EmptyBlocksDoNothing) {
    queue({midi(0, 0x90, 60, 100)});
    for (int32_t frames : {0, -1, INT32_MIN}) {
        run(frames);
        // Calls the plugin directly as well, with null channels, so an empty block must return
        // before it touches any buffer.
        float* none[2] = {nullptr, nullptr};
        plugin.processBlock(none, none, frames);
    }
    EXPECT_TRUE(plugin.log.empty());
    EXPECT_EQ(plugin.midiInCount, 1) << "queued events wait for a real block";
}

// The request is served before the block's audio is processed, and it is cleared then, so the
// third block has no reset.
TEST_F(FrameworkTest, ResetRequestIsTakenOnce) {
    run(16);
    plugin.resetRequested.store(true);
    run(16);
    run(16);
    EXPECT_EQ(plugin.log, (std::vector<std::string>{"prepare 128 44100", "process 16", "reset", "process 16", "process 16"}));
    EXPECT_FALSE(plugin.resetRequested.load());
}

// Resume empties the MIDI queue and resets, but leaves the flag set. The next block therefore
// resets a second time, which is the second \"reset\" in the log.
TEST_F(FrameworkTest, ResumeResetsWithoutTakingTheRequest) {
    plugin.resetRequested.store(true);
    queue({midi(0, 0x90)});
    plugin.resume();
    EXPECT_EQ(plugin.midiInCount, 0);
    EXPECT_TRUE(plugin.resetRequested.load());
    run(8);
    EXPECT_EQ(plugin.log, (std::vector<std::string>{"prepare 128 44100", "reset", "reset", "process 8"}));
    EXPECT_TRUE(plugin.events.empty());
}

TEST_F(FrameworkTest, EventsAreSortedStablyAndClamped) {
    // In a block of 256 frames, offset 300 is clamped to 255 and -5 to 0. The first data byte tags
    // each event: the two at offset 10 must stay in the order they were queued, 2 before 3.
    queue({midi(30, 0x90, 1), midi(10, 0x90, 2), midi(10, 0x80, 3), midi(300, 0xB0, 4), midi(-5, 0xE0, 5)});
    run(256);
    ASSERT_EQ(plugin.events.size(), 5u);
    const int32_t offsets[] = {0, 10, 10, 30, 255};
    const uint8_t tags[] = {5, 2, 3, 1, 4};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(plugin.events[i].deltaFrames, offsets[i]) << i;
        EXPECT_EQ(plugin.events[i].data[1], tags[i]) << i;
    }
    EXPECT_EQ(plugin.midiInCount, 0);
    run(256);
    EXPECT_TRUE(plugin.events.empty()) << "events are consumed by one block";
}

TEST_F(FrameworkTest, EventLengthsFromTheStatusByte) {
    struct Case {
        uint8_t status;
        uint8_t length;
    };
    // Channel messages are sized by the upper half of the status byte, so 0xC5 and 0xDF count as
    // 2. System messages from 0xF0 up differ one by one, and a status below 0x80 is given 3.
    const Case cases[] = {{0x90, 3}, {0x80, 3}, {0xA0, 3}, {0xB0, 3}, {0xC5, 2}, {0xD0, 2}, {0xDF, 2}, {0xE0, 3},
                          {0xF0, 1}, {0xF1, 2}, {0xF2, 3}, {0xF3, 2}, {0xF6, 1}, {0xF8, 1}, {0xFF, 1}, {0x40, 3},
                          {0x00, 3}};
    std::vector<VstMidiEvent> events;
    for (const Case& c : cases) events.push_back(midi(0, c.status, 7, 9));
    queue(events);
    run(4);
    ASSERT_EQ(plugin.events.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(plugin.events[i].length, cases[i].length) << std::hex << int(cases[i].status);
        EXPECT_EQ(plugin.events[i].data[0], cases[i].status);
        // The third byte arrives even where the length is 1 or 2: the length describes the message
        // and does not clear the bytes behind it.
        EXPECT_EQ(plugin.events[i].data[2], 9);
    }
}

TEST_F(FrameworkTest, QueueHoldsAtMost1024MidiEvents) {
    VstEvent sysex{};
    sysex.type = kVstSysExType;
    std::vector<VstEvent*> others(50, &sysex);
    others.push_back(nullptr);
    queue(std::vector<VstMidiEvent>(1000, midi(1, 0x90)), others);
    EXPECT_EQ(plugin.midiInCount, 1000) << "sysex and null entries do not count";
    std::vector<VstMidiEvent> more(30, midi(2, 0x80));
    // Only 24 of these 30 fit after the first 1000. The last six are dropped, while the events
    // already queued stay, so index 999 is still a note-on and 1023 a note-off.
    queue(more);
    EXPECT_EQ(plugin.midiInCount, 1024);
    run(8);
    ASSERT_EQ(plugin.events.size(), 1024u);
    EXPECT_EQ(plugin.events[1023].data[0], 0x80);
    EXPECT_EQ(plugin.events[999].data[0], 0x90);
}

TEST_F(FrameworkTest, TransportDefaultsWithoutTimeInformation) {
    for (bool withCallback : {false, true}) {
        // Two ways to have no transport: no host link at all, then a host whose answer to the time
        // query is null. Both must give the same defaults.
        plugin.hostLink = withCallback ? makeVstLink(&effect, FakeHost::callback) : nullptr;
        run(8);
        const ProcessBlock& b = plugin.last;
        EXPECT_FALSE(b.transportValid);
        EXPECT_FALSE(b.playing || b.recording || b.cycleActive || b.tempoValid || b.ppqValid);
        EXPECT_EQ(b.tempo, 120.0);
        EXPECT_EQ(b.timeSigNumerator, 4);
        EXPECT_EQ(b.timeSigDenominator, 4);
        EXPECT_EQ(b.samplePosition, 0.0);
        EXPECT_EQ(b.ppqPosition, 0.0);
        EXPECT_EQ(b.numInputs, 2);
        EXPECT_EQ(b.numOutputs, 2);
        EXPECT_NE(b.events, nullptr);
    }
    ASSERT_FALSE(FakeHost::calls.empty());
    EXPECT_EQ(FakeHost::calls.back().opcode, audioMasterGetTime);
    EXPECT_EQ(FakeHost::calls.back().index, 0);
    EXPECT_EQ(FakeHost::calls.back().value, 0x3e00);
}

// All the numbers are filled in from the start, so the flags alone decide which are believed. The
// sample position is the exception: it is taken without a flag of its own.
TEST_F(FrameworkTest, TransportFromTimeInformation) {
    VstTimeInfo time{};
    time.samplePos = 4410.0;
    time.tempo = 93.5;
    time.ppqPos = 7.25;
    time.barStartPos = 4.0;
    time.cycleStartPos = 2.0;
    time.cycleEndPos = 6.0;
    time.timeSigNumerator = 7;
    time.timeSigDenominator = 8;
    FakeHost::time = &time;

    time.flags = kVstTransportPlaying;
    run(8);
    EXPECT_TRUE(plugin.last.transportValid);
    EXPECT_TRUE(plugin.last.playing);
    EXPECT_EQ(plugin.last.tempo, 120.0) << "no kVstTempoValid";
    EXPECT_EQ(plugin.last.samplePosition, 4410.0);
    EXPECT_EQ(plugin.last.ppqPosition, 0.0);
    EXPECT_EQ(plugin.last.timeSigNumerator, 4);

    // The playing flag is left out this time, so playing must go back to false instead of
    // lingering from the block before.
    time.flags = kVstTransportRecording | kVstTransportCycleActive | kVstTempoValid | kVstPpqPosValid |
                 kVstBarsValid | kVstCyclePosValid | kVstTimeSigValid;
    run(8);
    const ProcessBlock& b = plugin.last;
    EXPECT_FALSE(b.playing);
    EXPECT_TRUE(b.recording && b.cycleActive && b.tempoValid && b.ppqValid);
    EXPECT_EQ(b.tempo, 93.5);
    EXPECT_EQ(b.ppqPosition, 7.25);
    EXPECT_EQ(b.barStartPosition, 4.0);
    EXPECT_EQ(b.cycleStart, 2.0);
    EXPECT_EQ(b.cycleEnd, 6.0);
    EXPECT_EQ(b.timeSigNumerator, 7);
    EXPECT_EQ(b.timeSigDenominator, 8);
}

TEST_F(FrameworkTest, SeparateOutputsAreZeroedInPlaceOnesKept) {
    GuardedBuffer inLeft(40, 0.25f), inRight(40, 0.5f), outLeft(40, 9.0f);
    float* inputs[2] = {inLeft.data(), inRight.data()};
    // The left output has its own buffer, and its 9.0 must be zeroed before process runs. The
    // right output is also the right input, so clearing it would destroy the audio to be
    // processed.
    float* outputs[2] = {outLeft.data(), inRight.data()};
    processReplacingCallback(&effect, inputs, outputs, 40);
    ASSERT_EQ(plugin.outputsAtStart.size(), 2u);
    EXPECT_EQ(plugin.outputsAtStart[0], std::vector<float>(40, 0.0f));
    EXPECT_EQ(plugin.outputsAtStart[1], std::vector<float>(40, 0.5f));
    EXPECT_TRUE(inLeft.guardsIntact() && inRight.guardsIntact() && outLeft.guardsIntact());
}

// Covers a missing input array, a missing channel and a missing output array. The processor is
// still called each time, so it has to check its pointers itself.
TEST_F(FrameworkTest, NullBuffersAreTolerated) {
    GuardedBuffer out(16, 3.0f);
    float* outputs[2] = {out.data(), nullptr};
    processReplacingCallback(&effect, nullptr, outputs, 16);
    EXPECT_EQ(plugin.outputsAtStart.at(0), std::vector<float>(16, 0.0f)) << "no inputs: nothing is in place";
    processReplacingCallback(&effect, nullptr, nullptr, 16);
    EXPECT_EQ(plugin.log.back(), "process 16");
    EXPECT_TRUE(out.guardsIntact());
}

TEST_F(FrameworkTest, FlushToZeroOnlyDuringTheBlock) {
    run(8);
    EXPECT_TRUE(plugin.flushedInside);
    // The same product as in process, now on the host's side of the call. It must come out as a
    // nonzero subnormal again.
    volatile float tiny = FLT_MIN;
    volatile float half = 0.5f;
    EXPECT_NE(tiny * half, 0.0f) << "the host's floating-point mode is restored";
}

TEST_F(FrameworkTest, OutgoingMidiOnlyWhenTheProcessorSendsIt) {
    MidiEvent note{5, {0x90, 64, 100}, 3};
    MidiEvent off{9, {0x80, 64, 0}, 3};
    plugin.toSend = {note, off};
    run(16);
    // With sendsMidi off, the two queued events are discarded, not held back: the later block
    // delivers exactly two, not four.
    for (const auto& call : FakeHost::calls) EXPECT_NE(call.opcode, audioMasterProcessEvents);

    plugin.sendsMidi = true;
    FakeHost::calls.clear();
    run(16);
    ASSERT_EQ(FakeHost::calls.size(), 2u);
    // Call 0 is the time query made for the block, so the MIDI list is the second call.
    const FakeHost::Call& call = FakeHost::calls[1];
    EXPECT_EQ(call.opcode, audioMasterProcessEvents);
    ASSERT_EQ(call.midi.size(), 2u);
    EXPECT_EQ(call.midi[0].type, kVstMidiType);
    EXPECT_EQ(call.midi[0].byteSize, 32);
    EXPECT_EQ(call.midi[0].deltaFrames, 5);
    EXPECT_EQ(static_cast<uint8_t>(call.midi[0].midiData[0]), 0x90);
    EXPECT_EQ(call.midi[0].midiData[3], 0);
    EXPECT_EQ(call.midi[1].deltaFrames, 9);
    EXPECT_EQ(plugin.midiOutCount, 0);
}

TEST_F(FrameworkTest, ValueChangesAndHostNotification) {
    // Over -12 to 12, normalized 0.75 is -12 + 0.75 * 24 = 6, and 7.0 is clamped to 1, giving 12.
    // NaN, infinity and the indices 3 and -1 change nothing and report nothing, so only three
    // changes are recorded.
    plugin.setNormalized(0, 0.75f);
    plugin.setNormalized(0, 7.0f);
    plugin.setNormalized(0, NAN);
    plugin.setPlain(0, -6.0f);
    plugin.setPlain(0, INFINITY);
    plugin.setPlain(3, 1.0f);
    plugin.setPlain(-1, 1.0f);
    EXPECT_EQ(plugin.changes, (std::vector<std::pair<int32_t, float>>{{0, 6.0f}, {0, 12.0f}, {0, -6.0f}}));
    // Plain -6 is (-6 + 12) / 24 = 0.25, which also shows that the rejected infinity left the
    // value alone.
    EXPECT_EQ(plugin.normalized(0), 0.25f);

    plugin.notifyHost(0);
    ASSERT_EQ(FakeHost::calls.size(), 1u);
    EXPECT_EQ(FakeHost::calls[0].opcode, audioMasterAutomate);
    EXPECT_EQ(FakeHost::calls[0].index, 0);
    EXPECT_EQ(FakeHost::calls[0].value, 0);
    EXPECT_EQ(FakeHost::calls[0].opt, 0.25f);
    // Without a link there is nobody to tell, so the call count stays at one.
    plugin.hostLink = nullptr;
    plugin.notifyHost(0);
    EXPECT_EQ(FakeHost::calls.size(), 1u);
}

TEST_F(FrameworkTest, TextLimits) {
    char text[128];
    std::memset(text, '#', sizeof text);
    dispatch(effGetParamName, 0, 0, text);
    // Names are cut to 31 characters plus the terminator at index 31. The filler at index 32 shows
    // that nothing is written beyond that.
    EXPECT_EQ(std::string(text), std::string("A parameter name of exactly forty chars.").substr(0, 31));
    EXPECT_EQ(text[32], '#');
    dispatch(effGetParamLabel, 0, 0, text);
    EXPECT_EQ(std::strlen(text), 31u);
    dispatch(effGetParamDisplay, 0, 0, text);
    // Forty decimals would overrun the field, so the number is cut to 31 characters as well.
    EXPECT_EQ(std::string(text), "0.00000000000000000000000000000");

    VstParameterProperties properties;
    dispatch(effGetParameterProperties, 0, 0, &properties);
    // The properties struct has room for the whole name of 40 characters, but its short label
    // keeps seven.
    EXPECT_STREQ(properties.label, "A parameter name of exactly forty chars.");
    EXPECT_STREQ(properties.shortLabel, "A param");
    EXPECT_EQ(properties.flags, 0);
    dispatch(effGetParameterProperties, 2, 0, &properties);
    // For a choice of three, the highest index is 2.
    EXPECT_EQ(properties.maxInteger, 2);
}

TEST_F(FrameworkTest, ProgramsWhenAProcessorHasThem) {
    // Values are plain and follow parameter order. The second program has only one, so selecting
    // it leaves the other parameters as they are.
    plugin.programs = {{"A program name longer than twenty-four", {6.0f, 0.0f, 2.0f}}, {"Short", {-12.0f}}};
    char text[64];
    EXPECT_EQ(dispatch(effGetProgramNameIndexed, 0, 0, text), 1);
    EXPECT_EQ(std::string(text), "A program name longer th");
    EXPECT_EQ(dispatch(effGetProgramNameIndexed, 2, 0, text), 0);

    dispatch(effSetProgram, 0, 1);
    EXPECT_EQ(dispatch(effGetProgram), 1);
    EXPECT_EQ(plugin.normalized(0), 0.0f);
    // Changing the program asks for a reset at the next block. The exchange also clears the flag.
    EXPECT_TRUE(plugin.resetRequested.exchange(false));
    dispatch(effGetProgramName, 0, 0, text);
    EXPECT_STREQ(text, "Short");

    dispatch(effSetProgram, 0, 0);
    // Plain 6 in -12 to 12 is 18 / 24 = 0.75, and index 2 of three choices is 1.
    EXPECT_EQ(plugin.normalized(0), 0.75f);
    EXPECT_EQ(plugin.normalized(2), 1.0f);
    EXPECT_EQ(plugin.normalized(1), 0.5f) << "only values the program has";

    dispatch(effSetProgram, 0, 5);
    EXPECT_EQ(dispatch(effGetProgram), 0);
    // Written straight into the field because the dispatcher ignores an index out of range, as the
    // 5 above shows. Asking for the name must then give an empty text, not read past the list.
    plugin.currentProgram = 9;
    std::memset(text, '#', sizeof text);
    dispatch(effGetProgramName, 0, 0, text);
    EXPECT_STREQ(text, "");
}

TEST_F(FrameworkTest, MidiAndSynthFlags) {
    EXPECT_EQ(dispatch(effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")), -1);
    plugin.receivesMidi = true;
    EXPECT_EQ(dispatch(effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")), 1);
    EXPECT_EQ(dispatch(effGetNumMidiInputChannels), 16);
    EXPECT_EQ(dispatch(effCanDo, 0, 0, const_cast<char*>("sendVstEvents")), -1);
    plugin.sendsMidi = true;
    EXPECT_EQ(dispatch(effCanDo, 0, 0, const_cast<char*>("sendVstEvents")), 1);
    EXPECT_EQ(dispatch(effGetNumMidiOutputChannels), 16);
    plugin.receivesMidi = false;
    // Being a synth is enough to accept events, even with receivesMidi off.
    plugin.isSynth = true;
    EXPECT_EQ(dispatch(effGetPlugCategory), kPlugCategSynth);
    EXPECT_EQ(dispatch(effCanDo, 0, 0, const_cast<char*>("receiveVstEvents")), 1);
}

TEST_F(FrameworkTest, ChunkIdsAndProcessorHooks) {
    plugin.extra = {1, 2, 3};
    const std::vector<uint8_t> chunk = plugin.buildChunk();
    // output: 1 + 6 + 8; the wide id: 1 + 255 + 8; mode: 1 + 4 + 8; extra: 4 + 3.
    ASSERT_EQ(chunk.size(), 12u + 15 + 264 + 13 + 7);
    // Offset 27 follows the header and the first entry, so this is the length byte of the wide id.
    EXPECT_EQ(chunk[12 + 15], 255);
    // The extra state comes last, preceded by its size as a 32-bit little-endian number.
    EXPECT_EQ(std::vector<uint8_t>(chunk.end() - 7, chunk.end()), (std::vector<uint8_t>{3, 0, 0, 0, 1, 2, 3}));

    plugin.changes.clear();
    EXPECT_EQ(plugin.loadChunk(chunk.data(), static_cast<intptr_t>(chunk.size())), 1);
    EXPECT_EQ(plugin.loadedExtra, plugin.extra);
    EXPECT_EQ(plugin.loadedSizes, std::vector<uint32_t>{3});
    EXPECT_EQ(plugin.changes.size(), 2u) << "the 255-byte id matches no 300-byte id";
    EXPECT_TRUE(plugin.resetRequested.load());

    plugin.resetRequested.store(false);
    // Forty bytes end inside the second entry. Loading must fail, without the stateLoaded call or
    // a reset request.
    EXPECT_EQ(plugin.loadChunk(chunk.data(), 40), 0);
    EXPECT_EQ(plugin.loadedSizes.size(), 1u) << "a truncated chunk is not reported as loaded";
    EXPECT_FALSE(plugin.resetRequested.load());

    // A chunk with no entries may end without an extra section. It still counts as loaded, and the
    // hook is told a size of 0.
    const uint8_t headerOnly[12] = {'Q', 'B', 'R', 'N', 2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(plugin.loadChunk(headerOnly, 12), 1);
    EXPECT_EQ(plugin.loadedSizes.back(), 0u);
    EXPECT_TRUE(plugin.resetRequested.load());
}

TEST_F(FrameworkTest, ChunkFromAnotherRangeKeepsThePlainValue) {
    // Saved when "output" ranged -12..12: plain 3.0, normalized 0.625.
    const uint8_t entry[] = {'Q', 'B', 'R', 'N', 2, 0, 0, 0, 1, 0, 0, 0, 6, 'o', 'u', 't', 'p', 'u', 't',
                             0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x20, 0x3F, 0, 0, 0, 0};
    EXPECT_EQ(plugin.loadChunk(entry, sizeof entry), 1);
    EXPECT_EQ(plugin.normalized(0), 0.625f);
    // Doubling the range tells the two saved values apart: plain 3 becomes (3 + 24) / 48 = 0.5625,
    // whereas reusing the normalized 0.625 would have turned it into plain 6.
    plugin.parameters[0].minValue = -24.0f;
    plugin.parameters[0].maxValue = 24.0f;
    EXPECT_EQ(plugin.loadChunk(entry, sizeof entry), 1);
    EXPECT_EQ(plugin.normalized(0), 27.0f / 48.0f);
}

TEST(FrameworkClose, CloseDestroysTheProcessor) {
    // Static because a member function of a local class cannot use the enclosing function's
    // automatic variables, and because it must outlive the object it reports on.
    static bool destroyed = false;
    struct Closing final : Plugin {
        ~Closing() override { destroyed = true; }
        void process(const ProcessBlock&) override {}
    };
    auto* effect = static_cast<AEffect*>(std::calloc(1, sizeof(AEffect)));
    // Ownership passes to the effect, and effClose is what deletes the processor; the test must
    // not delete it or touch the effect afterwards.
    effect->object = new Closing();
    EXPECT_EQ(dispatcherCallback(effect, effClose, 0, 0, nullptr, 0.0f), 0);
    EXPECT_TRUE(destroyed);
}

}  // namespace
