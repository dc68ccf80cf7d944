// Every row of the dispatcher table, with its text limits, null pointers and bad indices.

#include <cstring>
#include <string>

#include "tests/plugin/plugin_fixture.h"

namespace {

// Sends opcodes to the loaded plugin through the fixture's dispatch() and checks both the answer
// and what happened to the caller's memory. Text buffers start out full of kFill, which separates
// an opcode that wrote nothing from one that wrote an empty string and shows the byte after a
// terminator. Answers alone are not enough, because several opcodes return 0 whether or not they
// wrote a text. Limits such as 25 parameters, one program and two pins a side are written out here
// and must change together with the plugin.
constexpr char kFill = '#';

// A text buffer prefilled so that writes (and their absence) are visible.
struct TextBuffer {
    char bytes[256];
    TextBuffer() { std::memset(bytes, kFill, sizeof bytes); }
    // A single zero byte already makes this false, so an empty string counts as a write.
    bool untouched() const {
        for (char c : bytes) {
            if (c != kFill) return false;
        }
        return true;
    }
    // An unwritten buffer holds no zero, so strnlen stops at the array's end: text() then returns
    // 256 fill characters instead of reading on.
    std::string text() const { return std::string(bytes, strnlen(bytes, sizeof bytes)); }
};

using DispatcherTest = PluginTest;

TEST_F(DispatcherTest, OpcodesOutsideTheTableAnswerZero) {
    // 80 is the first number past the last VST 2.4 opcode, 79. effOpen is a real opcode but must
    // look the same to the host: answer 0, nothing written.
    for (int32_t opcode : {int32_t{effOpen}, 80, 81, 1000, -1, -80, INT32_MIN}) {
        TextBuffer buffer;
        EXPECT_EQ(dispatch(opcode, 0, 1, buffer.bytes, 1.0f), 0) << opcode;
        EXPECT_TRUE(buffer.untouched()) << opcode;
    }
}

TEST_F(DispatcherTest, RecordWithoutObjectAnswersZero) {
    // Only the copy loses its object. Its function pointers still lead into the plugin, while the
    // real record stays usable for the fixture and for the last check below.
    AEffect copy = *plugin->effect();
    copy.object = nullptr;
    TextBuffer buffer;
    // effClose is in the list as well: without an object it has nothing to destroy, and the live
    // instance must survive the call.
    for (AEffectOpcodes opcode : {effGetVendorVersion, effGetVstVersion, effGetEffectName, effCanDo, effClose}) {
        EXPECT_EQ(copy.dispatcher(&copy, opcode, 0, 0, buffer.bytes, 0.0f), 0) << opcode;
    }
    EXPECT_TRUE(buffer.untouched());
    copy.setParameter(&copy, 0, 0.3f);
    EXPECT_EQ(copy.getParameter(&copy, 0), 0.0f);
    float left[4] = {1, 1, 1, 1};
    // Both channels, in and out, share one array, so clearing or processing it would change the
    // 1.0 checked below.
    float* channels[2] = {left, left};
    copy.processReplacing(&copy, channels, channels, 4);
    EXPECT_EQ(left[0], 1.0f);
    // Still the value from before the 0.3 sent through the copy, so that write did not reach the
    // live instance.
    EXPECT_EQ(plugin->getParameter(0), 0.5f);
}

TEST_F(DispatcherTest, IdentityTexts) {
    struct Case {
        int32_t opcode;
        const char* text;
    };
    for (const Case& c : {Case{effGetEffectName, "Kavrel"}, Case{effGetVendorString, "Wendrask"},
                          Case{effGetProductString, "Kavrel"}}) {
        TextBuffer buffer;
        EXPECT_EQ(dispatch(c.opcode, 0, 0, buffer.bytes), 1);
        EXPECT_EQ(buffer.text(), c.text);
        // "Kavrel" has 6 characters, so its zero sits at index 6 and index 7 must still hold the
        // fill.
        EXPECT_EQ(buffer.bytes[std::strlen(c.text) + 1], kFill) << "writes only the text and its zero";
        EXPECT_EQ(dispatch(c.opcode), 1) << "null ptr still answers 1";
    }
}

TEST_F(DispatcherTest, NumericAnswers) {
    struct Case {
        int32_t opcode;
        intptr_t value;
        intptr_t result;
    };
    // The value column matters for the precision rows: 32-bit processing is accepted with 1 and
    // 64-bit refused with 0, in step with the null processDoubleReplacing in the effect record.
    for (const Case& c : {
             Case{effGetVendorVersion, 0, 1002},
             Case{effGetVstVersion, 0, 2400},
             Case{effGetTailSize, 0, 44100},
             Case{effGetPlugCategory, 0, kPlugCategEffect},
             Case{effGetProgram, 0, 0},
             Case{effSetProcessPrecision, kVstProcessPrecision32, 1},
             Case{effSetProcessPrecision, kVstProcessPrecision64, 0},
             Case{effGetNumMidiInputChannels, 0, 0},
             Case{effGetNumMidiOutputChannels, 0, 0},
             Case{effGetNumProgramCategories, 0, 0},
             Case{effGetVu, 0, 0},
             Case{effEditGetRect, 0, 0},
             Case{effEditOpen, 0, 0},
             Case{effIdentify, 0, 0},
             Case{effSetBypass, 1, 0},
             Case{effKeysRequired, 0, 0},
             Case{effStartProcess, 0, 0},
             Case{effStopProcess, 0, 0},
             Case{effBeginSetProgram, 0, 0},
             Case{effEndSetProgram, 0, 0},
             Case{effSetPanLaw, 0, 0},
         }) {
        EXPECT_EQ(dispatch(c.opcode, 0, c.value), c.result) << c.opcode;
    }
}

TEST_F(DispatcherTest, EditorAndOtherSilentOpcodesWriteNothing) {
    // With an editor, effEditGetRect would store a rectangle pointer through this argument; 0 and
    // an untouched buffer mean there is none.
    for (int32_t opcode : {effSetProgramName, effGetVu, effEditGetRect, effEditOpen, effEditClose, effEditIdle,
                           effIdentify, effGetNumProgramCategories, effCopyProgram, effConnectInput,
                           effGetCurrentPosition, effSetBlockSizeAndSampleRate, effSetBypass, effGetErrorText,
                           effVendorSpecific, effIdle, effGetIcon, effKeysRequired, effEditKeyDown,
                           effGetMidiProgramName, effGetMidiKeyName, effGetSpeakerArrangement,
                           effShellGetNextPlugin, effBeginLoadBank, effBeginLoadProgram}) {
        TextBuffer buffer;
        EXPECT_EQ(dispatch(opcode, 0, 0, buffer.bytes), 0) << opcode;
        EXPECT_TRUE(buffer.untouched()) << opcode;
    }
}

TEST_F(DispatcherTest, ProgramNames) {
    TextBuffer current;
    // This opcode answers 0 even when it writes the name, whereas the indexed form below answers 1
    // for a program that exists.
    EXPECT_EQ(dispatch(effGetProgramName, 0, 0, current.bytes), 0);
    EXPECT_EQ(current.text(), "Default");

    TextBuffer indexed;
    EXPECT_EQ(dispatch(effGetProgramNameIndexed, 0, 0, indexed.bytes), 1);
    EXPECT_EQ(indexed.text(), "Default");
    // The answer reports that the index is valid, not that a text was written.
    EXPECT_EQ(dispatch(effGetProgramNameIndexed, 0, 0, nullptr), 1);

    for (int32_t index : {1, -1, 25}) {
        TextBuffer missing;
        EXPECT_EQ(dispatch(effGetProgramNameIndexed, index, 0, missing.bytes), 0) << index;
        EXPECT_TRUE(missing.untouched()) << index;
    }
    EXPECT_EQ(dispatch(effGetProgramName, 0, 0, nullptr), 0);
}

TEST_F(DispatcherTest, SelectingAProgramKeepsTheOnlyOne) {
    // Moves the parameter off its initial 0.5 first, so that reloading program values would be
    // noticed.
    plugin->setParameter(0, 0.25f);
    for (intptr_t index : {0, 1, -1, 7}) {
        EXPECT_EQ(dispatch(effSetProgram, 0, index), 0);
        EXPECT_EQ(dispatch(effGetProgram), 0);
    }
    EXPECT_EQ(plugin->getParameter(0), 0.25f) << "no program values were applied";
}

TEST_F(DispatcherTest, ParameterTextsHonourIndexAndPointer) {
    for (int32_t opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
        // Valid indices run from 0 to 24, so 25 is the first one past the end.
        for (int32_t index : {-1, 25, 1000}) {
            TextBuffer buffer;
            EXPECT_EQ(dispatch(opcode, index, 0, buffer.bytes), 0);
            EXPECT_TRUE(buffer.untouched()) << opcode << " " << index;
        }
        EXPECT_EQ(dispatch(opcode, 0, 0, nullptr), 0);
        TextBuffer buffer;
        EXPECT_EQ(dispatch(opcode, 0, 0, buffer.bytes), 0);
        // The answer is 0 for good and bad indices alike, so only the buffer shows success. An
        // empty label would pass too, since its zero byte is a write.
        EXPECT_FALSE(buffer.untouched());
    }
    TextBuffer name, label, display;
    dispatch(effGetParamName, 2, 0, name.bytes);
    dispatch(effGetParamLabel, 2, 0, label.bytes);
    dispatch(effGetParamDisplay, 2, 0, display.bytes);
    EXPECT_EQ(name.text(), "Threshold");
    EXPECT_EQ(label.text(), "dB");
    EXPECT_EQ(display.text(), "+0.0 dB");
    // "Threshold" fills indices 0 to 8 and its zero index 9, so index 10 is the first byte that
    // must stay untouched.
    EXPECT_EQ(name.bytes[10], kFill);
}

TEST_F(DispatcherTest, AutomatableFlag) {
    for (int32_t i = 0; i < 25; ++i) EXPECT_EQ(dispatch(effCanBeAutomated, i), 1) << i;
    EXPECT_EQ(dispatch(effCanBeAutomated, -1), 0);
    EXPECT_EQ(dispatch(effCanBeAutomated, 25), 0);
}

TEST_F(DispatcherTest, PinProperties) {
    struct Case {
        int32_t opcode;
        int32_t pin;
        const char* label;
        const char* shortLabel;
        int32_t flags;
    };
    // Flags are bits: 1 is active, 2 is stereo. The first pin of each pair has both, hence 3, and
    // the second only the active bit.
    for (const Case& c : {Case{effGetInputProperties, 0, "In 1", "In1", 3},
                          Case{effGetInputProperties, 1, "In 2", "In2", 1},
                          Case{effGetOutputProperties, 0, "Out 1", "Out1", 3},
                          Case{effGetOutputProperties, 1, "Out 2", "Out2", 1}}) {
        VstPinProperties properties;
        // The non-zero pattern proves that the zeros found below were written by the plugin and
        // not there by chance.
        std::memset(&properties, 0x5A, sizeof properties);
        ASSERT_EQ(dispatch(c.opcode, c.pin, 0, &properties), 1);
        EXPECT_STREQ(properties.label, c.label);
        EXPECT_STREQ(properties.shortLabel, c.shortLabel);
        EXPECT_EQ(properties.flags, c.flags);
        EXPECT_EQ(properties.arrangementType, 0);
        // Starts at the terminator, index 5 for "Out 1", and requires zeros up to the end of the
        // field.
        for (size_t k = std::strlen(c.label); k < sizeof properties.label; ++k) EXPECT_EQ(properties.label[k], 0);
        for (char b : properties.future) EXPECT_EQ(b, 0);
    }
    VstPinProperties properties;
    for (int32_t opcode : {effGetInputProperties, effGetOutputProperties}) {
        EXPECT_EQ(dispatch(opcode, 2, 0, &properties), 0);
        EXPECT_EQ(dispatch(opcode, -1, 0, &properties), 0);
        EXPECT_EQ(dispatch(opcode, 0, 0, nullptr), 0);
    }
}

TEST_F(DispatcherTest, Capabilities) {
    struct Case {
        const char* text;
        intptr_t answer;
    };
    // 1 means yes, -1 no and 0 unknown. Matching is exact: a capital letter or a trailing space
    // turns a known text into an unknown one.
    for (const Case& c : {Case{"receiveVstEvents", -1}, Case{"receiveVstMidiEvent", -1}, Case{"sendVstEvents", -1},
                          Case{"sendVstMidiEvent", -1}, Case{"receiveVstTimeInfo", 1}, Case{"bypass", -1},
                          Case{"offline", -1}, Case{"Bypass", 0}, Case{"receiveVstTimeInfo ", 0}, Case{"", 0},
                          Case{"plugAsChannelInsert", 0}}) {
        EXPECT_EQ(dispatch(effCanDo, 0, 0, const_cast<char*>(c.text)), c.answer) << '"' << c.text << '"';
    }
    EXPECT_EQ(dispatch(effCanDo, 0, 0, nullptr), 0);
}

TEST_F(DispatcherTest, ProcessEventsAnswersOneForAnyBlock) {
    EXPECT_EQ(dispatch(effProcessEvents, 0, 0, nullptr), 1);
    VstEvents empty{};
    EXPECT_EQ(dispatch(effProcessEvents, 0, 0, &empty), 1);
}

TEST_F(DispatcherTest, ChunkWithNullPointerBuildsNothing) {
    // Index 0 asks for the whole bank and 1 for the program. Without a place to store the chunk's
    // address, both report size 0.
    EXPECT_EQ(dispatch(effGetChunk, 0, 0, nullptr), 0);
    EXPECT_EQ(dispatch(effGetChunk, 1, 0, nullptr), 0);
}

TEST_F(DispatcherTest, SwitchingOnAndOffAnswersZero) {
    // The rate travels in the float argument and the block size in the value argument, both sent
    // before switching on.
    EXPECT_EQ(dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f), 0);
    EXPECT_EQ(dispatch(effSetBlockSize, 0, 512), 0);
    EXPECT_EQ(dispatch(effMainsChanged, 0, 1), 0);
    EXPECT_EQ(dispatch(effMainsChanged, 0, 0), 0);
    float left[64] = {}, right[64] = {};
    // Processing after the switch-off must still work, and silence in must give silence out.
    plugin->processStereo(left, right, 64);
    EXPECT_EQ(left[0], 0.0f);
}

}  // namespace
