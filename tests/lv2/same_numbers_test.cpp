// Same numbers through both faces: one busy session (compressor, equaliser, order, phase,
// pan, power, automation of every kind, block lengths from 1 to 4096) played through the
// VST 2.4 library and through the LV2 library gives the same output bits and the same
// meter readings, at each rate (32 kHz: without the equaliser). Settings reach the VST face as text (effString2Parameter,
// which sets the plain value) and the LV2 face as port values: the same cells. The first
// settings come before switching on, as hosts restore a project.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/lv2/lv2_session.h"

namespace {
using namespace lv2test;
namespace idx = strip_test::idx;

struct Move {
    int32_t block;
    int32_t index;
    float plain;
};
constexpr Move kMoves[] = {
    {0, idx::Threshold, -22.0f}, {0, idx::Ratio, 2.0f},    {0, idx::Attack, 1.0f},   {0, idx::Release, 4.0f},
    {0, idx::AutoGain, 1.0f},    {0, idx::Hp, 2.0f},       {0, idx::Lp, 3.0f},       {0, idx::LfFreq, 2.0f},
    {0, idx::LfGain, 4.5f},      {0, idx::LmFreq, 6.0f},   {0, idx::LmGain, -3.25f}, {0, idx::HmFreq, 3.0f},
    {0, idx::HmGain, 2.5f},      {0, idx::HfFreq, 5.0f},   {0, idx::HfGain, -6.0f},  {0, idx::Output, 3.5f},
    {0, idx::Pan, -30.0f},       {20, idx::Order, 1.0f},   {25, idx::Phase, 1.0f},   {30, idx::Pan, 60.0f},
    {40, idx::Power, 0.0f},      {55, idx::Power, 1.0f},   {60, idx::Ratio, 0.0f},   {70, idx::CompIn, 0.0f},
    {80, idx::CompIn, 1.0f},     {90, idx::EqIn, 0.0f},    {95, idx::EqIn, 1.0f},    {100, idx::Release, 2.0f},
    {105, idx::AutoGain, 0.0f},  {108, idx::Order, 0.0f},  {110, idx::Threshold, 4.0f},
};
constexpr int32_t kBlocks = 160;
constexpr int32_t kSweepFrom = 112;  // then one equaliser move per block
constexpr uint32_t kBlockLengths[] = {256, 1, 37, 512, 1024, 64, 333, 4096};
constexpr int32_t kMaxBlock = 4096;

std::vector<Move> movesOf(int32_t block) {
    std::vector<Move> moves;
    for (const Move& m : kMoves)
        if (m.block == block) moves.push_back(m);
    if (block >= kSweepFrom) {
        const int32_t step = block - kSweepFrom;
        const float sweep = 10.0f * std::sin(0.3f * static_cast<float>(step));
        const int32_t targets[] = {idx::LfGain, idx::LmGain, idx::HmGain, idx::HfGain};
        moves.push_back({block, targets[step % 4], sweep});
        if (step % 5 == 0) moves.push_back({block, idx::HmFreq, static_cast<float>(step / 5 % 11)});
        if (step % 7 == 0) moves.push_back({block, idx::Hp, static_cast<float>(step / 7 % 6)});
    }
    return moves;
}

// The text that sets a plain value through effString2Parameter: a choice's label, else
// the number in enough digits to read back as the same float.
std::string textOf(int32_t index, float plain) {
    const strip::ParameterRow& row = strip::kParameterTable[static_cast<size_t>(index)];
    if (row.kind == ParameterKind::Choice) return row.labels[static_cast<size_t>(plain)];
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(plain));
    return text;
}

float meterPlain(int32_t index, float cell) {
    const strip::ParameterRow& row = strip::kParameterTable[static_cast<size_t>(index)];
    return std::fmaf(cell, row.maxValue - row.minValue, row.minValue);
}

Stereo slice(const Stereo& in, size_t start, size_t n) {
    Stereo part;
    part.left.assign(in.left.begin() + static_cast<long>(start), in.left.begin() + static_cast<long>(start + n));
    part.right.assign(in.right.begin() + static_cast<long>(start), in.right.begin() + static_cast<long>(start + n));
    return part;
}

class SameNumbers : public ::testing::TestWithParam<double> {};

TEST_P(SameNumbers, InBothFaces) {
    const double rate = GetParam();
    size_t frames = 0;
    for (int32_t b = 0; b < kBlocks; ++b) frames += kBlockLengths[b % std::size(kBlockLengths)];
    const Stereo in = busySignal(frames, rate);

    strip_test::Session vst(static_cast<float>(rate), kMaxBlock, {});
    Lv2Session lv2(rate, {}, {true, kMaxBlock});
    ASSERT_TRUE(vst.loaded() && lv2.loaded());
    const auto apply = [&](int32_t block) {
        for (const Move& m : movesOf(block)) {
            ASSERT_TRUE(vst.host().setParameterText(m.index, textOf(m.index, m.plain)));
            lv2.set(m.index, m.plain);
        }
    };
    apply(0);
    vst.host().resume();  // the LV2 face's first run takes its settings the same way
    size_t start = 0;
    for (int32_t b = 0; b < kBlocks; ++b) {
        if (b > 0) apply(b);
        const size_t n = kBlockLengths[b % std::size(kBlockLengths)];
        const Stereo part = slice(in, start, n);
        ASSERT_TRUE(sameBits(lv2.block(part, b % 2 == 1), vst.block(part))) << "block " << b << " at frame " << start;
        for (const int32_t meter : {idx::GainRed, idx::MeterL, idx::MeterR})
            ASSERT_EQ(lv2.port(meter), meterPlain(meter, vst.cell(meter))) << "meter " << meter << ", block " << b;
        start += n;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, SameNumbers, ::testing::Values(44100.0, 48000.0, 88200.0, 96000.0, 32000.0));

}  // namespace
