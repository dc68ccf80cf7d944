// A random host: the input is read as a sequence of host calls (dispatcher opcodes with
// arbitrary index, value and option, parameter writes with any float, blocks of any size
// with any samples and channel layout, rate and block size changes, switching on and
// off). Whatever the order, nothing crashes, every cell stays finite in 0..1, no output
// is written outside its buffer, and a block of moderate input gives finite output.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <limits>

#include "tests/fuzz/fuzz_host.h"

using fuzzhost::require;

namespace {

constexpr int32_t kMaxFrames = 4100;
constexpr int32_t kGuardFrames = 16;
// A whole number that a float holds exactly, so the guards can be compared with ==.
constexpr float kGuardValue = -12345.0f;
constexpr size_t kScratchBytes = 4096;
constexpr float kModerateLevel = 1000.0f;

constexpr float kSpecialFloats[] = {
    0.0f, -0.0f, 0.5f, 1.0f, -1.0f, 2.0f, 1e-3f, 1e30f, -1e30f,
    std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min(),
    std::numeric_limits<float>::min(), std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest()};

// Zero and negative rates are included on purpose of coverage: the checks in playBlock apply
// unchanged after one has been sent.
constexpr float kRates[] = {44100.0f, 48000.0f, 96000.0f, 88200.0f, 22050.0f, 8000.0f, 1000.0f, 1.0f, 0.0f, -48000.0f};

float anyFloat(FuzzedDataProvider& in) { return fuzzhost::anyFloat(in, kSpecialFloats); }

float sampleRate(FuzzedDataProvider& in) { return in.ConsumeBool() ? in.PickValueInArray(kRates) : anyFloat(in); }

// A channel with guard frames on both sides, so a write outside the block shows.
struct GuardedChannel {
    std::vector<float> storage = std::vector<float>(kMaxFrames + 2 * kGuardFrames, kGuardValue);
    float* frames() { return storage.data() + kGuardFrames; }
    // Everything outside the played frames counts as guard, not just the 16 frames at each end:
    // after 300 frames, indices 16 to 315 are skipped and 316 to 4131 must still hold the guard
    // value.
    void requireGuardsIntact(int32_t frameCount) const {
        const size_t end = static_cast<size_t>(kGuardFrames + frameCount);
        for (size_t i = 0; i < storage.size(); ++i) {
            if (i >= kGuardFrames && i < end) continue;
            require(storage[i] == kGuardValue, "write outside the block", static_cast<long>(i));
        }
    }
};

// fillInput draws 0 to 4 and casts it to this type, so a new signal needs a wider range there.
enum class Signal { Silence, Tone, Bytes, Tiny, Specials };

// Fills a channel; returns whether every sample is moderate (finite, |x| <= 1000).
bool fillInput(FuzzedDataProvider& in, float* channel, int32_t frames) {
    const auto signal = static_cast<Signal>(in.ConsumeIntegralInRange<int>(0, 4));
    const float level = static_cast<float>(in.ConsumeIntegralInRange<int>(0, 40)) * 0.1f;
    bool moderate = true;
    for (int32_t i = 0; i < frames; ++i) {
        float x = 0.0f;
        switch (signal) {
        case Signal::Silence: break;
        case Signal::Tone: x = level * std::sin(0.05f * static_cast<float>(i)); break;
        // Samples run from -level to just under +level. Once the input is used up the provider
        // returns the type's minimum, so the rest of the channel stays at -level.
        case Signal::Bytes: x = level * (static_cast<float>(in.ConsumeIntegral<int8_t>()) / 128.0f); break;
        // Zero to six times the smallest subnormal, which exercises arithmetic on subnormal
        // values.
        case Signal::Tiny: x = std::numeric_limits<float>::denorm_min() * static_cast<float>(i % 7); break;
        case Signal::Specials: x = in.ConsumeBool() ? anyFloat(in) : 0.25f; break;
        }
        channel[i] = x;
        // One NaN, infinity or 1e30 clears the flag for good, but the loop goes on so that the
        // channel is filled completely.
        moderate = moderate && std::isfinite(x) && std::fabs(x) <= kModerateLevel;
    }
    return moderate;
}

class RandomHost {
public:
    explicit RandomHost(FuzzedDataProvider& in) : in_(in) {}
    // hostAnswers is global and would carry over into the next input. This body runs before the
    // members are destroyed, so the pointer to time_ is gone before effect_ sends effClose, by
    // which time time_ no longer exists.
    ~RandomHost() { fuzzhost::hostAnswers = {}; }

    void run() {
        // The step limit bounds the running time, since a single step can play eight blocks of
        // 4100 frames.
        for (int step = 0; step < 200 && in_.remaining_bytes() > 0; ++step) {
            switch (in_.ConsumeIntegralInRange<int>(0, 10)) {
            case 0: randomDispatch(); break;
            case 1: effect_.setParameter(parameterIndex(), parameterValue()); break;
            case 2: readParameter(); break;
            case 3: processBlock(); break;
            case 4: effect_.dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate(in_)); break;
            case 5: effect_.dispatch(effSetBlockSize, 0, in_.ConsumeBool() ? in_.ConsumeIntegralInRange<intptr_t>(-1, 8192) : in_.ConsumeIntegral<int32_t>()); break;
            case 6: effect_.dispatch(effMainsChanged, 0, in_.ConsumeBool() ? 1 : 0); break;
            case 7: effect_.requireTextsTerminated(); break;
            case 8: restoreOwnChunk(); break;
            case 9: changeTimeInfo(); break;
            // With echo on, an announced value comes back through setParameter while the plugin is
            // still inside the call that announced it.
            case 10: fuzzhost::hostAnswers.echoAutomation = in_.ConsumeBool(); break;
            }
            effect_.requireCellsInUnitRange();
        }
        effect_.requireTextsTerminated();
    }

private:
    int32_t parameterIndex() {
        // Half the draws stay close to the valid range, with both ends, -1 and numParams, just
        // outside it.
        return in_.ConsumeBool() ? in_.ConsumeIntegralInRange<int32_t>(-1, effect_.numParams()) : in_.ConsumeIntegral<int32_t>();
    }

    // Hosts often hand the plugin's own chunk pointer straight back.
    void restoreOwnChunk() {
        void* chunk = nullptr;
        const intptr_t size = effect_.dispatch(effGetChunk, in_.ConsumeBool() ? 1 : 0, 0, &chunk);
        require(size > 0 && chunk != nullptr, "effGetChunk", size);
        // The chunk is passed back without a copy, so the plugin loads from the very memory it
        // handed out.
        require(effect_.dispatch(effSetChunk, 0, size, chunk) == 1, "own chunk refused");
    }

    // Any transport the host may report, or none.
    void changeTimeInfo() {
        if (in_.ConsumeBool()) {
            fuzzhost::hostAnswers.timeInfo = nullptr;
            return;
        }
        const std::vector<uint8_t> bytes = in_.ConsumeBytes<uint8_t>(sizeof time_);
        // ConsumeBytes returns fewer bytes when the input runs short. Clearing first makes the
        // remainder zero instead of leftovers from an earlier transport.
        std::memset(&time_, 0, sizeof time_);
        if (!bytes.empty()) std::memcpy(&time_, bytes.data(), bytes.size());
        fuzzhost::hostAnswers.timeInfo = &time_;
    }

    // Mostly values a host sends (anywhere in 0..1), sometimes anything at all.
    float parameterValue() { return in_.ConsumeIntegralInRange<int>(0, 2) == 0 ? anyFloat(in_) : in_.ConsumeProbability<float>(); }

    void readParameter() {
        const int32_t index = parameterIndex();
        const float value = effect_.getParameter(index);
        if (index < 0 || index >= effect_.numParams()) require(value == 0.0f, "value of a parameter that does not exist", index);
    }

    // Any opcode with a buffer big enough for every VST record and text. Closing is left
    // to the end; chunks and event lists get sizes and records that match the buffer.
    void randomDispatch() {
        const int32_t opcode = in_.ConsumeIntegralInRange<int32_t>(-5, 90);
        const int32_t index = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<int32_t>(-2, 30) : in_.ConsumeIntegral<int32_t>();
        intptr_t value = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<intptr_t>(-2, 2) : in_.ConsumeIntegral<intptr_t>();
        const float opt = anyFloat(in_);
        scratch_.fill(0);
        // At most 4095 of the 4096 bytes are filled, so the last one stays zero and any text read
        // from the buffer ends inside it.
        const std::vector<uint8_t> bytes = in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange<size_t>(0, kScratchBytes - 1));
        std::copy(bytes.begin(), bytes.end(), scratch_.begin());
        void* ptr = in_.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : scratch_.data();

        // The destructor of effect_ sends effClose, and the steps that follow still need an open
        // effect.
        if (opcode == effClose) return;
        // The size given matches the bytes copied. With a null pointer the arbitrary value stays,
        // so a null chunk of any claimed size is tried too.
        if (opcode == effSetChunk) value = ptr ? static_cast<intptr_t>(bytes.size()) : value;
        // An event list contains pointers, which random bytes cannot supply, so a well-formed list
        // replaces the buffer.
        if (opcode == effProcessEvents && ptr) ptr = midiEvents();
        const intptr_t answer = effect_.dispatch(opcode, index, value, ptr, opt);
        if (opcode < effClose || opcode > effGetNumMidiOutputChannels) require(answer == 0, "unknown opcode answered", opcode);
    }

    // The events and the list are members, so the returned pointer remains valid after this
    // returns. About one entry in ten is null, and half the events get an arbitrary type.
    VstEvents* midiEvents() {
        const int32_t count = in_.ConsumeIntegralInRange<int32_t>(0, kMaxEvents);
        for (int32_t i = 0; i < count; ++i) {
            VstMidiEvent& event = midi_[static_cast<size_t>(i)];
            event = VstMidiEvent{};
            event.type = in_.ConsumeBool() ? kVstMidiType : in_.ConsumeIntegral<int32_t>();
            event.byteSize = sizeof(VstMidiEvent);
            event.deltaFrames = in_.ConsumeIntegral<int32_t>();
            for (char& b : event.midiData) b = in_.ConsumeIntegral<char>();
            events_.events[i] = in_.ConsumeIntegralInRange<int>(0, 9) == 0 ? nullptr : reinterpret_cast<VstEvent*>(&event);
        }
        events_.numEvents = count;
        return events_.asVstEvents();
    }

    // One block, played up to eight times in a row (state evolves for few input bytes).
    void processBlock() {
        // The frame count may be negative and reaches the plugin that way; only this host's own
        // buffers use the clamped count.
        const int32_t frames = in_.ConsumeIntegralInRange<int32_t>(in_.ConsumeBool() ? -2 : 0, kMaxFrames);
        const int32_t filled = std::max(frames, 0);
        bool moderate = true;
        for (std::vector<float>& source : sources_) {
            source.resize(static_cast<size_t>(filled));
            // fillInput stands first so that && cannot skip it: the second channel must be filled
            // even when the first was not moderate.
            moderate = fillInput(in_, source.data(), filled) && moderate;
        }
        const int layout = in_.ConsumeIntegralInRange<int>(0, 5);
        const int missing = in_.ConsumeIntegralInRange<int>(0, 1);
        const int repeats = in_.ConsumeIntegralInRange<int>(1, 8);
        for (int r = 0; r < repeats; ++r) playBlock(frames, layout, missing, moderate);
    }

    void playBlock(int32_t frames, int layout, int missing, bool moderate) {
        const int32_t filled = std::max(frames, 0);
        for (size_t c = 0; c < 2; ++c) {
            // Each repeat starts again from sources_, because layouts 1 and 2 let the plugin
            // overwrite its input buffers.
            std::fill(inputs_[c].storage.begin(), inputs_[c].storage.end(), kGuardValue);
            std::copy(sources_[c].begin(), sources_[c].end(), inputs_[c].frames());
            std::fill(outputs_[c].storage.begin(), outputs_[c].storage.end(), kGuardValue);
            // A finite filler different from the guard value, so output frames the plugin leaves
            // alone pass the finite check.
            std::fill(outputs_[c].frames(), outputs_[c].frames() + filled, 7.0f);
        }
        float* in[2] = {inputs_[0].frames(), inputs_[1].frames()};
        float* separate[2] = {outputs_[0].frames(), outputs_[1].frames()};
        float* swapped[2] = {in[1], in[0]};
        float** out = separate;
        // Layout 1 processes in place, 2 in place with the channels crossed, 3 and 4 drop one
        // input or output channel, and 5 passes no input array and sometimes no output array
        // either.
        switch (layout) {
        case 0: break;
        case 1: out = in; break;
        case 2: out = swapped; break;
        case 3: in[missing] = nullptr; break;
        case 4: separate[missing] = nullptr; break;
        case 5: effect_.process(nullptr, missing ? nullptr : separate, frames); return;
        }
        effect_.process(in, out, frames);

        // Inputs are checked as well, since they serve as outputs in layouts 1 and 2. For -2
        // frames the clamped count is 0, so all 4132 values of each channel must be untouched.
        for (const auto* group : {&inputs_, &outputs_})
            for (const GuardedChannel& channel : *group) channel.requireGuardsIntact(filled);
        // Only this block's input decides. A moderate block that follows one with NaN or infinity
        // must still come out finite, so bad samples may not linger in the plugin's state.
        if (!moderate) return;
        for (int c = 0; c < 2; ++c) {
            if (!out[c]) continue;
            for (int32_t i = 0; i < filled; ++i) require(std::isfinite(out[c][i]), "non-finite output for a moderate input", i);
        }
    }

    static constexpr int32_t kMaxEvents = 64;
    FuzzedDataProvider& in_;
    fuzzhost::Effect effect_;
    // Aligned because the plugin may read these bytes as VST records, not just as text.
    alignas(16) std::array<uint8_t, kScratchBytes> scratch_{};
    VstTimeInfo time_{};
    std::array<VstMidiEvent, kMaxEvents> midi_{};
    VstEventsList<kMaxEvents> events_{};
    std::array<std::vector<float>, 2> sources_;
    std::array<GuardedChannel, 2> inputs_;
    std::array<GuardedChannel, 2> outputs_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each input gets a new RandomHost and with it a new effect, so no plugin instance carries
    // over between inputs.
    return fuzzhost::playSession<RandomHost>(data, size);
}
