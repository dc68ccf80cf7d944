// ParameterDescriptor mappings and texts for kinds and curves the strip itself does not
// use (logarithmic, skewed, Integer, degenerate ranges), and the shared choiceIndex rule.

#include <gtest/gtest.h>

#include <cmath>

#include "host/parameters.h"

namespace {

// Small builders fill in only the fields a case needs and leave the rest at the descriptor's
// defaults. The tests then run tables of inputs and expected results through both mapping
// directions, the text formatting and the free function choiceIndex. Nothing is shared between the
// tests, so a row can be added to one table without touching another.
ParameterDescriptor continuous(float minValue, float maxValue, float skew = 1.0f, bool logarithmic = false) {
    ParameterDescriptor d;
    d.minValue = minValue;
    d.maxValue = maxValue;
    d.skew = skew;
    d.logarithmic = logarithmic;
    return d;
}

ParameterDescriptor integer(float minValue, float maxValue) {
    // The bounds are set exactly as for a continuous parameter; the kind alone brings in the
    // rounding to whole numbers.
    ParameterDescriptor d = continuous(minValue, maxValue);
    d.kind = ParameterKind::Integer;
    return d;
}

// The range stays at its defaults, so the switch rows below rest on the kind and its threshold at
// one half.
ParameterDescriptor onOff() {
    ParameterDescriptor d;
    d.kind = ParameterKind::Switch;
    return d;
}

TEST(Descriptor, ChoiceFactoryFields) {
    const ParameterDescriptor d = ParameterDescriptor::choice("order", "Order", {"A", "B", "C"}, 2);
    EXPECT_EQ(d.kind, ParameterKind::Choice);
    EXPECT_EQ(d.id, "order");
    EXPECT_EQ(d.name, "Order");
    EXPECT_EQ(d.unit, "");
    EXPECT_EQ(d.minValue, 0.0f);
    // Plain values of a choice are label indexes, so three labels end at 2.
    EXPECT_EQ(d.maxValue, 2.0f);
    EXPECT_EQ(d.defaultValue, 2.0f);
    EXPECT_EQ(d.skew, 1.0f);
    EXPECT_FALSE(d.logarithmic);
    EXPECT_EQ(d.decimals, 2);
    EXPECT_TRUE(d.automatable);
    EXPECT_EQ(d.choices.size(), 3u);
    // With no labels the upper bound stays at 0 instead of becoming -1, which keeps the range from
    // running backwards.
    EXPECT_EQ(ParameterDescriptor::choice("x", "X", {}, 0).maxValue, 0.0f);
}

// Each row tests the two directions separately: plainIn need not be the plain value that
// normalized gives, so clamping can be tried on either side.
TEST(Descriptor, Mappings) {
    struct Case {
        const char* what;
        ParameterDescriptor d;
        float normalized;
        float plain;   // toPlain(normalized)
        float plainIn;
        float back;    // toNormalized(plainIn)
    };
    // Worked rows: the logarithmic midpoint is 10 * 100^0.5 = 100, and a skew of 0.5 gives 100 *
    // 0.25^(1/0.5) = 6.25. The integer range -4..1 has its middle at -1.5, which rounds away from
    // zero to -2.
    const Case cases[] = {
        {"linear", continuous(-12, 12), 0.75f, 6.0f, 0.0f, 0.5f},
        {"linear clamps", continuous(-12, 12), 1.5f, 12.0f, -40.0f, 0.0f},
        {"logarithmic", continuous(10, 1000, 1.0f, true), 0.5f, 100.0f, 100.0f, 0.5f},
        {"logarithmic ends", continuous(10, 1000, 1.0f, true), 1.0f, 1000.0f, 5.0f, 0.0f},
        {"log with a bound at 0 uses the skew", continuous(0, 100, 0.5f, true), 0.25f, 6.25f, 6.25f, 0.25f},
        {"skew", continuous(0, 100, 0.5f), 0.25f, 6.25f, 6.25f, 0.25f},
        {"high to low", continuous(10, -10), 0.25f, 5.0f, 5.0f, 0.25f},
        {"equal bounds", continuous(3, 3), 0.5f, 3.0f, 3.0f, 0.0f},
        {"integer rounds half away", integer(1, 4), 0.5f, 3.0f, 2.0f, 1.0f / 3.0f},
        {"integer not stepped on the way in", integer(1, 4), 0.1f, 1.0f, 2.5f, 0.5f},
        {"integer negative half", integer(-4, 1), 0.5f, -2.0f, -4.0f, 0.0f},
        {"choice rounds half away", ParameterDescriptor::choice("c", "C", {"a", "b", "c"}, 0), 0.25f, 1.0f, 2.0f, 1.0f},
        {"choice clamps", ParameterDescriptor::choice("c", "C", {"a", "b", "c"}, 0), 0.74f, 1.0f, 5.0f, 1.0f},
        {"one-label choice", ParameterDescriptor::choice("c", "C", {"only"}, 0), 0.9f, 0.0f, 1.0f, 0.0f},
        {"switch", onOff(), 0.5f, 1.0f, 0.49f, 0.0f},
        {"switch below half", onOff(), 0.4999f, 0.0f, 0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(c.d.toPlain(c.normalized), c.plain) << c.what;
        EXPECT_FLOAT_EQ(c.d.toNormalized(c.plainIn), c.back) << c.what;
    }
    // The table's comparison accepts a few units in the last place; this one accepts none. 2 lies
    // one third of the way from 1 to 4.
    EXPECT_EQ(integer(1, 4).toNormalized(2.0f), 1.0f / 3.0f) << "exactly, not rounded";
}

TEST(Descriptor, ContinuousMappingsAreInverse) {
    const ParameterDescriptor curves[] = {continuous(-40, 10), continuous(20, 20000, 1.0f, true),
                                          continuous(0, 1, 0.3f), continuous(-1, 5, 2.5f)};
    for (const ParameterDescriptor& d : curves) {
        // The step is a power of two, so n is exact in float and the loop does reach 1.0, giving
        // 17 points per curve.
        for (float n = 0.0f; n <= 1.0f; n += 0.0625f) EXPECT_NEAR(d.toNormalized(d.toPlain(n)), n, 1e-5f);
    }
}

// Text that rounds to zero loses its minus sign, and a negative precision falls back to printf's
// six digits. Integers round halves away from zero (2.5 gives 3), unlike printf, which turns the
// exact tie 0.125 into 0.12.
TEST(Descriptor, FormatValue) {
    ParameterDescriptor zeroDecimals = continuous(-1, 1);
    zeroDecimals.decimals = 0;
    ParameterDescriptor twoDecimals = continuous(-1, 1);
    ParameterDescriptor defaultPrecision = continuous(-1, 1);
    defaultPrecision.decimals = -1;
    const ParameterDescriptor choice = ParameterDescriptor::choice("c", "C", {"a", "b", "c"}, 0);
    struct Case {
        // A reference is enough even for rows built from temporaries: brace initialization extends
        // their lifetime to that of the array.
        const ParameterDescriptor& d;
        float plain;
        const char* text;
    };
    const Case cases[] = {
        {zeroDecimals, -0.2f, "0"},
        {zeroDecimals, -0.6f, "-1"},
        {zeroDecimals, 0.5f, "0"},  // printf's own rounding of the exact binary value
        {twoDecimals, -0.001f, "0.00"},
        {twoDecimals, -0.0f, "0.00"},
        {twoDecimals, -0.25f, "-0.25"},
        {twoDecimals, 0.125f, "0.12"},
        {defaultPrecision, 0.5f, "0.500000"},
        {integer(0, 10), 2.5f, "3"},
        {integer(-10, 10), -2.5f, "-3"},
        {onOff(), 0.5f, "On"},
        {onOff(), 0.49f, "Off"},
        {choice, 1.5f, "c"},
        {choice, 7.0f, "c"},
        {choice, -3.0f, "a"},
        {choice, NAN, "a"},
        {choice, 1e30f, "c"},
        {ParameterDescriptor::choice("c", "C", {}, 0), 0.0f, ""},
        {ParameterDescriptor::choice("c", "C", {"only"}, 0), 0.0f, "only"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.d.formatValue(c.plain), c.text) << c.plain;
}

TEST(Descriptor, ChoiceIndexBins) {
    struct Case {
        float cell;
        int32_t count;
        int32_t index;
    };
    // The expected indexes follow equal bins of width 1 / count: 0.45 * 11 = 4.95 gives 4 and 0.46
    // * 11 = 5.06 gives 5. A value a hair under an edge already counts as the next bin, so 0.49995
    // * 2 = 0.9999 gives 1 while 0.9998 gives 0. A cell of 1.0 stays in the last bin.
    for (const Case& c : {Case{0.45f, 11, 4}, Case{0.46f, 11, 5}, Case{0.0f, 11, 0}, Case{1.0f, 11, 10},
                          Case{0.49995f, 2, 1}, Case{0.4999f, 2, 0}, Case{1.0f, 5, 4}, Case{0.8f, 5, 4},
                          Case{0.7999f, 5, 3}, Case{-1.0f, 3, 0}, Case{2.0f, 3, 2}, Case{NAN, 3, 0},
                          Case{0.5f, 0, 0}, Case{0.5f, 1, 0}}) {
        EXPECT_EQ(choiceIndex(c.cell, c.count), c.index) << c.cell << " of " << c.count;
    }
}

}  // namespace
