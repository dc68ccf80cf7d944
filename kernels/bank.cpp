#include "kernels/bank.h"

#include <algorithm>
#include <cmath>

#include "kernels/tables.h"

// The hot paths are fused multiply-adds in double precision. On ARM (VFPv4) std::fma is
// one instruction; a baseline x86_64 has none and std::fma becomes a slow library call,
// so on x86_64 these functions also get an x86-64-v3 clone chosen at load time. Both
// compute the same exactly rounded results.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(KAVREL_NO_CLONES)
#define KAVREL_HOT __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define KAVREL_HOT
#endif
#define KAVREL_INLINE inline __attribute__((always_inline))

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

// NaN goes to 0, so a bad record can never reach a filter.
double clampUnit(double x) {
    if (!(x > 0.0)) return 0.0;
    return x > 1.0 ? 1.0 : x;
}

int32_t limitedEntry(int32_t entry, int32_t entryCount) { return std::clamp(entry, 0, std::max(entryCount - 1, 0)); }

// One channel through the set's sections, transposed direct form II.
KAVREL_INLINE double cascade(KernelSet& set, int32_t c, double x) {
    for (int32_t k = 0; k < set.activeSections; ++k) {
        BiquadSection& s = set.sections[k];
        const double y = std::fma(s.b0, x, s.s1[c]);
        s.s1[c] = s.s2[c] + std::fma(s.b1, x, -(s.a1 * y));
        s.s2[c] = std::fma(s.b2, x, -(s.a2 * y));
        x = y;
    }
    return x;
}

KAVREL_INLINE void tickStage(KernelStage& stage, double* frame, int32_t frameChannels, int32_t& budget) {
    stage.channelCount = frameChannels;
    if (stage.updateCounter == 0) stage.updateControl(budget);
    if (++stage.updateCounter >= stage.updateInterval) stage.updateCounter = 0;

    for (int32_t c = 0; c < frameChannels; ++c) stage.history[c][stage.historyPosition] = frame[c];
    stage.historyPosition = (stage.historyPosition + 1) & historyMask;

    if (!stage.fading) {
        for (int32_t c = 0; c < frameChannels; ++c) frame[c] = cascade(stage.current, c, frame[c]);
        return;
    }
    const double w = static_cast<double>(stage.fadeProgress) / static_cast<double>(stage.fadeLength);
    for (int32_t c = 0; c < frameChannels; ++c) {
        const double p = cascade(stage.previous, c, frame[c]);
        const double q = cascade(stage.current, c, frame[c]);
        frame[c] = (1.0 - w) * p + w * q;
    }
    if (++stage.fadeProgress >= stage.fadeLength) stage.fading = false;
}

}  // namespace

// --- KernelSet -------------------------------------------------------------------------

KAVREL_HOT void KernelSet::loadKernel(const KernelStage& stage, int32_t segmentIndex, double control) {
    segment = segmentIndex;
    const int32_t count = stage.sectionCount;
    activeSections = count;
    if (stage.table == nullptr) return;

    const int32_t rowLength = count * coefficientsPerSection;
    if (stage.pointCount < 2) {
        const double* row = stage.table + static_cast<ptrdiff_t>(entry) * rowLength;
        for (int32_t k = 0; k < count; ++k) {
            const double* r = row + k * coefficientsPerSection;
            BiquadSection& s = sections[k];
            s.b0 = r[0];
            s.b1 = r[1];
            s.b2 = r[2];
            s.a1 = r[3];
            s.a2 = r[4];
        }
        return;
    }

    const double w = std::clamp(stage.axisPosition(control) - segmentIndex, 0.0, 1.0);
    const ptrdiff_t lowerRow = 2 * (static_cast<ptrdiff_t>(entry) * (stage.pointCount - 1) + segmentIndex);
    const double* lower = stage.table + lowerRow * rowLength;
    const double* upper = lower + rowLength;
    for (int32_t k = 0; k < count; ++k) {
        const double* lo = lower + k * coefficientsPerSection;
        const double* up = upper + k * coefficientsPerSection;
        BiquadSection& s = sections[k];
        s.b0 = std::fma(w, up[0] - lo[0], lo[0]);
        s.b1 = std::fma(w, up[1] - lo[1], lo[1]);
        s.b2 = std::fma(w, up[2] - lo[2], lo[2]);
        s.a1 = std::fma(w, up[3] - lo[3], lo[3]);
        s.a2 = std::fma(w, up[4] - lo[4], lo[4]);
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
    double x = clampUnit(value);
    if (warped) x = std::acos(1.0 - 2.0 * x) * inversePi;
    const double last = static_cast<double>(pointCount - 1);
    return std::min(x * last, last);
}

int32_t KernelStage::segmentOf(double value) const {
    if (pointCount < 2) return 0;
    return std::min(static_cast<int32_t>(axisPosition(value)), pointCount - 2);
}

bool KernelStage::isSettled() const {
    return control == target && current.entry == targetEntry && !fading && !deferred;
}

// --- KernelStage: processing -------------------------------------------------------------

void KernelStage::tickFrame(double* frame, int32_t frameChannels, int32_t& budget) {
    tickStage(*this, frame, frameChannels, budget);
}

KAVREL_HOT void KernelStage::updateControl(int32_t& budget) {
    double next = target + smoothing * (control - target);
    if (std::fabs(next - target) < snapTolerance) next = target;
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

bool KernelStage::flaggedBetween(int32_t entry, int32_t segmentA, int32_t segmentB) const {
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

// Runs history frames through a set of N sections with the section state held in locals,
// so it can stay in registers for the whole run; the arithmetic is that of cascade(),
// frame by frame and channel by channel, so the resulting state is bit for bit the same.
template <int32_t N, int32_t Channels>
KAVREL_INLINE void warmSections(KernelSet& set, const double (*history)[kernelHistoryLength], int32_t position,
                                int32_t length) {
    double s1[Channels][N];
    double s2[Channels][N];
    for (int32_t c = 0; c < Channels; ++c) {
        for (int32_t k = 0; k < N; ++k) {
            s1[c][k] = set.sections[k].s1[c];
            s2[c][k] = set.sections[k].s2[c];
        }
    }
    for (int32_t back = length; back >= 1; --back) {
        const int32_t index = (position - back) & historyMask;
#pragma GCC unroll 2
        for (int32_t c = 0; c < Channels; ++c) {
            double x = history[c][index];
#pragma GCC unroll 6
            for (int32_t k = 0; k < N; ++k) {
                const BiquadSection& q = set.sections[k];
                const double y = std::fma(q.b0, x, s1[c][k]);
                s1[c][k] = s2[c][k] + std::fma(q.b1, x, -(q.a1 * y));
                s2[c][k] = std::fma(q.b2, x, -(q.a2 * y));
                x = y;
            }
        }
    }
    for (int32_t c = 0; c < Channels; ++c) {
        for (int32_t k = 0; k < N; ++k) {
            set.sections[k].s1[c] = s1[c][k];
            set.sections[k].s2[c] = s2[c][k];
        }
    }
}

template <int32_t N>
KAVREL_INLINE void warmChannels(KernelSet& set, const double (*history)[kernelHistoryLength], int32_t position,
                                int32_t length, int32_t channels) {
    if (channels == 2) {
        warmSections<N, 2>(set, history, position, length);
    } else if (channels == 1) {
        warmSections<N, 1>(set, history, position, length);
    }
}

// Warms the fresh current set over the input frames before this one, oldest first, so it
// enters the crossfade in the state it would have had running all along.
KAVREL_HOT void KernelStage::preroll(int32_t& budget) {
    if (prerollLength < 1) return;
    budget -= 1;
    const int32_t channels = std::clamp(channelCount, 0, kernelMaxChannels);
    switch (current.activeSections) {
    case 1: warmChannels<1>(current, history, historyPosition, prerollLength, channels); break;
    case 2: warmChannels<2>(current, history, historyPosition, prerollLength, channels); break;
    case 3: warmChannels<3>(current, history, historyPosition, prerollLength, channels); break;
    case 4: warmChannels<4>(current, history, historyPosition, prerollLength, channels); break;
    case 5: warmChannels<5>(current, history, historyPosition, prerollLength, channels); break;
    case 6: warmChannels<6>(current, history, historyPosition, prerollLength, channels); break;
    default: break;
    }
}

// --- KernelBank ----------------------------------------------------------------------------

bool KernelBank::configureForRate(int32_t updateInterval, double sampleRate) {
    if (std::fabs(48000.0 - sampleRate) < 0.5) {
        configureWith(descriptors48k, updateInterval, sampleRate);
        return true;
    }
    if (std::fabs(44100.0 - sampleRate) < 0.5) {
        configureWith(descriptors44k, updateInterval, sampleRate);
        return true;
    }
    return false;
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

KAVREL_HOT void KernelBank::processFrames(float* const* channels, int32_t channelCount, int32_t frameCount) {
    if (channels == nullptr || frameCount < 1 || channelCount < 1) return;
    const int32_t count = std::min(channelCount, kernelMaxChannels);
    for (int32_t c = 0; c < count; ++c) {
        if (channels[c] == nullptr) return;
    }

    int32_t budget = 1;
    const double mixTarget = settings.eqIn ? 1.0 : 0.0;
    const double step = mixRampLength >= 1 ? 1.0 / mixRampLength : 1.0;
    for (int32_t i = 0; i < frameCount; ++i) {
        double dry[kernelMaxChannels];
        double wet[kernelMaxChannels];
        for (int32_t c = 0; c < count; ++c) {
            const float x = channels[c][i];
            dry[c] = wet[c] = std::isfinite(x) ? static_cast<double>(x) : 0.0;
        }
        for (KernelStage& stage : stages) tickStage(stage, wet, count, budget);

        if (mix < mixTarget) mix = std::min(mix + step, mixTarget);
        if (mix > mixTarget) mix = std::max(mix - step, mixTarget);
        for (int32_t c = 0; c < count; ++c) {
            channels[c][i] = static_cast<float>(std::fma(mix, wet[c], (1.0 - mix) * dry[c]));
        }
    }
}

bool KernelBank::isSettled() const {
    if (mix != (settings.eqIn ? 1.0 : 0.0)) return false;
    for (const KernelStage& stage : stages) {
        if (!stage.isSettled()) return false;
    }
    return true;
}
