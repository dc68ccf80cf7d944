#pragma once
// The portable section loops, as templates: kernels/sections_portable.cpp makes the
// reference loops of them, and the CPU files take them for the cases they do not treat
// on their own (one channel, section counts without a loop of their own), instantiated
// inside their own functions so that they are compiled for the same CPU level.

#include <cmath>
#include <cstdint>

#include "kernels/attributes.h"
#include "kernels/sections.h"
#include "kernels/tables.h"

namespace sections {

constexpr int32_t historyMask = kernelHistoryLength - 1;
constexpr int32_t sectionGroupSize = 3;

// Where a section loop reads its input and puts its output: a run of interleaved frames
// filtered in place...
struct FrameRun {
    static constexpr bool writable = true;
    double (*frames)[kernelMaxChannels];
    KAVREL_INLINE double load(int32_t i, int32_t c) const { return frames[i][c]; }
    KAVREL_INLINE void store(int32_t i, int32_t c, double y) const { frames[i][c] = y; }
    KAVREL_INLINE FrameRun inPlace() const { return *this; }
};

// ... the same, with the input also going to a stage's history as it is read, so the
// history costs no pass of its own (history[c] is the run's first position there) ...
struct RememberingRun {
    static constexpr bool writable = true;
    double (*frames)[kernelMaxChannels];
    double* const* history;
    KAVREL_INLINE double load(int32_t i, int32_t c) const {
        const double x = frames[i][c];
        history[c][i] = x;
        return x;
    }
    KAVREL_INLINE void store(int32_t i, int32_t c, double y) const { frames[i][c] = y; }
    KAVREL_INLINE FrameRun inPlace() const { return {frames}; }
};

// ... or a stage's input history from `first` on (the pre-roll: read only).
struct HistoryRun {
    static constexpr bool writable = false;
    const double (*history)[kernelHistoryLength];
    int32_t first;
    KAVREL_INLINE double load(int32_t i, int32_t c) const { return history[c][(first + i) & historyMask]; }
    KAVREL_INLINE void store(int32_t, int32_t, double) const {}
};

// The reference loop: sections First .. First + N - 1 of a set over `count` frames,
// channel by channel, with the coefficients and states held in locals for the whole run.
template <int32_t First, int32_t N, int32_t Channels, class Run>
KAVREL_INLINE void runSectionGroup(KernelSet& set, const Run& run, int32_t count) {
    double b0[N], b1[N], b2[N], a1[N], a2[N];
    double s1[Channels][N], s2[Channels][N];
#pragma GCC unroll 6
    for (int32_t k = 0; k < N; ++k) {
        const BiquadSection& q = set.sections[First + k];
        b0[k] = q.b0;
        b1[k] = q.b1;
        b2[k] = q.b2;
        a1[k] = q.a1;
        a2[k] = q.a2;
#pragma GCC unroll 2
        for (int32_t c = 0; c < Channels; ++c) {
            s1[c][k] = q.s1[c];
            s2[c][k] = q.s2[c];
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        double x[Channels];
        for (int32_t c = 0; c < Channels; ++c) x[c] = run.load(i, c);
#pragma GCC unroll 6
        for (int32_t k = 0; k < N; ++k) {
#pragma GCC unroll 2
            for (int32_t c = 0; c < Channels; ++c) {
                const double y = std::fma(b0[k], x[c], s1[c][k]);
                s1[c][k] = s2[c][k] + std::fma(b1[k], x[c], -(a1[k] * y));
                s2[c][k] = std::fma(b2[k], x[c], -(a2[k] * y));
                x[c] = y;
            }
        }
        for (int32_t c = 0; c < Channels; ++c) run.store(i, c, x[c]);
    }
#pragma GCC unroll 6
    for (int32_t k = 0; k < N; ++k) {
#pragma GCC unroll 2
        for (int32_t c = 0; c < Channels; ++c) {
            set.sections[First + k].s1[c] = s1[c][k];
            set.sections[First + k].s2[c] = s2[c][k];
        }
    }
}

// How a run filtered in place takes its groups of sections: the reference loop for both.
struct PortableGroups {
    template <int32_t First, int32_t N, int32_t Channels, class Run>
    static KAVREL_INLINE void first(KernelSet& set, const Run& run, int32_t count) {
        runSectionGroup<First, N, Channels>(set, run, count);
    }
    template <int32_t First, int32_t N, int32_t Channels>
    static KAVREL_INLINE void second(KernelSet& set, const FrameRun& run, int32_t count) {
        runSectionGroup<First, N, Channels>(set, run, count);
    }
};

// All N sections of a set over a run. Where the run is filtered in place, the sections go
// over it in groups of up to three, each group over the whole run before the next: every
// section still sees the same inputs in the same order, so every operation is the same,
// and a group's coefficients and states fit the registers (32 double registers on ARMv7,
// where a six-section cascade on both channels would spill its states and reload its
// coefficients every frame). A read-only run (the pre-roll) takes all sections per frame.
template <class Groups, int32_t N, int32_t Channels, class Run>
KAVREL_INLINE void runSections(KernelSet& set, const Run& run, int32_t count) {
    static_assert(N <= 2 * sectionGroupSize);
    if constexpr (Run::writable && N > sectionGroupSize) {
        Groups::template first<0, sectionGroupSize, Channels>(set, run, count);
        Groups::template second<sectionGroupSize, N - sectionGroupSize, Channels>(set, run.inPlace(), count);
    } else if constexpr (Run::writable) {
        Groups::template first<0, N, Channels>(set, run, count);
    } else {
        runSectionGroup<0, N, Channels>(set, run, count);
    }
}

// The section count as a template argument, so the loops unroll and the states stay in
// registers; a set without sections passes its input (and still records it).
template <class Groups, int32_t Channels, class Run>
KAVREL_INLINE void runChannels(KernelSet& set, const Run& run, int32_t count) {
    switch (set.activeSections) {
    case 1: runSections<Groups, 1, Channels>(set, run, count); break;
    case 2: runSections<Groups, 2, Channels>(set, run, count); break;
    case 3: runSections<Groups, 3, Channels>(set, run, count); break;
    case 4: runSections<Groups, 4, Channels>(set, run, count); break;
    case 5: runSections<Groups, 5, Channels>(set, run, count); break;
    case 6: runSections<Groups, 6, Channels>(set, run, count); break;
    default:
        for (int32_t i = 0; i < count; ++i) {
            for (int32_t c = 0; c < Channels; ++c) run.store(i, c, run.load(i, c));
        }
        break;
    }
}

template <class Groups = PortableGroups, class Run>
KAVREL_INLINE void runScalar(KernelSet& set, const Run& run, int32_t count, int32_t channels) {
    if (channels == 2) {
        runChannels<Groups, 2>(set, run, count);
    } else if (channels == 1) {
        runChannels<Groups, 1>(set, run, count);
    }
}

// Each stage in turn with the given groups: what every CPU does with stages it does not
// take together.
template <class Groups = PortableGroups>
KAVREL_INLINE void runEachStage(const StagePiece* stages, int32_t stageCount, double (*frames)[kernelMaxChannels],
                                int32_t count, int32_t channels) {
    for (int32_t s = 0; s < stageCount; ++s) {
        runScalar<Groups>(*stages[s].set, RememberingRun{frames, stages[s].history}, count, channels);
    }
}

// The stages' section counts in the stored tables: the loops that take several stages at
// once are written for these.
constexpr int32_t shapeSections[StageCount] = {
    kerneltables::hpShape.sections, kerneltables::lpShape.sections, kerneltables::hfShape.sections,
    kerneltables::hmShape.sections, kerneltables::lmShape.sections, kerneltables::lfShape.sections};

// Every stage of the piece has the tables' section count.
KAVREL_INLINE bool ofTablesShape(const StagePiece* stages, int32_t firstStage, int32_t stageCount) {
    for (int32_t s = 0; s < stageCount; ++s) {
        if (stages[s].set->activeSections != shapeSections[firstStage + s]) return false;
    }
    return true;
}

}  // namespace sections
