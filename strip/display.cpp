// The strip's own texts for every parameter: on/off words, choice labels, decibel
// figures with the band readouts, pan positions and the meter readings.

#include <cmath>
#include <limits>

#include "dsp/meters.h"
#include "host/text.h"
#include "strip/kavrel.h"

namespace {

// Display texts are formatted into 48 bytes, at most 47 characters.
constexpr size_t kDisplayBytes = 48;

// Readout figures in dB by band gain: entry j of a full row belongs to (j - 10) dB.
// A shelf row covers all 21 entries; a bell has a boost row for gains from 0 dB up
// (entries 10..20) and a cut row for gains below 0 dB (entries 0..10).
struct ReadoutRow {
    const float* values;
    int32_t firstEntry;  // entry number of values[0]
    int32_t entryCount;

    // Entries outside the stored span are only ever weighted by zero; the nearest stored
    // value keeps that product exact.
    float entry(int32_t j) const {
        int32_t k = j - firstEntry;
        if (k < 0) k = 0;
        if (k >= entryCount) k = entryCount - 1;
        return values[k];
    }
};

// LF shelf, choices 1..5 ("33 Hz" .. "330 Hz").
constexpr float kLfReadout[5][21] = {
    {-16.84f, -12.82f, -10.13f, -8.11f, -6.49f, -5.12f, -3.93f, -2.86f, -1.87f, -0.92f, 0.0f,
     0.92f, 1.87f, 2.86f, 3.93f, 5.12f, 6.49f, 8.11f, 10.13f, 12.82f, 16.84f},
    {-17.66f, -13.59f, -10.85f, -8.76f, -7.06f, -5.61f, -4.32f, -3.16f, -2.07f, -1.02f, 0.0f,
     1.02f, 2.07f, 3.16f, 4.32f, 5.61f, 7.06f, 8.76f, 10.85f, 13.59f, 17.66f},
    {-18.01f, -13.92f, -11.14f, -9.03f, -7.29f, -5.81f, -4.49f, -3.28f, -2.15f, -1.06f, 0.0f,
     1.06f, 2.15f, 3.28f, 4.49f, 5.81f, 7.29f, 9.03f, 11.14f, 13.92f, 18.01f},
    {-18.09f, -14.00f, -11.22f, -9.09f, -7.35f, -5.86f, -4.53f, -3.31f, -2.17f, -1.07f, 0.0f,
     1.07f, 2.17f, 3.31f, 4.53f, 5.86f, 7.35f, 9.09f, 11.22f, 14.00f, 18.09f},
    {-18.12f, -14.03f, -11.24f, -9.11f, -7.37f, -5.87f, -4.54f, -3.32f, -2.17f, -1.08f, 0.0f,
     1.08f, 2.17f, 3.32f, 4.54f, 5.87f, 7.37f, 9.11f, 11.24f, 14.03f, 18.12f},
};

// HF shelf, choices 1..5 ("3.3 kHz" .. "15 kHz").
constexpr float kHfReadout[5][21] = {
    {-18.06f, -14.01f, -11.24f, -9.12f, -7.38f, -5.88f, -4.54f, -3.32f, -2.18f, -1.08f, 0.0f,
     1.08f, 2.18f, 3.32f, 4.54f, 5.88f, 7.38f, 9.12f, 11.24f, 14.01f, 18.06f},
    {-17.97f, -13.98f, -11.23f, -9.11f, -7.37f, -5.87f, -4.54f, -3.32f, -2.18f, -1.08f, 0.0f,
     1.08f, 2.18f, 3.32f, 4.54f, 5.87f, 7.37f, 9.11f, 11.23f, 13.98f, 17.97f},
    {-17.82f, -13.92f, -11.19f, -9.09f, -7.36f, -5.86f, -4.54f, -3.32f, -2.17f, -1.08f, 0.0f,
     1.08f, 2.17f, 3.32f, 4.54f, 5.86f, 7.36f, 9.09f, 11.19f, 13.92f, 17.82f},
    {-17.53f, -13.80f, -11.13f, -9.05f, -7.33f, -5.85f, -4.53f, -3.31f, -2.17f, -1.07f, 0.0f,
     1.07f, 2.17f, 3.31f, 4.53f, 5.85f, 7.33f, 9.05f, 11.13f, 13.80f, 17.53f},
    {-16.63f, -13.41f, -10.92f, -8.92f, -7.25f, -5.79f, -4.49f, -3.28f, -2.15f, -1.07f, 0.0f,
     1.07f, 2.15f, 3.28f, 4.49f, 5.79f, 7.25f, 8.92f, 10.92f, 13.41f, 16.63f},
};

// Bell boost rows B1..B3 (entries 10..20).
constexpr float kBellBoost[3][11] = {
    {0.18f, 1.01f, 1.95f, 2.92f, 3.91f, 4.96f, 6.07f, 7.27f, 8.59f, 10.07f, 11.78f},
    {0.18f, 1.03f, 1.99f, 2.98f, 4.00f, 5.07f, 6.21f, 7.45f, 8.81f, 10.36f, 12.15f},
    {0.18f, 1.02f, 1.97f, 2.95f, 3.96f, 5.01f, 6.14f, 7.36f, 8.70f, 10.21f, 11.96f},
};

// Bell cut rows C1..C7 (entries 0..10).
constexpr float kBellCut[7][11] = {
    {-18.75f, -14.93f, -12.18f, -9.99f, -8.15f, -6.53f, -5.07f, -3.71f, -2.42f, -1.17f, 0.18f},
    {-18.74f, -14.93f, -12.18f, -9.99f, -8.15f, -6.53f, -5.07f, -3.71f, -2.42f, -1.17f, 0.18f},
    {-18.73f, -14.92f, -12.17f, -9.99f, -8.15f, -6.53f, -5.06f, -3.71f, -2.42f, -1.17f, 0.18f},
    {-20.04f, -15.71f, -12.71f, -10.38f, -8.44f, -6.75f, -5.23f, -3.82f, -2.49f, -1.21f, 0.18f},
    {-20.05f, -15.71f, -12.71f, -10.38f, -8.44f, -6.75f, -5.23f, -3.82f, -2.49f, -1.21f, 0.18f},
    {-19.37f, -15.31f, -12.44f, -10.18f, -8.29f, -6.64f, -5.15f, -3.76f, -2.45f, -1.19f, 0.18f},
    {-19.36f, -15.31f, -12.44f, -10.18f, -8.29f, -6.64f, -5.15f, -3.76f, -2.45f, -1.19f, 0.18f},
};

// Boost and cut row numbers (1-based B and C) of each bell frequency choice 1..10.
struct BellRows {
    int8_t boost;
    int8_t cut;
};
constexpr BellRows kLmRows[10] = {{1, 1}, {1, 1}, {1, 1}, {2, 4}, {2, 5}, {2, 5}, {2, 5}, {2, 5}, {3, 6}, {3, 7}};
constexpr BellRows kHmRows[10] = {{1, 1}, {1, 1}, {1, 2}, {1, 1}, {1, 2}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 3}};

ReadoutRow shelfRow(const float (&rows)[5][21], int32_t choice) { return {rows[choice - 1], 0, 21}; }

ReadoutRow bellRow(const BellRows (&rows)[10], int32_t choice, float gainDb) {
    const BellRows& pick = rows[choice - 1];
    if (gainDb >= 0.0f) return {kBellBoost[pick.boost - 1], 10, 11};
    return {kBellCut[pick.cut - 1], 0, 11};
}

bool isBandGain(int32_t index) {
    return index == param::LfGain || index == param::LmGain || index == param::HmGain || index == param::HfGain;
}

void meterText(TextWriter& out, float plain) {
    const long code = std::lroundf(plain);
    const long segment = code % 12;
    const char* suffix = code > 11 ? "  CLIP" : "";
    if (segment <= 0) {
        out.text("< ").fixed(kMeterMarks[0], 0, true).text(" dB").text(suffix);
        return;
    }
    out.fixed(kMeterMarks[static_cast<size_t>(segment - 1)], 0, true).text(" dB").text(suffix);
}

void panText(TextWriter& out, float plain) {
    const long position = std::lroundf(plain);
    if (position == 0) {
        out.text("C");
        return;
    }
    out.text(position < 0 ? "L " : "R ").integer(position < 0 ? -position : position);
}

}  // namespace

float Kavrel::bandGainReadout(int32_t index, float gainDb) const {
    if (!isBandGain(index)) return std::numeric_limits<float>::quiet_NaN();
    const int32_t choice = choiceOf(index - 1);
    if (choice < 1) return std::numeric_limits<float>::quiet_NaN();

    ReadoutRow row{};
    switch (index) {
    case param::LfGain: row = shelfRow(kLfReadout, choice); break;
    case param::HfGain: row = shelfRow(kHfReadout, choice); break;
    case param::LmGain: row = bellRow(kLmRows, choice, gainDb); break;
    default: row = bellRow(kHmRows, choice, gainDb); break;
    }

    const float x = static_cast<float>(static_cast<double>(gainDb) * 0.5 / 10.0 + 0.5);
    const float p = x * 20.0f;
    // Limited before the conversion: a gain far outside the range must not overflow it.
    int32_t m = 0;
    if (p >= 19.0f) {
        m = 19;
    } else if (p >= 1.0f) {
        m = static_cast<int32_t>(p);
    }
    const float low = row.entry(m);
    return std::fmaf(p - static_cast<float>(m), row.entry(m + 1) - low, low);
}

bool Kavrel::displayText(int32_t index, ParameterText& text, float plain) const {
    TextWriter out(text.data(), kDisplayBytes);
    const ParameterDescriptor& d = descriptor(index);
    if (d.kind == ParameterKind::Switch) {
        out.text(choiceOf(index) == 1 ? "On" : "Off");
        return true;
    }
    if (d.kind == ParameterKind::Choice) {
        out.text(d.choices.empty() ? "" : d.choices[static_cast<size_t>(choiceOf(index))].c_str());
        return true;
    }
    if (isBandGain(index)) {
        const float readout = bandGainReadout(index, plain);
        if (std::isnan(readout)) {
            out.fixed(plain, 1, true).text(" (off)");
        } else {
            out.fixed(plain, 1, true).text("  ").fixed(readout, 1, true).text(" dB");
        }
        return true;
    }
    switch (index) {
    case param::Output:
    case param::Threshold:
        out.fixed(plain, 1, true).text(" dB");
        return true;
    case param::GainRed:
        out.fixed(plain, 1);
        return true;
    case param::MeterL:
    case param::MeterR:
        meterText(out, plain);
        return true;
    case param::Pan:
        panText(out, plain);
        return true;
    default:
        return false;
    }
}
