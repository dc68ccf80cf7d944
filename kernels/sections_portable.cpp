// The portable section loops: the reference every CPU's loops are checked against, and
// the loops of a CPU without a file of its own (on x86_64 they are the baseline path).
#include <array>
#include <cmath>
#include <cstddef>

#include "kernels/sections_portable.h"

namespace {

using namespace sections;

// Filters frames through biquad sections with the shared templates and picks the table of loops to
// use. The run object passed down decides where input is read and whether output is stored, while
// filter states persist in each KernelSet between calls. Selection takes the last table listed.
void filterStages(const StagePiece* stages, int32_t, int32_t stageCount, double (*frames)[kernelMaxChannels],
                  int32_t count, int32_t channels) {
    runEachStage(stages, stageCount, frames, count, channels);
}

void filterSet(KernelSet& set, double (*frames)[kernelMaxChannels], int32_t count, int32_t channels) {
    runScalar(set, FrameRun{frames}, count, channels);
}

void warmSet(KernelSet& set, const double (*history)[kernelHistoryLength], int32_t first, int32_t count,
             int32_t channels) {
    // HistoryRun discards the output, so only the set's states advance; positions wrap within the
    // history.
    runScalar(set, HistoryRun{history, first}, count, channels);
}

}  // namespace

// Only coefficients change, so the states s1 and s2 carry on. With lower 1, upper 3 and w 0.25,
// the result is 0.25 * 2 + 1 = 1.5.
KAVREL_HOT void portableBlendRows(BiquadSection* sections, const double* lower, const double* upper, double w,
                                  int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        const double* lo = lower + k * kerneltables::coefficientsPerSection;
        const double* up = upper + k * kerneltables::coefficientsPerSection;
        BiquadSection& s = sections[k];
        s.b0 = std::fma(w, up[0] - lo[0], lo[0]);
        s.b1 = std::fma(w, up[1] - lo[1], lo[1]);
        s.b2 = std::fma(w, up[2] - lo[2], lo[2]);
        s.a1 = std::fma(w, up[3] - lo[3], lo[3]);
        s.a2 = std::fma(w, up[4] - lo[4], lo[4]);
    }
}

const SectionLoops portableSectionLoops{"portable", filterStages, filterSet, warmSet};

#if !defined(KAVREL_CPU_SECTIONS)
std::span<const SectionLoops* const> cpuSectionLoops() { return {}; }
#endif

std::span<const SectionLoops* const> compiledSectionLoops() {
    struct List {
        std::array<const SectionLoops*, 4> loops{};
        size_t count = 0;
    };
    static const List compiled = [] {
        List list;
        list.loops[list.count++] = &portableSectionLoops;
        for (const SectionLoops* loops : cpuSectionLoops()) {
            // Tables beyond the array's four slots are dropped.
            if (list.count < list.loops.size()) list.loops[list.count++] = loops;
        }
        return list;
    }();
    return {compiled.loops.data(), compiled.count};
}

// Order is preference: portable, V3, V4 yields V4. The portable entry keeps back() valid when the
// CPU adds none.
const SectionLoops* chosenSectionLoops() { return compiledSectionLoops().back(); }
