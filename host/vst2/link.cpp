/*
 * Translates between the processor and a VST 2.4 host in both directions. Outbound, makeVstLink
 * gives a HostLink whose methods each become one call of the host's callback, with the effect
 * pointer passed along. Inbound, queueVstEvents walks the host's event list and feeds its MIDI to
 * the plugin. The link does not own the effect, and each send reuses the same records, so two
 * sends on one link must not overlap.
 */
#include "host/vst2/link.h"

#include <array>

namespace {

constexpr int32_t kMidiOutCapacity = 1024;
constexpr intptr_t kTimeRequestFlags =
    kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstCyclePosValid | kVstTimeSigValid;

// A null time leaves the block untouched, transportValid included. A field whose valid bit is
// clear keeps the value the block came with.
void copyTransport(ProcessBlock& block, const VstTimeInfo* time) {
    if (!time) return;
    const int32_t flags = time->flags;
    block.transportValid = true;
    block.playing = (flags & kVstTransportPlaying) != 0;
    block.recording = (flags & kVstTransportRecording) != 0;
    block.cycleActive = (flags & kVstTransportCycleActive) != 0;
    block.tempoValid = (flags & kVstTempoValid) != 0;
    block.ppqValid = (flags & kVstPpqPosValid) != 0;
    block.samplePosition = time->samplePos;
    if (block.tempoValid) block.tempo = time->tempo;
    if (block.ppqValid) block.ppqPosition = time->ppqPos;
    if (flags & kVstBarsValid) block.barStartPosition = time->barStartPos;
    if (flags & kVstCyclePosValid) {
        block.cycleStart = time->cycleStartPos;
        block.cycleEnd = time->cycleEndPos;
    }
    if (flags & kVstTimeSigValid) {
        block.timeSigNumerator = time->timeSigNumerator;
        block.timeSigDenominator = time->timeSigDenominator;
    }
}

class VstLink final : public HostLink {
public:
    VstLink(AEffect* effect, audioMasterCallback callback) : effect_(effect), callback_(callback) {}

    void automate(int32_t index, float normalized) override {
        callback_(effect_, audioMasterAutomate, index, 0, nullptr, normalized);
    }

    void readTransport(ProcessBlock& block) override {
        // The host answers with a pointer packed in an integer, and 0 becomes the null that
        // copyTransport ignores. The fields are copied at once, so the pointer is not kept.
        const intptr_t answer = callback_(effect_, audioMasterGetTime, 0, kTimeRequestFlags, nullptr, 0.0f);
        copyTransport(block, reinterpret_cast<const VstTimeInfo*>(answer));
    }

    // The records live here, so nothing is allocated while sending.
    void sendMidi(const MidiEvent* events, int32_t count) override {
        // Events past the capacity are dropped: of 1500, the first 1024 go out.
        if (count > kMidiOutCapacity) count = kMidiOutCapacity;
        for (int32_t i = 0; i < count; ++i) {
            VstMidiEvent& record = records_[i];
            // Clears what an earlier send left, so the fields not set below, and the fourth MIDI
            // byte, are zero.
            record = VstMidiEvent{};
            record.type = kVstMidiType;
            record.byteSize = sizeof(VstMidiEvent);
            record.deltaFrames = events[i].deltaFrames;
            for (int b = 0; b < 3; ++b) record.midiData[b] = static_cast<char>(events[i].data[b]);
            // The cast relies on both records starting with the same four fields; type tells the
            // host which one it has.
            list_.events[i] = reinterpret_cast<VstEvent*>(&record);
        }
        list_.numEvents = count;
        list_.reserved = 0;
        callback_(effect_, audioMasterProcessEvents, 0, 0, list_.asVstEvents(), 0.0f);
    }

private:
    AEffect* effect_;
    audioMasterCallback callback_;
    std::array<VstMidiEvent, kMidiOutCapacity> records_{};
    VstEventsList<kMidiOutCapacity> list_{};
};

}  // namespace

// Returns null if either pointer is null, so callers must check the result before using it.
std::unique_ptr<HostLink> makeVstLink(AEffect* effect, audioMasterCallback callback) {
    if (!effect || !callback) return nullptr;
    return std::make_unique<VstLink>(effect, callback);
}

void queueVstEvents(Plugin& plugin, const VstEvents* events) {
    if (!events || events->numEvents < 1) return;
    // Hosts allocate numEvents pointers past the two the record declares.
    const VstEvent* const* list = events->events;
    for (int32_t i = 0; i < events->numEvents; ++i) {
        const VstEvent* event = list[i];
        // Skips empty slots and other event types, such as SysEx, without ending the walk.
        if (!event || event->type != kVstMidiType) continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        // The casts recover raw bytes where char is signed: a stored -112 becomes 0x90.
        const uint8_t data[3] = {static_cast<uint8_t>(midi->midiData[0]), static_cast<uint8_t>(midi->midiData[1]),
                                 static_cast<uint8_t>(midi->midiData[2])};
        // Stops at the first refusal, so no later event can overtake a dropped one.
        if (!plugin.queueMidi(midi->deltaFrames, data)) return;
    }
}
