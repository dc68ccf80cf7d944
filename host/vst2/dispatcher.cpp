// The dispatcher: one switch over the opcodes, each case one answer to the host.
// Texts go to the host through copyText with the opcode's character limit.

#include <cstring>

#include "host/vst2/callbacks.h"
#include "host/vst2/link.h"
#include "host/plugin.h"
#include "host/text.h"

namespace {
// These limits count characters without the terminating zero, which copyText adds: a limit of 24
// can write 25 bytes.
constexpr size_t kProgramNameChars = 24;
constexpr size_t kParameterTextChars = 31;
constexpr size_t kEffectNameChars = 32;
constexpr size_t kVendorTextChars = 64;
constexpr intptr_t kVstVersion = 2400;
constexpr intptr_t kMidiChannels = 16;

// A processor without programs appears to have one, called "Default" at index 0, in step with the
// count of 1 that fillEffect reports. Null means there is no such program; otherwise the pointer
// refers to text the caller must not free or keep past a change to the programs.
const char* programName(const Plugin& plugin, int32_t index) {
    if (plugin.programs.empty()) return index == 0 ? "Default" : nullptr;
    if (index < 0 || index >= static_cast<int32_t>(plugin.programs.size())) return nullptr;
    return plugin.programs[static_cast<size_t>(index)].name.c_str();
}

// Pins are counted from 0 but labelled from 1: pin 0 with prefix "In" becomes "In 1", and "In1" as
// the short label. Returns 0, leaving the record untouched, when the pin is out of range or ptr is
// null.
intptr_t pinProperties(const char* prefix, int32_t pin, int32_t count, void* ptr) {
    if (pin < 0 || !ptr || pin >= count) return 0;
    auto* properties = static_cast<VstPinProperties*>(ptr);
    std::memset(properties, 0, sizeof *properties);
    TextWriter(properties->label, sizeof properties->label).text(prefix).text(" ").integer(pin + 1);
    TextWriter(properties->shortLabel, sizeof properties->shortLabel).text(prefix).integer(pin + 1);
    // Only the even pin of a complete pair is marked stereo. With 3 pins, pin 0 is marked, pin 1
    // is its partner, and pin 2 has no partner and stays mono.
    const bool firstOfPair = pin % 2 == 0 && pin + 1 < count;
    properties->flags = kVstPinIsActive | (firstOfPair ? kVstPinIsStereo : 0);
    return 1;
}

intptr_t parameterProperties(const Plugin& plugin, int32_t index, void* ptr) {
    if (!plugin.hasParameter(index) || !ptr) return 0;
    auto* properties = static_cast<VstParameterProperties*>(ptr);
    // Zeroing first means that fields and flags not set below read as absent, which is the whole
    // answer for a Continuous parameter.
    std::memset(properties, 0, sizeof *properties);
    const ParameterDescriptor& d = plugin.descriptor(index);
    copyText(properties->label, d.name.c_str(), sizeof properties->label - 1);
    // Seven characters plus the terminator, so a longer name is cut in the short label.
    copyText(properties->shortLabel, d.name.c_str(), 7);
    switch (d.kind) {
    case ParameterKind::Integer:
    case ParameterKind::Choice:
        properties->flags = kVstParameterUsesIntegerMinMax | kVstParameterUsesIntStep;
        // The plain range is passed as integers, dropping any fraction. A Choice running from 0 to
        // 3 is reported as 0..3 in steps of 1.
        properties->minInteger = static_cast<int32_t>(d.minValue);
        properties->maxInteger = static_cast<int32_t>(d.maxValue);
        properties->stepInteger = 1;
        properties->largeStepInteger = 1;
        break;
    case ParameterKind::Switch:
        properties->flags = kVstParameterIsSwitch;
        break;
    case ParameterKind::Continuous:
    default:
        break;
    }
    return 1;
}

// Answers 1 for yes, -1 for no and 0 for a question it does not know. A synth counts as receiving
// MIDI even when receivesMidi is false.
intptr_t canDo(const Plugin& plugin, const char* text) {
    if (!text) return 0;
    const intptr_t receives = plugin.isSynth || plugin.receivesMidi ? 1 : -1;
    const intptr_t sends = plugin.sendsMidi ? 1 : -1;
    if (std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0) return receives;
    if (std::strcmp(text, "sendVstEvents") == 0 || std::strcmp(text, "sendVstMidiEvent") == 0) return sends;
    if (std::strcmp(text, "receiveVstTimeInfo") == 0) return 1;
    if (std::strcmp(text, "bypass") == 0 || std::strcmp(text, "offline") == 0) return -1;
    return 0;
}

// Carries out one opcode for a processor already known to exist. It may throw, for example while
// allocating, so it is called only from inside dispatcherCallback's try block. The meaning of
// index, value, ptr and opt changes with the opcode.
intptr_t dispatch(AEffect* effect, Plugin& plugin, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                  float opt) {
    auto* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effClose:
        // Both effect and plugin are destroyed by this call, so nothing may touch them afterwards.
        closeEffect(effect);
        return 0;
    case effSetProgram:
        plugin.selectProgram(static_cast<int32_t>(value));
        return 0;
    case effGetProgram:
        return plugin.currentProgram;
    case effGetProgramName: {
        if (!text) return 0;
        // The empty case asks for index 0 to get "Default" whatever currentProgram holds. Should
        // the name be null, copyText writes an empty text.
        const char* name = programName(plugin, plugin.programs.empty() ? 0 : plugin.currentProgram);
        copyText(text, name, kProgramNameChars);
        return 0;
    }
    case effGetParamLabel:
        if (plugin.hasParameter(index) && text) {
            copyText(text, plugin.descriptor(index).unit.c_str(), kParameterTextChars);
        }
        return 0;
    case effGetParamDisplay: {
        if (!plugin.hasParameter(index)) return 0;
        // The display text can hold 63 characters, but the host receives at most 31 of them.
        const ParameterText display = plugin.parameterDisplay(index);
        if (text) copyText(text, display.data(), kParameterTextChars);
        return 0;
    }
    case effGetParamName:
        if (plugin.hasParameter(index) && text) {
            copyText(text, plugin.descriptor(index).name.c_str(), kParameterTextChars);
        }
        return 0;
    case effSetSampleRate:
        plugin.sampleRate = static_cast<double>(opt);
        // Clearing prepared makes the next resume or processBlock call prepare() with the new
        // rate; the block size case below relies on the same step.
        plugin.prepared = false;
        return 0;
    case effSetBlockSize:
        plugin.blockSize = static_cast<int32_t>(value);
        plugin.prepared = false;
        return 0;
    case effMainsChanged:
        // Switching off needs no work here; a nonzero value prepares if needed and resets.
        if (value != 0) plugin.resume();
        return 0;
    case effGetChunk: {
        if (!ptr) return 0;
        // Here ptr is the address of a pointer, not a text buffer: the chunk's address is written
        // there and its size returned. The host gets no copy, so the bytes stay owned by the
        // plugin side.
        const std::vector<uint8_t>& chunk = plugin.buildChunk();
        *static_cast<const void**>(ptr) = chunk.data();
        return static_cast<intptr_t>(chunk.size());
    }
    case effSetChunk:
        // For this opcode value carries the byte count of the data at ptr.
        return plugin.loadChunk(static_cast<const uint8_t*>(ptr), value);
    case effProcessEvents:
        // The events are only queued here; processBlock consumes them with the next block. The
        // answer is 1 regardless of how many were queued.
        queueVstEvents(plugin, static_cast<const VstEvents*>(ptr));
        return 1;
    case effCanBeAutomated:
        // The range check must come first, because descriptor() indexes without one.
        return plugin.hasParameter(index) && plugin.descriptor(index).automatable ? 1 : 0;
    case effString2Parameter:
        return plugin.setFromText(index, text) ? 1 : 0;
    case effGetProgramNameIndexed: {
        const char* name = programName(plugin, index);
        if (!name) return 0;
        // A null buffer still gets the answer 1, so a host can ask whether a program exists
        // without fetching its name.
        if (text) copyText(text, name, kProgramNameChars);
        return 1;
    }
    case effGetInputProperties:
        return pinProperties("In", index, plugin.numInputs, ptr);
    case effGetOutputProperties:
        return pinProperties("Out", index, plugin.numOutputs, ptr);
    case effGetPlugCategory:
        return plugin.isSynth ? kPlugCategSynth : kPlugCategEffect;
    case effGetEffectName:
        if (text) copyText(text, plugin.productName, kEffectNameChars);
        return 1;
    case effGetVendorString:
        if (text) copyText(text, plugin.vendorName, kVendorTextChars);
        return 1;
    case effGetProductString:
        if (text) copyText(text, plugin.productName, kVendorTextChars);
        return 1;
    case effGetVendorVersion:
        return plugin.version;
    case effCanDo:
        return canDo(plugin, text);
    case effGetTailSize:
        return plugin.tailSize;
    case effGetParameterProperties:
        return parameterProperties(plugin, index, ptr);
    case effGetVstVersion:
        return kVstVersion;
    case effSetProcessPrecision:
        // Only 32-bit processing is accepted, matching the null processDoubleReplacing in the
        // effect record.
        return value == kVstProcessPrecision32 ? 1 : 0;
    case effGetNumMidiInputChannels:
        return plugin.isSynth || plugin.receivesMidi ? kMidiChannels : 0;
    case effGetNumMidiOutputChannels:
        return plugin.sendsMidi ? kMidiChannels : 0;
    default:
        return 0;
    }
}
}  // namespace

intptr_t dispatcherCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                            float opt) noexcept {
    Plugin* plugin = pluginOf(effect);
    // Opcodes outside the known span are refused before dispatch; unhandled ones within it reach
    // the default case and also give 0.
    if (!plugin || opcode < effClose || opcode > effGetNumMidiOutputChannels) return 0;
    // This function is noexcept, so an exception leaving it would terminate the host's process.
    try {
        return dispatch(effect, *plugin, opcode, index, value, ptr, opt);
    } catch (...) {
        // Out of memory while building a text or a chunk: the host sees a plain failure.
        return 0;
    }
}
