// The stage logic of the equaliser engine: configuration, targets, update points, entry
// switches, boundary crossfades, the pre-roll budget, the histories and the "EQ In" mix.
// The filtering itself goes through the section loops (kernels/sections.h), one file of
// them per CPU family.
#include "kernels/bank.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "kernels/attributes.h"
#include "kernels/sections.h"
#include "kernels/tables.h"

namespace {

constexpr int32_t historyMask = kernelHistoryLength - 1;
constexpr double inversePi = 0.3183098861837907;
constexpr double snapTolerance = 1e-9;

using namespace kerneltables;

// HP, LP, HF, HM, LM, LF for one rate.
const StageDescriptor descriptors44k[StageCount] = {
    {hpTable44k, hpShape.entries, hpShape.points, hpShape.sections, false, nullptr},
    {lpTable44k, lpShape.entries, lpShape.points, lpShape.sections, false, nullptr},
    {hfTable44k, hfShape.entries, hfShape.points, hfShape.sections, false, hfBounds44k},
    {hmTable44k, hmShape.entries, hmShape.points, hmShape.sections, true, hmBounds44k},
    {lmTable44k, lmShape.entries, lmShape.points, lmShape.sections, true, lmBounds44k},
    {lfTable44k, lfShape.entries, lfShape.points, lfShape.sections, true, lfBounds44k},
};
const StageDescriptor descriptors48k[StageCount] = {
    {hpTable48k, hpShape.entries, hpShape.points, hpShape.sections, false, nullptr},
    {lpTable48k, lpShape.entries, lpShape.points, lpShape.sections, false, nullptr},
    {hfTable48k, hfShape.entries, hfShape.points, hfShape.sections, false, hfBounds48k},
    {hmTable48k, hmShape.entries, hmShape.points, hmShape.sections, true, hmBounds48k},
    {lmTable48k, lmShape.entries, lmShape.points, lmShape.sections, true, lmBounds48k},
    {lfTable48k, lfShape.entries, lfShape.points, lfShape.sections, true, lfBounds48k},
};
const StageDescriptor descriptors88k[StageCount] = {
    {hpTable88k, hpShape.entries, hpShape.points, hpShape.sections, false, nullptr},
    {lpTable88k, lpShape.entries, lpShape.points, lpShape.sections, false, nullptr},
    {hfTable88k, hfShape.entries, hfShape.points, hfShape.sections, false, hfBounds88k},
    {hmTable88k, hmShape.entries, hmShape.points, hmShape.sections, true, hmBounds88k},
    {lmTable88k, lmShape.entries, lmShape.points, lmShape.sections, true, lmBounds88k},
    {lfTable88k, lfShape.entries, lfShape.points, lfShape.sections, true, lfBounds88k},
};
const StageDescriptor descriptors96k[StageCount] = {
    {hpTable96k, hpShape.entries, hpShape.points, hpShape.sections, false, nullptr},
    {lpTable96k, lpShape.entries, lpShape.points, lpShape.sections, false, nullptr},
    {hfTable96k, hfShape.entries, hfShape.points, hfShape.sections, false, hfBounds96k},
    {hmTable96k, hmShape.entries, hmShape.points, hmShape.sections, true, hmBounds96k},
    {lmTable96k, lmShape.entries, lmShape.points, lmShape.sections, true, lmBounds96k},
    {lfTable96k, lfShape.entries, lfShape.points, lfShape.sections, true, lfBounds96k},
};

// The rates with stored tables; a host rate within half a hertz of one picks its tables.
struct TableRate {
    double rate;
    const StageDescriptor* descriptors;
};
const TableRate tableRates[] = {
    {48000.0, descriptors48k}, {44100.0, descriptors44k}, {88200.0, descriptors88k}, {96000.0, descriptors96k}};

// NaN goes to 0, so a bad record can never reach a filter.
double clampUnit(double x) {
    if (!(x > 0.0)) return 0.0;
    return x > 1.0 ? 1.0 : x;
}

int32_t limitedEntry(int32_t entry, int32_t entryCount) { return std::clamp(entry, 0, std::max(entryCount - 1, 0)); }

// Appends a run of a stage's input to its history, in contiguous pieces up to the wrap.
template <int32_t Channels>
KAVREL_INLINE void remember(KernelStage& stage, const double (*frames)[kernelMaxChannels], int32_t length) {
    int32_t position = stage.historyPosition;
    for (int32_t done = 0; done < length;) {
        const int32_t count = std::min(length - done, kernelHistoryLength - position);
        const double (*from)[kernelMaxChannels] = frames + done;
        for (int32_t i = 0; i < count; ++i) {
            for (int32_t c = 0; c < Channels; ++c) stage.history[c][position + i] = from[i][c];
        }
        done += count;
        position = (position + count) & historyMask;
    }
    stage.historyPosition = position;
}

// Frames one processFrames pass filters stage by stage: a few update intervals.
constexpr int32_t passFrames = 256;

}  // namespace

// --- KernelSet -------------------------------------------------------------------------

KAVREL_INLINE void KernelSet::blendAt(const KernelStage& stage, int32_t segmentIndex, double position) {
    segment = segmentIndex;
    const int32_t count = stage.sectionCount;
    activeSections = count;
    if (stage.table == nullptr) return;

    const int32_t rowLength = count * coefficientsPerSection;
    const double w = std::clamp(position - segmentIndex, 0.0, 1.0);
    const ptrdiff_t lowerRow = 2 * (static_cast<ptrdiff_t>(entry) * (stage.pointCount - 1) + segmentIndex);
    const double* lower = stage.table + lowerRow * rowLength;
    stage.sectionLoops->blendRows(sections, lower, lower + rowLength, w, count);
}

KAVREL_HOT void KernelSet::loadKernel(const KernelStage& stage, int32_t segmentIndex, double control) {
    if (stage.pointCount >= 2) {
        blendAt(stage, segmentIndex, stage.axisPosition(control));
        return;
    }
    segment = segmentIndex;
    const int32_t count = stage.sectionCount;
    activeSections = count;
    if (stage.table == nullptr) return;

    const double* row = stage.table + static_cast<ptrdiff_t>(entry) * count * coefficientsPerSection;
    for (int32_t k = 0; k < count; ++k) {
        const double* r = row + k * coefficientsPerSection;
        BiquadSection& s = sections[k];
        s.b0 = r[0];
        s.b1 = r[1];
        s.b2 = r[2];
        s.a1 = r[3];
        s.a2 = r[4];
    }
}

void KernelSet::clearState() {
    for (BiquadSection& s : sections) {
        for (int32_t c = 0; c < kernelMaxChannels; ++c) {
            s.s1[c] = 0.0;
            s.s2[c] = 0.0;
        }
    }
}

// --- KernelStage: configuration ------------------------------------------------------------

void KernelStage::configureStage(const StageDescriptor& descriptor, int32_t interval, double sampleRate) {
    table = descriptor.table;
    entryCount = descriptor.entryCount;
    pointCount = descriptor.pointCount;
    sectionCount = std::clamp(descriptor.sectionCount, 1, kernelMaxSections);
    warped = descriptor.warped;
    boundaryFlags = descriptor.boundaryFlags;
    // The position of 0 is 0 on every axis.
    axisValueBits = 0;
    axisValuePosition = 0.0;

    updateInterval = std::max(interval, 1);
    smoothing = std::exp(-static_cast<double>(updateInterval) / (0.02 * sampleRate));
    switchFade = static_cast<int32_t>(std::lround(0.02 * sampleRate));
    boundaryFade = static_cast<int32_t>(std::lround(0.01 * sampleRate));
    settle();
}

void KernelStage::settle() {
    targetEntry = std::clamp(targetEntry, 0, std::max(entryCount - 1, 0));
    current.entry = targetEntry;
    current.clearState();
    control = target;
    current.loadKernel(*this, segmentOf(control), control);
    deferred = false;
    fading = false;
    fadeLength = switchFade;
    updateCounter = 0;
    fadeProgress = 0;
    std::fill(&history[0][0], &history[0][0] + kernelMaxChannels * kernelHistoryLength, 0.0);
    historyPosition = 0;
}

double KernelStage::axisPosition(double value) const {
    const auto bits = std::bit_cast<uint64_t>(value);
    if (bits == axisValueBits) return axisValuePosition;
    double x = clampUnit(value);
    if (warped) x = std::acos(1.0 - 2.0 * x) * inversePi;
    const double last = static_cast<double>(pointCount - 1);
    axisValueBits = bits;
    axisValuePosition = std::min(x * last, last);
    return axisValuePosition;
}

int32_t KernelStage::segmentOf(double value) const {
    return pointCount < 2 ? 0 : segmentAt(axisPosition(value));
}

bool KernelStage::isSettled() const {
    return control == target && current.entry == targetEntry && !fading && !deferred;
}

// --- KernelStage: processing -------------------------------------------------------------

void KernelStage::tickFrame(double* frame, int32_t frameChannels, int32_t& budget) {
    const int32_t channels = std::clamp(frameChannels, 0, kernelMaxChannels);
    channelCount = frameChannels;
    if (updateCounter == 0) updateControl(budget);
    double run[1][kernelMaxChannels] = {};
    for (int32_t c = 0; c < channels; ++c) run[0][c] = frame[c];
    filterRun(run, 1, channels);
    for (int32_t c = 0; c < channels; ++c) frame[c] = run[0][c];
}

// The input goes to the history; while fading, both sets run on the same input and the
// output is their blend, with weights 0, 1/L, ..., (L - 1)/L for the new set; from the
// fade's end on, current alone.
void KernelStage::filterRun(double (*frames)[kernelMaxChannels], int32_t length, int32_t channels) {
    updateCounter = updateCounter + length >= updateInterval ? 0 : updateCounter + length;
    if (channels == 2) {
        remember<2>(*this, frames, length);
    } else if (channels == 1) {
        remember<1>(*this, frames, length);
    } else {
        remember<0>(*this, frames, length);
    }

    int32_t done = 0;
    while (fading && done < length) {
        const int32_t count = std::min({length - done, std::max(fadeLength - fadeProgress, 1), passFrames});
        double old[passFrames][kernelMaxChannels];
        std::memcpy(old, frames + done, sizeof(old[0]) * static_cast<size_t>(count));
        sectionLoops->filterSet(previous, old, count, channels);
        sectionLoops->filterSet(current, frames + done, count, channels);
        for (int32_t i = 0; i < count; ++i) {
            const double w = static_cast<double>(fadeProgress) / static_cast<double>(fadeLength);
            for (int32_t c = 0; c < channels; ++c) frames[done + i][c] = (1.0 - w) * old[i][c] + w * frames[done + i][c];
            if (++fadeProgress >= fadeLength) fading = false;
        }
        done += count;
    }
    if (done < length) sectionLoops->filterSet(current, frames + done, length - done, channels);
}

double KernelStage::nextControl() const {
    const double next = target + smoothing * (control - target);
    return std::fabs(next - target) < snapTolerance ? target : next;
}

KAVREL_INLINE bool KernelStage::updateOnlyReblends(Reblend& due) const {
    if (fading || deferred || current.entry != targetEntry) return false;
    due.control = nextControl();
    due.position = 0.0;
    due.segment = 0;
    if (pointCount >= 2) {
        due.position = axisPosition(due.control);
        due.segment = segmentAt(due.position);
    }
    return !flaggedBetween(current.entry, due.segment, current.segment);
}

// updateControl's way through checkBoundary where no boundary is crossed.
KAVREL_INLINE void KernelStage::reblend(const Reblend& due) {
    if (due.control == control) return;
    control = due.control;
    if (pointCount >= 2) {
        current.blendAt(*this, due.segment, due.position);
        return;
    }
    current.loadKernel(*this, due.segment, control);
}

KAVREL_HOT void KernelStage::updateControl(int32_t& budget) {
    const double next = nextControl();
    const bool moved = next != control;
    control = next;

    if (!moved && !fading && !deferred) {
        if (current.entry == targetEntry) return;
        if (budget < 1) {
            current.loadKernel(*this, segmentOf(control), control);
            return;
        }
        switchEntry(budget);
        return;
    }

    deferred = false;
    if (fading) {
        // A crossfade never starts while one runs: a new entry waits, both sets track.
        if (current.entry != targetEntry) {
            track();
            return;
        }
        checkBoundary(budget, false);
        return;
    }
    const bool canFade = budget > 0;
    if (current.entry != targetEntry) {
        if (canFade) {
            switchEntry(budget);
        } else {
            current.loadKernel(*this, segmentOf(control), control);
        }
        return;
    }
    checkBoundary(budget, canFade);
}

bool KernelStage::holdsStill() const {
    return isSettled() && !flaggedBetween(current.entry, segmentOf(control), current.segment);
}

KAVREL_INLINE bool KernelStage::flaggedBetween(int32_t entry, int32_t segmentA, int32_t segmentB) const {
    if (boundaryFlags == nullptr || segmentA == segmentB) return false;
    const uint8_t* flags = boundaryFlags + static_cast<ptrdiff_t>(entry) * (pointCount - 1);
    for (int32_t j = std::min(segmentA, segmentB) + 1; j <= std::max(segmentA, segmentB); ++j) {
        if (flags[j] != 0) return true;
    }
    return false;
}

void KernelStage::checkBoundary(int32_t& budget, bool canFade) {
    const int32_t n = segmentOf(control);
    const int32_t m = current.segment;
    if (flaggedBetween(current.entry, n, m)) {
        if (canFade) {
            crossBoundary(n, budget);
            return;
        }
        // Hold at the near end of the old segment until a pre-roll is free.
        deferred = true;
        current.loadKernel(*this, m, control);
        if (fading) previous.loadKernel(*this, previous.segment, control);
        return;
    }
    if (!fading) {
        current.loadKernel(*this, n, control);
        return;
    }
    track();
}

void KernelStage::switchEntry(int32_t& budget) {
    previous = current;
    current.entry = targetEntry;
    current.clearState();
    current.loadKernel(*this, segmentOf(control), control);
    preroll(budget);
    startFade(switchFade);
    track();
}

void KernelStage::crossBoundary(int32_t segment, int32_t& budget) {
    previous = current;
    current.clearState();
    current.loadKernel(*this, segment, control);
    preroll(budget);
    startFade(boundaryFade);
    track();
}

void KernelStage::startFade(int32_t length) {
    fading = true;
    fadeLength = std::max(length, 1);
    fadeProgress = 0;
}

void KernelStage::track() {
    trackSet(current);
    trackSet(previous);
}

// Follows the control within the set's entry, stopping short of a flagged boundary.
void KernelStage::trackSet(KernelSet& set) const {
    int32_t n = segmentOf(control);
    if (flaggedBetween(set.entry, n, set.segment)) n = set.segment;
    set.loadKernel(*this, n, control);
}

// Warms the fresh current set over the input frames before this one, oldest first, so it
// enters the crossfade in the state it would have had running all along.
void KernelStage::preroll(int32_t& budget) {
    if (prerollLength < 1) return;
    budget -= 1;
    const int32_t channels = std::clamp(channelCount, 0, kernelMaxChannels);
    sectionLoops->warmSet(current, history, historyPosition - prerollLength, prerollLength, channels);
}

// --- KernelBank ----------------------------------------------------------------------------

namespace {
const TableRate* tableRateFor(double sampleRate) {
    for (const TableRate& t : tableRates)
        if (std::fabs(t.rate - sampleRate) < 0.5) return &t;
    return nullptr;
}
}  // namespace

const StageDescriptor* KernelBank::tablesFor(double sampleRate) {
    const TableRate* t = tableRateFor(sampleRate);
    return t ? t->descriptors : nullptr;
}

bool KernelBank::configureForRate(int32_t updateInterval, double sampleRate) {
    const StageDescriptor* descriptors = tablesFor(sampleRate);
    if (!descriptors) return false;
    configureWith(descriptors, updateInterval, sampleRate);
    return true;
}

void KernelBank::configureWith(const StageDescriptor* descriptors, int32_t updateInterval, double sampleRate) {
    for (int32_t i = 0; i < StageCount; ++i) stages[i].configureStage(descriptors[i], updateInterval, sampleRate);
    mixRampLength = static_cast<int32_t>(std::lround(0.02 * sampleRate));
    setTargets();
    snapToTargets();
}

void KernelBank::applySettings(const EqSettings& record) {
    settings = record;
    setTargets();
}

void KernelBank::setTargets() {
    KernelStage& hp = stages[StageHp];
    hp.target = 0.0;
    hp.targetEntry = limitedEntry(settings.hpEntry, hp.entryCount);
    KernelStage& lp = stages[StageLp];
    lp.target = 0.0;
    lp.targetEntry = limitedEntry(settings.lpEntry, lp.entryCount);

    struct Band {
        StageIndex stage;
        int32_t entry;
        double gain;
    };
    const Band bands[] = {
        {StageHf, settings.hfEntry, settings.hfGain},
        {StageHm, settings.hmEntry, settings.hmGain},
        {StageLm, settings.lmEntry, settings.lmGain},
        {StageLf, settings.lfEntry, settings.lfGain},
    };
    for (const Band& band : bands) {
        KernelStage& stage = stages[band.stage];
        stage.targetEntry = limitedEntry(band.entry, stage.entryCount);
        stage.target = clampUnit(band.gain);
    }
}

void KernelBank::snapToTargets() {
    for (KernelStage& stage : stages) stage.settle();
    mix = settings.eqIn ? 1.0 : 0.0;
}

void KernelBank::useSectionLoops(const SectionLoops& loops) {
    sectionLoops = &loops;
    for (KernelStage& stage : stages) stage.sectionLoops = &loops;
}

namespace {

// (counter + length) mod interval; by a mask where the interval is a power of two (16 in
// the strip), as 32-bit ARM has no divide instruction and calls a library routine.
int32_t counterAfter(int32_t counter, int32_t length, int32_t interval) {
    const int32_t next = counter + length;
    if ((interval & (interval - 1)) == 0) return next & (interval - 1);
    return next % interval;
}

}  // namespace

template <int32_t Channels>
KAVREL_INLINE void KernelBank::processChannels(float* const* channels, int32_t frameCount, int32_t prerollPeriod) {
    int32_t budget = 1;
    const double mixTarget = settings.eqIn ? 1.0 : 0.0;
    const double step = mixRampLength >= 1 ? 1.0 / mixRampLength : 1.0;
    float* io[Channels];
    for (int32_t c = 0; c < Channels; ++c) io[c] = channels[c];
    // The input is kept for the mix (dry) and filtered in place (wet), both frame by frame
    // with the channels side by side, so each sample is read once.
    double dry[passFrames][kernelMaxChannels];
    double wet[passFrames][kernelMaxChannels];
    for (int32_t start = 0; start < frameCount; start += passFrames) {
        const int32_t length = std::min(passFrames, frameCount - start);
        if (Channels == 2 && sectionLoops->takeStereo) {
            sectionLoops->takeStereo(io[0] + start, io[1] + start, dry, wet, length);
        } else {
            for (int32_t i = 0; i < length; ++i) {
                for (int32_t c = 0; c < Channels; ++c) {
                    dry[i][c] = wet[i][c] = static_cast<double>(io[c][start + i]);
                }
            }
        }
        if (steadyStages()) {
            filterSteadyStages(wet, length, Channels);
        } else {
            filterMovingStages(wet, start, length, Channels, prerollPeriod, budget);
        }
        // Output = (1 - mix) dry + mix wet, the product with wet fused; mix ramps per frame
        // while "EQ In" changes and is constant otherwise.
        int32_t ramped = 0;
        for (int32_t i = 0; i < length && mix != mixTarget; ++i) {
            if (mix < mixTarget) mix = std::min(mix + step, mixTarget);
            if (mix > mixTarget) mix = std::max(mix - step, mixTarget);
            for (int32_t c = 0; c < Channels; ++c) {
                io[c][start + i] = static_cast<float>(std::fma(mix, wet[i][c], (1.0 - mix) * dry[i][c]));
            }
            ramped = i + 1;
        }
        const double held = mix;
        if (Channels == 2 && sectionLoops->mixStereo) {
            sectionLoops->mixStereo(dry + ramped, wet + ramped, held, io[0] + start + ramped, io[1] + start + ramped,
                                    length - ramped);
        } else {
            const double dryWeight = 1.0 - held;
            for (int32_t i = ramped; i < length; ++i) {
#pragma GCC unroll 2
                for (int32_t c = 0; c < Channels; ++c) {
                    io[c][start + i] = static_cast<float>(std::fma(held, wet[i][c], dryWeight * dry[i][c]));
                }
            }
        }
    }
}

// Every stage over a run of frames without update points, in order: a fading stage on its
// own (filterRun), the stages between fading ones together through the section loops.
void KernelBank::filterStages(double (*frames)[kernelMaxChannels], int32_t length, int32_t channels) {
    for (int32_t first = 0; first < StageCount;) {
        if (stages[first].fading) {
            stages[first].filterRun(frames, length, channels);
            ++first;
            continue;
        }
        int32_t end = first + 1;
        while (end < StageCount && !stages[end].fading) ++end;
        filterTogether(first, end, frames, length, channels);
        first = end;
    }
}

// Stages first .. end - 1, none fading, in pieces up to the first wrap of any of their
// histories; the stages advance their positions and counters as filterRun does.
void KernelBank::filterTogether(int32_t first, int32_t end, double (*frames)[kernelMaxChannels], int32_t length,
                                int32_t channels) {
    const int32_t stageCount = end - first;  // at least 1
    for (int32_t done = 0; done < length;) {
        int32_t count = length - done;
        StagePiece pieces[StageCount];
        int32_t s = 0;
        do {
            KernelStage& stage = stages[first + s];
            const int32_t position = (stage.historyPosition + done) & historyMask;
            count = std::min(count, kernelHistoryLength - position);
            pieces[s] = {&stage.current, {&stage.history[0][position], &stage.history[1][position]}};
        } while (++s < stageCount);
        sectionLoops->filterStages(pieces, first, stageCount, frames + done, count, channels);
        done += count;
    }
    for (int32_t s = first; s < end; ++s) {
        KernelStage& stage = stages[s];
        stage.historyPosition = (stage.historyPosition + length) & historyMask;
        stage.updateCounter = stage.updateCounter + length >= stage.updateInterval ? 0 : stage.updateCounter + length;
    }
}

// Every stage settled: an update changes nothing while the targets stay (and they stay
// for the whole call), so the frames run as one, and only the update counters move on.
bool KernelBank::steadyStages() const {
    for (const KernelStage& stage : stages) {
        if (!stage.isSettled()) return false;
    }
    return true;
}

void KernelBank::filterSteadyStages(double (*frames)[kernelMaxChannels], int32_t length, int32_t channels) {
    int32_t counters[StageCount];
    for (int32_t s = 0; s < StageCount; ++s) {
        stages[s].channelCount = channels;
        counters[s] = stages[s].updateCounter;
    }
    filterStages(frames, length, channels);
    for (int32_t s = 0; s < StageCount; ++s) {
        stages[s].updateCounter = counterAfter(counters[s], length, stages[s].updateInterval);
    }
}

namespace {

// The stages a run across update points updates, in the order HP, LP, HF, HM, LM, LF: the
// others hold still (their updates would change nothing, and the targets stay for the run).
struct MovingStages {
    KernelStage* stages[StageCount];
    int32_t count = 0;
};

// The update points of a run through SectionLoops::filterAcrossUpdates (the context: the
// MovingStages): every moving stage updates there, where all of them only re-blend; a
// re-blend takes no pre-roll budget.
bool reblendInFlight(void* context) {
    const MovingStages& moving = *static_cast<const MovingStages*>(context);
    KernelStage::Reblend due[StageCount];
    for (int32_t i = 0; i < moving.count; ++i) {
        if (!moving.stages[i]->updateOnlyReblends(due[i])) return false;
    }
    for (int32_t i = 0; i < moving.count; ++i) moving.stages[i]->reblend(due[i]);
    return true;
}

}  // namespace

// Stereo, no stage fading, all updating at the same frames: the section loops that can
// take the coefficients' changes in flight run on across the update points (as far as
// the histories' wrap), instead of stopping at every one. Returns the frames done.
int32_t KernelBank::filterAcrossUpdates(double (*frames)[kernelMaxChannels], int32_t length, int32_t channels) {
    if (sectionLoops->filterAcrossUpdates == nullptr || channels != 2) return 0;
    const KernelStage& lead = stages[0];
    int32_t count = length;
    StagePiece pieces[StageCount];
    MovingStages moving;
    for (int32_t s = 0; s < StageCount; ++s) {
        KernelStage& stage = stages[s];
        if (stage.fading || stage.updateCounter != lead.updateCounter || stage.updateInterval != lead.updateInterval)
            return 0;
        const int32_t position = stage.historyPosition;
        count = std::min(count, kernelHistoryLength - position);
        pieces[s] = {&stage.current, {&stage.history[0][position], &stage.history[1][position]}};
        if (!stage.holdsStill()) moving.stages[moving.count++] = &stage;
    }
    const UpdatePoints points{lead.updateInterval - lead.updateCounter, lead.updateInterval, reblendInFlight, &moving};
    const int32_t done = sectionLoops->filterAcrossUpdates(pieces, frames, count, points);
    for (KernelStage& stage : stages) {
        stage.historyPosition = (stage.historyPosition + done) & historyMask;
        stage.updateCounter = counterAfter(stage.updateCounter, done, stage.updateInterval);
    }
    return done;
}

// Stage by stage over runs of frames between update points: at a run's first frame every
// stage whose update falls there updates, in the order HP, LP, HF, HM, LM, LF, as a frame
// by frame pass would do it, so the pre-roll budget goes where it always went. With the
// budget full, a run across update points may go on past `length` (into the next periods
// of the budget), up to `reach` frames: it only re-blends, so the budget stays what their
// refills would make it. Returns the frames done.
int32_t KernelBank::filterStagesByRuns(double (*frames)[kernelMaxChannels], int32_t length, int32_t reach,
                                       int32_t channels, int32_t& budget) {
    int32_t done = 0;
    while (done < length) {
        int32_t run = length - done;
        for (KernelStage& stage : stages) {
            stage.channelCount = channels;
            if (stage.updateCounter == 0) stage.updateControl(budget);
            run = std::min(run, std::max(stage.updateInterval - stage.updateCounter, 1));
        }
        const int32_t limit = budget >= 1 ? reach : length;
        const int32_t across = filterAcrossUpdates(frames + done, limit - done, channels);
        if (across > 0) {
            done += across;
            continue;
        }
        filterStages(frames + done, run, channels);
        done += run;
    }
    return done;
}

// The frames from `start` of the call, cut where a period of the pre-roll budget begins
// (every prerollPeriod frames of the call, if set), which refills the budget there.
void KernelBank::filterMovingStages(double (*frames)[kernelMaxChannels], int32_t start, int32_t length,
                                    int32_t channels, int32_t prerollPeriod, int32_t& budget) {
    if (prerollPeriod < 1) {
        filterStagesByRuns(frames, length, length, channels, budget);
        return;
    }
    for (int32_t done = 0; done < length;) {
        const int32_t intoPeriod = counterAfter(0, start + done, prerollPeriod);
        if (intoPeriod == 0) budget = 1;
        const int32_t piece = std::min(length - done, prerollPeriod - intoPeriod);
        done += filterStagesByRuns(frames + done, piece, length - done, channels, budget);
    }
}

KAVREL_HOT void KernelBank::processFrames(float* const* channels, int32_t channelCount, int32_t frameCount,
                                          int32_t prerollPeriod) {
    if (channels == nullptr || frameCount < 1 || channelCount < 1) return;
    const int32_t count = std::min(channelCount, kernelMaxChannels);
    for (int32_t c = 0; c < count; ++c) {
        if (channels[c] == nullptr) return;
    }

    if (count == 2) {
        processChannels<2>(channels, frameCount, prerollPeriod);
    } else {
        processChannels<1>(channels, frameCount, prerollPeriod);
    }
}

bool KernelBank::isSettled() const {
    if (mix != (settings.eqIn ? 1.0 : 0.0)) return false;
    for (const KernelStage& stage : stages) {
        if (!stage.isSettled()) return false;
    }
    return true;
}
