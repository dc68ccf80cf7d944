// The strip's 25 parameters as a host sees them: names, units, kinds, defaults, the
// choice bins, text entry and every display text.

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "strip/parameter_ids.h"
#include "tests/plugin/plugin_fixture.h"

namespace {

// Decides which property flags a parameter must report in TableAsRegistered.
enum class Kind { Continuous, Switch, Choice };

// What a host should read for one parameter in its default state. labels stays empty unless the
// kind is Choice; its size then sets both the integer range and the spacing of the cells.
struct Row {
    const char* name;
    const char* unit;
    Kind kind;
    float normalizedDefault;
    const char* defaultText;
    std::vector<const char*> labels;
};

// A row's position is its parameter index, so rows must keep the plugin's order. A choice default
// is the label's position over the last position: "390 Hz" is number 4 of 0 to 10, hence 0.4.
const std::vector<Row>& table() {
    static const std::vector<Row> rows = {
        {"Output", "dB", Kind::Continuous, 0.5f, "+0.0 dB", {}},
        {"Comp In", "", Kind::Switch, 1.0f, "On", {}},
        {"Threshold", "dB", Kind::Continuous, 0.8f, "+0.0 dB", {}},
        {"Ratio", "", Kind::Choice, 0.5f, "4", {"2", "4", "10"}},
        {"EQ In", "", Kind::Switch, 1.0f, "On", {}},
        {"HP Filter", "", Kind::Choice, 0.0f, "Off", {"Off", "27 Hz", "47 Hz", "82 Hz", "150 Hz", "270 Hz"}},
        {"LP Filter", "", Kind::Choice, 1.0f, "Off", {"3.9 kHz", "5.6 kHz", "8.2 kHz", "12 kHz", "18 kHz", "Off"}},
        {"LF Freq", "", Kind::Choice, 0.6f, "100 Hz", {"Off", "33 Hz", "56 Hz", "100 Hz", "180 Hz", "330 Hz"}},
        {"LF Gain", "", Kind::Continuous, 0.5f, "+0.0  +0.0 dB", {}},
        {"LM Freq", "", Kind::Choice, 0.4f, "390 Hz",
         {"Off", "220 Hz", "270 Hz", "330 Hz", "390 Hz", "470 Hz", "560 Hz", "680 Hz", "820 Hz", "1.0 kHz", "1.2 kHz"}},
        {"LM Gain", "", Kind::Continuous, 0.5f, "+0.0  +0.2 dB", {}},
        {"HM Freq", "", Kind::Choice, 0.5f, "3.3 kHz",
         {"Off", "1.5 kHz", "1.8 kHz", "2.2 kHz", "2.7 kHz", "3.3 kHz", "3.9 kHz", "4.7 kHz", "5.6 kHz", "6.8 kHz",
          "8.2 kHz"}},
        {"HM Gain", "", Kind::Continuous, 0.5f, "+0.0  +0.2 dB", {}},
        {"HF Freq", "", Kind::Choice, 0.8f, "10 kHz", {"Off", "3.3 kHz", "4.7 kHz", "6.8 kHz", "10 kHz", "15 kHz"}},
        {"HF Gain", "", Kind::Continuous, 0.5f, "+0.0  +0.0 dB", {}},
        {"Phase", "", Kind::Switch, 0.0f, "Off", {}},
        {"Gain Red.", "dB", Kind::Continuous, 0.0f, "0.0", {}},
        {"Meter L", "", Kind::Continuous, 0.0f, "< -30 dB", {}},
        {"Attack", "", Kind::Choice, 0.6f, "3 ms", {"0.1 ms", "0.3 ms", "1 ms", "3 ms", "10 ms", "30 ms"}},
        {"Release", "", Kind::Choice, 0.5f, "0.6 s", {"0.1 s", "0.3 s", "0.6 s", "1.2 s", "Auto"}},
        {"Auto Gain", "", Kind::Switch, 0.0f, "Off", {}},
        {"Pan", "", Kind::Continuous, 0.5f, "C", {}},
        {"Meter R", "", Kind::Continuous, 0.0f, "< -30 dB", {}},
        {"Power", "", Kind::Switch, 1.0f, "On", {}},
        {"Order", "", Kind::Choice, 0.0f, "Comp > EQ", {"Comp > EQ", "EQ > Comp"}},
    };
    return rows;
}

using namespace param;

using ParametersTest = PluginTest;

TEST_F(ParametersTest, TableAsRegistered) {
    // An assertion rather than an expectation, because the loops index table() without a bounds
    // check and rely on 25 rows.
    ASSERT_EQ(plugin->numParams(), 25);
    for (int32_t i = 0; i < 25; ++i) {
        const Row& row = table()[static_cast<size_t>(i)];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(plugin->paramName(i), row.name);
        EXPECT_EQ(plugin->paramLabel(i), row.unit);
        EXPECT_FLOAT_EQ(plugin->getParameter(i), row.normalizedDefault);
        EXPECT_EQ(plugin->paramDisplay(i), row.defaultText);

        // Left uninitialised on purpose of the later checks: the zeros expected in unused fields
        // have to be written by the plugin.
        VstParameterProperties properties;
        ASSERT_EQ(dispatch(effGetParameterProperties, i, 0, &properties), 1);
        EXPECT_STREQ(properties.label, row.name);
        // The short label is the name cut to seven characters, which leaves room for the
        // terminator in its eight-byte field: "Threshold" becomes "Thresho".
        EXPECT_EQ(std::string(properties.shortLabel), std::string(row.name).substr(0, 7));
        switch (row.kind) {
        case Kind::Continuous:
            EXPECT_EQ(properties.flags, 0);
            break;
        case Kind::Switch:
            EXPECT_EQ(properties.flags, kVstParameterIsSwitch);
            break;
        case Kind::Choice:
            EXPECT_EQ(properties.flags, kVstParameterUsesIntegerMinMax | kVstParameterUsesIntStep);
            EXPECT_EQ(properties.minInteger, 0);
            // The integers count label positions from zero, so the three ratios give a maximum of
            // 2.
            EXPECT_EQ(properties.maxInteger, static_cast<int32_t>(row.labels.size()) - 1);
            EXPECT_EQ(properties.stepInteger, 1);
            EXPECT_EQ(properties.largeStepInteger, 1);
            break;
        }
        EXPECT_EQ(properties.stepFloat, 0.0f);
        EXPECT_EQ(properties.displayIndex, 0);
        for (char c : properties.category) EXPECT_EQ(c, 0);
    }
}

TEST_F(ParametersTest, ContinuousRangesAtTheirEnds) {
    struct Case {
        int32_t index;
        const char* atZero;
        const char* atOne;
    };
    // Band readouts at the default frequencies: LF "100 Hz", LM "390 Hz", HM "3.3 kHz", HF "10 kHz".
    for (const Case& c : {Case{Output, "-12.0 dB", "+12.0 dB"}, Case{Threshold, "-40.0 dB", "+10.0 dB"},
                          Case{LfGain, "-10.0  -18.0 dB", "+10.0  +18.0 dB"},
                          Case{LmGain, "-10.0  -20.0 dB", "+10.0  +12.1 dB"},
                          Case{HmGain, "-10.0  -18.7 dB", "+10.0  +11.8 dB"},
                          Case{HfGain, "-10.0  -17.5 dB", "+10.0  +17.5 dB"}, Case{GainRed, "0.0", "20.0"},
                          Case{MeterL, "< -30 dB", "+10 dB  CLIP"}, Case{MeterR, "< -30 dB", "+10 dB  CLIP"},
                          Case{Pan, "L 100", "R 100"}}) {
        // The cells are set directly, without text entry, so this covers the mapping from 0..1 to
        // plain values. It works on the gain reduction and level meters too, since they accept
        // setParameter like the rest.
        plugin->setParameter(c.index, 0.0f);
        EXPECT_EQ(plugin->paramDisplay(c.index), c.atZero) << c.index;
        plugin->setParameter(c.index, 1.0f);
        EXPECT_EQ(plugin->paramDisplay(c.index), c.atOne) << c.index;
    }
}

TEST_F(ParametersTest, NormalizedDefaultsAreExact) {
    // 0.8 and 0.6 are the float results of the registration mapping, bit for bit.
    EXPECT_EQ(plugin->getParameter(Threshold), 40.0f / 50.0f);
    // A choice default is a position divided by the number of steps, one less than the number of
    // labels. The tolerance of EXPECT_FLOAT_EQ in the table test would hide a last-bit difference,
    // so these use EXPECT_EQ.
    EXPECT_EQ(plugin->getParameter(LfFreq), 3.0f / 5.0f);
    EXPECT_EQ(plugin->getParameter(LmFreq), 4.0f / 10.0f);
}

TEST_F(ParametersTest, PropertiesRefuseBadIndexAndNullRecord) {
    VstParameterProperties properties;
    // A recognisable fill, so that a refused call can be shown to leave the record's flags
    // untouched.
    std::memset(&properties, 0x5A, sizeof properties);
    EXPECT_EQ(dispatch(effGetParameterProperties, -1, 0, &properties), 0);
    // 25 is the first index past the end.
    EXPECT_EQ(dispatch(effGetParameterProperties, 25, 0, &properties), 0);
    EXPECT_EQ(properties.flags, 0x5A5A5A5A);
    EXPECT_EQ(dispatch(effGetParameterProperties, 0, 0, nullptr), 0);
}

TEST_F(ParametersTest, ChoiceLabelsByTextEntryAndDisplay) {
    for (int32_t i = 0; i < 25; ++i) {
        const Row& row = table()[static_cast<size_t>(i)];
        // Rows without labels skip this loop, which also keeps size() - 1 from wrapping around
        // below.
        for (size_t k = 0; k < row.labels.size(); ++k) {
            SCOPED_TRACE(std::string(row.name) + " " + row.labels[k]);
            ASSERT_TRUE(plugin->setParameterText(i, row.labels[k]));
            // Text entry stores evenly spaced cells that include both ends: the three ratios give
            // 0, 0.5 and 1. Reading the display back then checks that each such cell falls into
            // its own bin.
            EXPECT_FLOAT_EQ(plugin->getParameter(i), static_cast<float>(k) / static_cast<float>(row.labels.size() - 1));
            EXPECT_EQ(plugin->paramDisplay(i), row.labels[k]);
        }
    }
}

// A cell picks the label at cell times label count, rounded down and held at the last one. With 11
// LM frequencies 0.45 gives 4.95, so number 4, "390 Hz", and 0.46 gives 5.06, so number 5, "470
// Hz".
TEST_F(ParametersTest, ChoiceBinsHaveEqualWidth) {
    struct Case {
        int32_t index;
        float cell;
        const char* text;
    };
    // A product a hair under a whole number counts as having reached it: Ratio at 0.3333 gives
    // 0.9999 and reads as number 1, while 0.6666 gives 1.9998 and stays there. The switches behave
    // alike: 0.49995 is On, 0.4999 is Off.
    for (const Case& c : {Case{LmFreq, 0.45f, "390 Hz"}, Case{LmFreq, 0.46f, "470 Hz"}, Case{LmFreq, 0.0f, "Off"},
                          Case{LmFreq, 1.0f, "1.2 kHz"}, Case{LmFreq, 0.9999f, "1.2 kHz"},
                          Case{Ratio, 0.3333f, "4"}, Case{Ratio, 0.3332f, "2"}, Case{Ratio, 0.6666f, "4"}, Case{Ratio, 0.6667f, "10"},
                          Case{Order, 0.4999f, "Comp > EQ"}, Case{Order, 0.5f, "EQ > Comp"},
                          Case{Order, 1.0f, "EQ > Comp"}, Case{Release, 1.0f, "Auto"},
                          Case{Release, 0.79f, "1.2 s"}, Case{Release, 0.8f, "Auto"},
                          Case{CompIn, 0.49995f, "On"}, Case{CompIn, 0.4999f, "Off"},
                          Case{CompIn, 0.0f, "Off"}}) {
        plugin->setParameter(c.index, c.cell);
        EXPECT_EQ(plugin->paramDisplay(c.index), c.text) << c.index << " at " << c.cell;
    }
}

TEST_F(ParametersTest, SetParameterClampsAndIgnoresBadValues) {
    struct Case {
        float value;
        float stored;
    };
    // The order matters: 0.375 is stored first, then the infinities and NaN must leave it alone.
    // An infinity is ignored, not clamped to an end as 1.5 is.
    for (const Case& c : {Case{1.5f, 1.0f}, Case{-0.25f, 0.0f}, Case{0.375f, 0.375f},
                          Case{INFINITY, 0.375f}, Case{-INFINITY, 0.375f}, Case{NAN, 0.375f}}) {
        plugin->setParameter(Output, c.value);
        EXPECT_EQ(plugin->getParameter(Output), c.stored) << c.value;
    }
    // Writes outside the table are dropped and reads there give 0. Index 0 is read last to show
    // that the stray writes did not land on it.
    plugin->setParameter(-1, 0.1f);
    plugin->setParameter(25, 0.1f);
    EXPECT_EQ(plugin->getParameter(-1), 0.0f);
    EXPECT_EQ(plugin->getParameter(25), 0.0f);
    EXPECT_EQ(plugin->getParameter(0), 0.375f);
}

TEST_F(ParametersTest, NumericTextEntry) {
    struct Case {
        int32_t index;
        const char* text;
        bool accepted;
        float cell;  // after the entry
    };
    // Numbers are plain values mapped to the range and clamped: -6.5 dB gives 5.5 / 24 = 0.2292,
    // and 99 stops at 1. Leading blanks, hex and trailing text are accepted. 1e-400 underflows to
    // 0 dB, cell 0.5, but 1e39 exceeds a float and is refused. Switches take numbers, not "On" or
    // "Off"; choices take an exact label, so "10" is a ratio while "1" is no order.
    for (const Case& c : {
             Case{Output, "-6.5 dB", true, 0.22916667f},
             Case{Output, "6", true, 0.75f},
             Case{Output, "  +3", true, 0.625f},
             Case{Output, "\t-12", true, 0.0f},
             Case{Output, "99", true, 1.0f},
             Case{Output, "-1e3", true, 0.0f},
             Case{Output, "0x6", true, 0.75f},
             Case{Output, "1e-400", true, 0.5f},
             Case{Output, "dB", false, 0.5f},
             Case{Output, "", false, 0.5f},
             Case{Output, "nan", false, 0.5f},
             Case{Output, "inf", false, 0.5f},
             Case{Output, "-infinity", false, 0.5f},
             Case{Output, "1e39", false, 0.5f},
             Case{LfGain, "2.5abc", true, 0.625f},
             Case{Pan, "-37", true, 0.315f},
             Case{CompIn, "0", true, 0.0f},
             Case{CompIn, "0.7", true, 1.0f},
             Case{CompIn, "Off", false, 1.0f},
             Case{CompIn, "On", false, 1.0f},
             Case{Order, "EQ > Comp", true, 1.0f},
             Case{Order, "eq > comp", false, 0.0f},
             Case{Order, "EQ > Comp ", false, 0.0f},
             Case{Order, "1", false, 0.0f},
             Case{Ratio, "10", true, 1.0f},
         }) {
        // A new instance per entry, so that a refused text can be checked against the untouched
        // default.
        auto fresh = vsthost::Instance::load(vsthost::pluginPath());
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->setParameterText(c.index, c.text), c.accepted) << '"' << c.text << '"';
        EXPECT_FLOAT_EQ(fresh->getParameter(c.index), c.cell) << '"' << c.text << '"';
    }
}

TEST_F(ParametersTest, TextEntryRefusesBadIndexAndNullText) {
    EXPECT_EQ(dispatch(effString2Parameter, 0, 0, nullptr), 0);
    EXPECT_EQ(dispatch(effString2Parameter, -1, 0, const_cast<char*>("1")), 0);
    EXPECT_EQ(dispatch(effString2Parameter, 25, 0, const_cast<char*>("1")), 0);
    // The refused calls left index 0 at its default.
    EXPECT_EQ(plugin->getParameter(0), 0.5f);
}

// Display texts: set plain values by text entry (or cells directly) and read the text.
struct DisplayCase {
    // A band's frequency comes before its gain here, and both go through text entry: a label for
    // the frequency, a number for the gain.
    std::vector<std::pair<int32_t, const char*>> settings;  // applied in order
    int32_t index;
    const char* text;
};

TEST_F(ParametersTest, DisplayTexts) {
    // A band gain shows the knob value and then a second figure that depends on the chosen
    // frequency: +10 on LF reads +18.1 at 330 Hz but +18.0 at 100 Hz. With the frequency Off,
    // "(off)" replaces it. Pan is shown in whole numbers, so -0.4 reads as "C".
    const std::vector<DisplayCase> cases = {
        {{{Output, "0"}}, Output, "+0.0 dB"},
        {{{Output, "-12"}}, Output, "-12.0 dB"},
        {{{Output, "12"}}, Output, "+12.0 dB"},
        {{{Threshold, "0"}}, Threshold, "+0.0 dB"},
        {{{Threshold, "-40"}}, Threshold, "-40.0 dB"},
        {{{LfFreq, "100 Hz"}, {LfGain, "3"}}, LfGain, "+3.0  +3.3 dB"},
        {{{LfFreq, "Off"}, {LfGain, "3"}}, LfGain, "+3.0 (off)"},
        {{{LfFreq, "33 Hz"}, {LfGain, "0"}}, LfGain, "+0.0  +0.0 dB"},
        {{{LfFreq, "330 Hz"}, {LfGain, "10"}}, LfGain, "+10.0  +18.1 dB"},
        {{{LfFreq, "56 Hz"}, {LfGain, "-2.5"}}, LfGain, "-2.5  -2.6 dB"},
        {{{LmFreq, "390 Hz"}, {LmGain, "-6"}}, LmGain, "-6.0  -8.4 dB"},
        {{{LmFreq, "1.2 kHz"}, {LmGain, "-10"}}, LmGain, "-10.0  -19.4 dB"},
        {{{LmFreq, "1.0 kHz"}, {LmGain, "10"}}, LmGain, "+10.0  +12.0 dB"},
        {{{LmFreq, "Off"}, {LmGain, "-6"}}, LmGain, "-6.0 (off)"},
        {{{HmFreq, "3.3 kHz"}, {HmGain, "10"}}, HmGain, "+10.0  +11.8 dB"},
        {{{HmFreq, "1.5 kHz"}, {HmGain, "0"}}, HmGain, "+0.0  +0.2 dB"},
        {{{HmFreq, "8.2 kHz"}, {HmGain, "0"}}, HmGain, "+0.0  +0.2 dB"},
        {{{HmFreq, "8.2 kHz"}, {HmGain, "-10"}}, HmGain, "-10.0  -18.7 dB"},
        {{{HmFreq, "Off"}, {HmGain, "4"}}, HmGain, "+4.0 (off)"},
        {{{HfFreq, "15 kHz"}, {HfGain, "-10"}}, HfGain, "-10.0  -16.6 dB"},
        {{{HfFreq, "3.3 kHz"}, {HfGain, "10"}}, HfGain, "+10.0  +18.1 dB"},
        {{{HfFreq, "Off"}, {HfGain, "-1"}}, HfGain, "-1.0 (off)"},
        {{{Pan, "-37"}}, Pan, "L 37"},
        {{{Pan, "0"}}, Pan, "C"},
        {{{Pan, "100"}}, Pan, "R 100"},
        {{{Pan, "-0.4"}}, Pan, "C"},
        {{{Pan, "-100"}}, Pan, "L 100"},
        {{{GainRed, "5"}}, GainRed, "5.0"},
        {{{GainRed, "20"}}, GainRed, "20.0"},
    };
    for (const DisplayCase& c : cases) {
        auto fresh = vsthost::Instance::load(vsthost::pluginPath());
        ASSERT_TRUE(fresh);
        // Stops at a refused setting, since the text would otherwise be read from a state the case
        // did not ask for.
        for (const auto& [index, text] : c.settings) ASSERT_TRUE(fresh->setParameterText(index, text)) << text;
        EXPECT_EQ(fresh->paramDisplay(c.index), c.text);
    }
}

TEST_F(ParametersTest, MeterTexts) {
    struct Case {
        int32_t code;
        const char* text;
    };
    // The code holds two things: the remainder by 12 is the segment, and 12 or more adds the clip
    // flag. Code 19 is 12 + 7, so it shows segment 7, "+0 dB", with CLIP.
    for (const Case& c : {Case{0, "< -30 dB"}, Case{1, "-30 dB"}, Case{2, "-20 dB"}, Case{3, "-10 dB"},
                          Case{4, "-7 dB"}, Case{5, "-4 dB"}, Case{6, "-2 dB"}, Case{7, "+0 dB"}, Case{8, "+2 dB"},
                          Case{9, "+4 dB"}, Case{10, "+7 dB"}, Case{11, "+10 dB"}, Case{12, "< -30 dB  CLIP"},
                          Case{13, "-30 dB  CLIP"}, Case{19, "+0 dB  CLIP"}, Case{23, "+10 dB  CLIP"}}) {
        for (int32_t index : {MeterL, MeterR}) {
            // The 24 codes are spread over 0..1 in steps of 1/23, so the display has to round back
            // to the nearest code.
            plugin->setParameter(index, static_cast<float>(c.code) / 23.0f);
            EXPECT_EQ(plugin->paramDisplay(index), c.text) << c.code;
        }
    }
    // A quarter of the 20 dB range.
    plugin->setParameter(GainRed, 0.25f);
    EXPECT_EQ(plugin->paramDisplay(GainRed), "5.0");
}

TEST_F(ParametersTest, DisplayAndEntryIgnoreTheProcessLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied because the string setlocale returns may be overwritten by the next call.
    const std::string saved = previous ? previous : "C";
    // A failed setlocale changes nothing, so skipping here needs no restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (locale-gen it to run this test)";
    }
    // Asks the C library itself whether the decimal comma is in force; without it the checks below
    // would pass for the wrong reason.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const bool commaLocale = std::string(probe) == "1,5";

    EXPECT_TRUE(plugin->setParameterText(Output, "-6.5 dB"));
    // A parser that followed the locale would stop at the point and read -6, giving 6 / 24
    // instead.
    EXPECT_FLOAT_EQ(plugin->getParameter(Output), 5.5f / 24.0f);
    EXPECT_EQ(plugin->paramDisplay(Output), "-6.5 dB");
    // The comma is no decimal sign even in this locale, so the entry counts as 2 and the rest is
    // ignored like other trailing text.
    EXPECT_TRUE(plugin->setParameterText(LfGain, "2,5"));
    EXPECT_EQ(plugin->paramDisplay(LfGain), "+2.0  +2.2 dB") << "a comma ends the number";
    EXPECT_TRUE(plugin->setParameterText(GainRed, "12.5"));
    EXPECT_EQ(plugin->paramDisplay(GainRed), "12.5");

    // The locale belongs to the whole process, so it is put back for later tests. The checks above
    // are EXPECTs, which let the test run on to this line after a failure.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_TRUE(commaLocale) << "de_DE.UTF-8 did not switch the decimal separator; the test proved nothing";
}

}  // namespace
