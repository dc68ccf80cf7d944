#pragma once
// The section loops: the one place where the bank's filtering meets a CPU. The stage logic
// (kernels/bank.cpp: update points, crossfades, pre-roll, histories' positions) decides
// which sets run over which frames and calls one of these; each CPU family has its own
// file of loops (kernels/sections_*.cpp) behind this interface, and every one of them
// computes, lane by lane, exactly what the portable loops of kernels/sections_portable.h
// compute: the same fused multiply-adds, multiplies and adds on the same values in the
// same order, so the same numbers.
//
// Every loop runs a set's sections in transposed direct form II, channel by channel:
//   y = b0 x + s1;  s1 = s2 + (b1 x - a1 y);  s2 = b2 x - a2 y
// where b0 x + s1, b1 x - (a1 y) and b2 x - (a2 y) are each one fused multiply-add
// (a1 y and a2 y rounded first), and only the set's activeSections sections run.

#include <cstdint>
#include <span>

#include "kernels/bank.h"

// A stage that is not fading, over one piece of a run: its current set, and where the
// piece's input goes in its history (the piece reaches no wrap, so frame i goes to
// history[c][i]).
struct StagePiece {
    KernelSet* set;
    double* history[kernelMaxChannels];
};

// The update points of a run for SectionLoops::filterAcrossUpdates.
struct UpdatePoints {
    int32_t first;
    int32_t interval;
    bool (*update)(void* context);
    void* context;
};

// The portable blend of two table rows (SectionLoops::blendRows).
void portableBlendRows(BiquadSection* sections, const double* lower, const double* upper, double w, int32_t count);

struct SectionLoops {
    const char* name;
    // Stages firstStage ... firstStage + stageCount - 1 of the bank (in the order HP, LP,
    // HF, HM, LM, LF), one after the other over the same `count` frames, in place; each
    // writes its input to its history as it reads it. 1 or 2 channels.
    void (*filterStages)(const StagePiece* stages, int32_t firstStage, int32_t stageCount,
                         double (*frames)[kernelMaxChannels], int32_t count, int32_t channels);
    // One set over `count` frames in place, no history (the two sets of a crossfade).
    void (*filterSet)(KernelSet& set, double (*frames)[kernelMaxChannels], int32_t count, int32_t channels);
    // One set over the history, frames first, first + 1, ... (wrapping), results dropped:
    // the pre-roll.
    void (*warmSet)(KernelSet& set, const double (*history)[kernelHistoryLength], int32_t first, int32_t count,
                    int32_t channels);
    // All six stages, stereo, none fading, over `count` frames as filterStages runs them,
    // but across update points: at frames points.first, points.first + points.interval, ...
    // the stage logic's points.update re-blends the sets' coefficients (it changes nothing
    // else in them), and each section takes its new coefficients from the point's frame on.
    // An update that returns false has changed nothing, and the run ends at its point; so
    // may a point the loop cannot take. Returns the frames filtered (0: the loop does not
    // take this run). Optional: where it is null, the stage logic runs between the points.
    int32_t (*filterAcrossUpdates)(const StagePiece* stages, double (*frames)[kernelMaxChannels], int32_t count,
                                   const UpdatePoints& points) = nullptr;
    // The coefficients of `count` sections of a set, each lower + w (upper - lower) as one
    // fused multiply-add on the rounded difference; lower and upper are table rows of
    // coefficientsPerSection doubles per section. A moving band takes this at every
    // update point. CPUs without a version of their own take the portable one.
    void (*blendRows)(BiquadSection* sections, const double* lower, const double* upper, double w,
                      int32_t count) = portableBlendRows;
    // A stereo pass's input, each sample widened to double into dry and wet alike, and its
    // output at a held "EQ In" mix: fma(mix, wet, (1 - mix) dry) rounded to float. Optional:
    // where null, the stage logic's own loops run (inlined in its pass, and on x86_64 in
    // its x86-64-v3 clone).
    void (*takeStereo)(const float* left, const float* right, double (*dry)[kernelMaxChannels],
                       double (*wet)[kernelMaxChannels], int32_t count) = nullptr;
    void (*mixStereo)(const double (*dry)[kernelMaxChannels], const double (*wet)[kernelMaxChannels], double mix,
                      float* left, float* right, int32_t count) = nullptr;
};

// The reference: the portable loops, on every CPU.
extern const SectionLoops portableSectionLoops;

// The loops this library has and this CPU can run, the portable ones first and the one
// chosenSectionLoops() takes last.
std::span<const SectionLoops* const> compiledSectionLoops();

// What a CPU's file offers beyond the portable loops, runnable on this CPU, best last.
std::span<const SectionLoops* const> cpuSectionLoops();
