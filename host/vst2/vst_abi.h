/*
 * Declares the binary contract between a VST 2.4 host and a plug-in. AEffect is the hub: the host
 * calls the plug-in through its function pointers, and the plug-in calls back through an
 * audioMasterCallback. Dispatcher and callback share one general signature, where the opcode
 * decides what index, value, ptr and opt mean. The event, time, pin and parameter records travel
 * by pointer through such calls. The assertions at the end stop the build when a checked size or
 * offset moves.
 */
#pragma once
// The VST 2.4 interface records, callback types and opcodes, written from the published
// binary layout. Field order, widths and alignment are the ABI: never reorder them.

#include <cstddef>
#include <cstdint>

// Declared early because the function types below take an AEffect pointer, while the full record
// in turn holds pointers of those types.
struct AEffect;

using audioMasterCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                         void* ptr, float opt);
using AEffectDispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                           void* ptr, float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                          int32_t sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, int32_t index, float parameter);
using AEffectGetParameterProc = float (*)(AEffect* effect, int32_t index);

// The shifts fix the number whatever the machine's byte order: 0x56, 0x73, 0x74 and 0x50 give
// 0x56737450.
constexpr int32_t kEffectMagic = ('V' << 24) | ('s' << 16) | ('t' << 8) | 'P';

// Pointers and intptr_t fields change width with the platform, so the record takes 144 bytes on
// 32-bit and 192 on 64-bit. Padding is left to the compiler: on 64-bit, four bytes follow magic so
// that dispatcher starts at 8.
struct AEffect {
    int32_t magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;  // the old accumulating call
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags;
    // Pointer-sized, so on 64-bit these two take offsets 64 to 79. Narrowing them to int32_t would
    // shift the fields after them.
    intptr_t resvd1;
    intptr_t resvd2;
    int32_t initialDelay;
    int32_t realQualities;
    int32_t offQualities;
    float ioRatio;
    // Calls carry just the AEffect pointer, so a pointer stored here can lead back to the
    // plug-in's own object.
    void* object;
    void* user;
    int32_t uniqueID;
    int32_t version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Reserved tail that brings the record to its full size: 136 + 56 = 192 on 64-bit, 88 + 56 =
    // 144 on 32-bit.
    char future[56];
};

// Masks to be combined with | in AEffect::flags. The bit positions have gaps, so each is written
// out.
enum VstAEffectFlags : int32_t {
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Numbered by position from 0, which makes effProcessEvents 25. Adding or removing a name in the
// middle renumbers every opcode after it, and the two sides would then disagree about each of
// those calls.
enum AEffectOpcodes : int32_t {
    effOpen = 0,
    effClose,
    effSetProgram,
    effGetProgram,
    effSetProgramName,
    effGetProgramName,
    effGetParamLabel,
    effGetParamDisplay,
    effGetParamName,
    effGetVu,
    effSetSampleRate,
    effSetBlockSize,
    effMainsChanged,
    effEditGetRect,
    effEditOpen,
    effEditClose,
    effEditDraw,
    effEditMouse,
    effEditKey,
    effEditIdle,
    effEditTop,
    effEditSleep,
    effIdentify,
    effGetChunk,
    effSetChunk,
    effProcessEvents,
    effCanBeAutomated,
    effString2Parameter,
    effGetNumProgramCategories,
    effGetProgramNameIndexed,
    effCopyProgram,
    effConnectInput,
    effConnectOutput,
    effGetInputProperties,
    effGetOutputProperties,
    effGetPlugCategory,
    effGetCurrentPosition,
    effGetDestinationBuffer,
    effOfflineNotify,
    effOfflinePrepare,
    effOfflineRun,
    effProcessVarIo,
    effSetSpeakerArrangement,
    effSetBlockSizeAndSampleRate,
    effSetBypass,
    effGetEffectName,
    effGetErrorText,
    effGetVendorString,
    effGetProductString,
    effGetVendorVersion,
    effVendorSpecific,
    effCanDo,
    effGetTailSize,
    effIdle,
    effGetIcon,
    effSetViewPosition,
    effGetParameterProperties,
    effKeysRequired,
    effGetVstVersion,
    effEditKeyDown,
    effEditKeyUp,
    effSetEditKnob,
    effGetMidiProgramName,
    effGetCurrentMidiProgram,
    effGetMidiProgramCategory,
    effHasMidiProgramsChanged,
    effGetMidiKeyName,
    effBeginSetProgram,
    effEndSetProgram,
    effGetSpeakerArrangement,
    effShellGetNextPlugin,
    effStartProcess,
    effStopProcess,
    effSetTotalSampleToProcess,
    effSetPanLaw,
    effBeginLoadBank,
    effBeginLoadProgram,
    effSetProcessPrecision,
    effGetNumMidiInputChannels,
    effGetNumMidiOutputChannels,
};
// Catches a name added or lost before the last one, but not two names swapped, which leaves the
// end at 79.
static_assert(effGetNumMidiOutputChannels == 79);

// Values are explicit because the list has gaps, for example from 3 to 7 and from 8 to 13.
enum AudioMasterOpcodes : int32_t {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

enum VstPlugCategory : int32_t { kPlugCategUnknown = 0, kPlugCategEffect = 1, kPlugCategSynth = 2 };

enum VstProcessPrecision : int32_t { kVstProcessPrecision32 = 0, kVstProcessPrecision64 = 1 };

// --- events ---------------------------------------------------------------------------

enum VstEventTypes : int32_t { kVstMidiType = 1, kVstSysExType = 6 };

// The general view of an event: read type first, then cast to the record it names. The four
// leading fields are shared by the specific records below, and deltaFrames is the event's offset
// in frames within the block.
struct VstEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    char data[16];
};

// Same size as VstEvent: six 32-bit fields put midiData at 24, and the eight single bytes end the
// record at 32.
struct VstMidiEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t noteLength;
    int32_t noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// Shares the VstEvent header, but the data sits outside the record, dumpBytes long, behind
// sysexDump. Its pointer-sized fields make the size vary: 32 bytes on 32-bit, 48 on 64-bit with
// four bytes of padding after dumpBytes.
struct VstMidiSysexEvent {
    int32_t type;
    int32_t byteSize;
    int32_t deltaFrames;
    int32_t flags;
    int32_t dumpBytes;
    intptr_t resvd1;
    char* sysexDump;
    intptr_t resvd2;
};

// The published record declares room for two pointers; hosts allocate numEvents of them.
struct VstEvents {
    int32_t numEvents;
    // Its width also places the pointer array: events starts at 8 on 32-bit, and at 16 on 64-bit,
    // where four bytes of padding follow numEvents.
    intptr_t reserved;
    VstEvent* events[2];
};

// A VstEvents block with room for N pointers: the same layout with a longer tail.
template <size_t N>
struct VstEventsList {
    int32_t numEvents;
    intptr_t reserved;
    // Nothing here compares numEvents with N, so whoever fills the list must keep the count within
    // N.
    VstEvent* events[N];

    // Returns a view of this same block, not a copy, so it is valid only as long as the list is.
    // The cast depends on events having the same offset in both records.
    VstEvents* asVstEvents() { return reinterpret_cast<VstEvents*>(this); }
};

// --- time information ------------------------------------------------------------------

enum VstTimeInfoFlags : int32_t {
    kVstTransportChanged = 1 << 0,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    // From this bit on, the flags say which VstTimeInfo fields hold data. The same bits, passed as
    // the value of audioMasterGetTime, ask the host to fill them in.
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};

// Eight doubles come first, then six 32-bit integers: 64 + 24 = 88 bytes with no padding, the same
// on 32-bit and 64-bit.
struct VstTimeInfo {
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    int32_t smpteOffset;
    int32_t smpteFrameRate;
    int32_t samplesToNextClock;
    // Although last in the record, this must be read first, as it decides which of the other
    // fields mean anything.
    int32_t flags;
};

// --- pins and parameters -----------------------------------------------------------------

enum VstPinPropertiesFlags : int32_t { kVstPinIsActive = 1 << 0, kVstPinIsStereo = 1 << 1, kVstPinUseSpeaker = 1 << 2 };

// Holds no pointers, so one layout serves both widths: 64 + 4 + 4 + 8 + 48 = 128 bytes.
struct VstPinProperties {
    char label[64];
    int32_t flags;
    int32_t arrangementType;
    char shortLabel[8];
    char future[48];
};

enum VstParameterFlags : int32_t {
    kVstParameterIsSwitch = 1 << 0,
    kVstParameterUsesIntegerMinMax = 1 << 1,
    kVstParameterUsesFloatStep = 1 << 2,
    kVstParameterUsesIntStep = 1 << 3,
    kVstParameterSupportsDisplayIndex = 1 << 4,
    kVstParameterSupportsDisplayCategory = 1 << 5,
    kVstParameterCanRamp = 1 << 6,
};

// The fields end at byte 150, and the compiler adds two bytes to reach 152, a multiple of the
// four-byte alignment.
struct VstParameterProperties {
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    int32_t flags;
    int32_t minInteger;
    int32_t maxInteger;
    int32_t stepInteger;
    int32_t largeStepInteger;
    char shortLabel[8];
    int16_t displayIndex;
    // Starts at 106, right after the 16-bit displayIndex at 104, since char needs no alignment.
    char category[24];
    int16_t numParametersInCategory;
    int16_t reserved;
    char future[16];
};

// --- layout checks -------------------------------------------------------------------------

static_assert(sizeof(VstEvent) == 32);
// Equal sizes and a shared header let a VstMidiEvent stand wherever a VstEvent pointer is
// expected.
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(offsetof(VstMidiEvent, midiData) == 24);
static_assert(sizeof(VstTimeInfo) == 88);
static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstPinProperties) == 128);
static_assert(offsetof(VstPinProperties, shortLabel) == 72);
static_assert(sizeof(VstParameterProperties) == 152);
static_assert(offsetof(VstParameterProperties, flags) == 76);
static_assert(offsetof(VstParameterProperties, shortLabel) == 96);
static_assert(offsetof(VstParameterProperties, category) == 106);
static_assert(offsetof(VstEvents, events) == 2 * sizeof(intptr_t));
// Backs the cast in asVstEvents, checked for a list of 1024 pointers.
static_assert(offsetof(VstEventsList<1024>, events) == offsetof(VstEvents, events));

#if UINTPTR_MAX == 0xFFFFFFFFu
// With four-byte pointers nothing needs padding: magic and four pointers take 20 bytes, so
// numPrograms starts at 20.
static_assert(sizeof(AEffect) == 144);
static_assert(offsetof(AEffect, numPrograms) == 20);
static_assert(offsetof(AEffect, flags) == 36);
static_assert(offsetof(AEffect, ioRatio) == 60);
static_assert(offsetof(AEffect, object) == 64);
static_assert(offsetof(AEffect, uniqueID) == 72);
static_assert(offsetof(AEffect, processReplacing) == 80);
static_assert(offsetof(AEffect, future) == 88);
#else
static_assert(sizeof(AEffect) == 192);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, flags) == 56);
// Checks the four bytes of padding after flags, which ends at 60, before the first eight-byte
// field.
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, ioRatio) == 92);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, future) == 136);
#endif
