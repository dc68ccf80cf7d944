#pragma once
// The equaliser engine: six table-driven biquad-cascade stages in series (HP, LP, HF,
// HM, LM, LF). Each stage reads its coefficients from stored tables for 44.1, 48, 88.2
// or 96 kHz, follows its targets with a smoothed control value re-blended every few
// frames, and changes curve (or crosses a discontinuous table boundary) by warming a
// fresh set over its recent input and crossfading to it.
//
// Plain structs, no VST types. Everything runs on the thread that drives the strip's
// prepare / reset / process; nothing here allocates, locks or throws once constructed.

#include <algorithm>
#include <cstdint>

// The equaliser's settings as the bank takes them: per stage the entry of its table
// (limited to the table) and for the bands the gain position 0..1 on the control axis.
struct EqSettings {
    int32_t hpEntry = 0;
    int32_t lpEntry = 5;
    int32_t hfEntry = 0;
    double hfGain = 0.5;
    int32_t hmEntry = 0;
    double hmGain = 0.5;
    int32_t lmEntry = 0;
    double lmGain = 0.5;
    int32_t lfEntry = 0;
    double lfGain = 0.5;
    bool eqIn = true;
};

constexpr int32_t kernelMaxSections = 6;
constexpr int32_t kernelMaxChannels = 2;
constexpr int32_t kernelHistoryLength = 4096;  // power of two: positions wrap with a mask

// What a stage is configured from: its table for one rate and its shape.
struct StageDescriptor {
    const double* table = nullptr;
    int32_t entryCount = 0;
    int32_t pointCount = 1;    // 1: one fixed row per entry
    int32_t sectionCount = 1;  // 1 .. kernelMaxSections
    bool warped = false;       // control axis spaced by acos(1 - 2x) / pi
    const uint8_t* boundaryFlags = nullptr;  // one byte per entry and segment, or none
};

// One second-order section, (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2), with a
// transposed direct form II state per channel.
struct BiquadSection {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double s1[kernelMaxChannels] = {0.0, 0.0};
    double s2[kernelMaxChannels] = {0.0, 0.0};
};

struct KernelStage;
struct SectionLoops;  // kernels/sections.h

// The section loops a new stage or bank runs: the best this library has for this CPU.
const SectionLoops* chosenSectionLoops();

// A cascade of sections loaded from one entry of a stage's table.
struct KernelSet {
    int32_t entry = 0;
    int32_t segment = 0;
    BiquadSection sections[kernelMaxSections];
    int32_t activeSections = 0;

    // Blends the coefficients of `segment` of this set's entry at `control`; when the
    // control lies outside the segment the set stays at the segment's nearest end.
    // Filter state is kept, so a running cascade takes the new coefficients smoothly.
    void loadKernel(const KernelStage& stage, int32_t segment, double control);
    // As loadKernel on a stage of two or more points, given the control's axis position.
    void blendAt(const KernelStage& stage, int32_t segment, double position);
    void clearState();
};

struct KernelStage {
    const double* table = nullptr;
    int32_t entryCount = 0;
    int32_t pointCount = 1;
    int32_t sectionCount = 0;
    bool warped = false;
    const uint8_t* boundaryFlags = nullptr;
    KernelSet current;   // produces the output
    KernelSet previous;  // faded out while a crossfade runs
    bool deferred = false;
    double control = 0.5;
    double target = 0.5;
    double smoothing = 0.0;
    int32_t targetEntry = 0;
    int32_t updateInterval = 16;
    int32_t updateCounter = 0;
    int32_t switchFade = 882;
    int32_t boundaryFade = 441;
    int32_t fadeLength = 882;
    int32_t fadeProgress = 0;
    int32_t prerollLength = 2048;
    int32_t channelCount = 2;
    bool fading = false;
    double history[kernelMaxChannels][kernelHistoryLength] = {};
    int32_t historyPosition = 0;
    const SectionLoops* sectionLoops = chosenSectionLoops();
    // The last control value given to axisPosition (its bits) and its position: an update
    // asks for the segment and then the blend weight of the same value.
    mutable uint64_t axisValueBits = 0;
    mutable double axisValuePosition = 0.0;

    void configureStage(const StageDescriptor& descriptor, int32_t interval, double sampleRate);
    // Jumps to the targets: current at targetEntry, control at target, no fade, empty history.
    void settle();
    int32_t segmentOf(double value) const;
    // The segment an axis position lies in, for a table of two or more points.
    int32_t segmentAt(double position) const { return std::min(static_cast<int32_t>(position), pointCount - 2); }
    // Position of a control value on the table's point axis, 0 .. pointCount - 1.
    double axisPosition(double value) const;
    // Filters one frame in place; `budget` is the call's remaining pre-roll allowance.
    void tickFrame(double* frame, int32_t frameChannels, int32_t& budget);
    // Filters `length` frames in place (interleaved, kernelMaxChannels doubles each) that
    // hold no update point after their first frame: the caller has run updateControl
    // where updateCounter was 0 and keeps runs within max(updateInterval - updateCounter, 1).
    // A bank takes its stages that are not fading together instead (KernelBank::filterStages).
    void filterRun(double (*frames)[kernelMaxChannels], int32_t length, int32_t channels);
    void updateControl(int32_t& budget);
    // The update due now, where it would at most re-blend the current set's coefficients
    // (no entry switch, no crossfade, no pre-roll, so it needs none of the audio before it):
    // the control value, its axis position and segment, so that reblend need not find them again.
    struct Reblend {
        double control;
        double position;  // on the point axis; 0 where the table has one row per entry
        int32_t segment;
    };
    bool updateOnlyReblends(Reblend& due) const;
    // That update, as updateControl makes it.
    void reblend(const Reblend& due);
    // Settled, and an update would find its control where it is and no flagged boundary
    // to cross: then every update changes nothing until the targets change.
    bool holdsStill() const;
    bool isSettled() const;

private:
    double nextControl() const;
    bool flaggedBetween(int32_t entry, int32_t segmentA, int32_t segmentB) const;
    void checkBoundary(int32_t& budget, bool canFade);
    void switchEntry(int32_t& budget);
    void crossBoundary(int32_t segment, int32_t& budget);
    void startFade(int32_t length);
    void track();
    void trackSet(KernelSet& set) const;
    void preroll(int32_t& budget);
};

enum StageIndex : int32_t { StageHp, StageLp, StageHf, StageHm, StageLm, StageLf, StageCount };

struct KernelBank {
    KernelStage stages[StageCount];
    EqSettings settings;
    int32_t mixRampLength = 882;
    double mix = 1.0;  // 0 = the input, 1 = bank output
    const SectionLoops* sectionLoops = chosenSectionLoops();
    // Construct value-initialised (make_unique<KernelBank>()): zero-filled, then the
    // member defaults above. Large (the stage histories), so allocate it once.

    // The stored tables' descriptors (HP, LP, HF, HM, LM, LF) for 44.1, 48, 88.2 or 96 kHz
    // (within 0.5 Hz); null at any other rate.
    static const StageDescriptor* tablesFor(double sampleRate);
    static bool hasTablesFor(double sampleRate) { return tablesFor(sampleRate) != nullptr; }
    // True and configured for 44.1, 48, 88.2 or 96 kHz (within 0.5 Hz); false and untouched otherwise.
    bool configureForRate(int32_t updateInterval, double sampleRate);
    // Configures from explicit descriptors (HP, LP, HF, HM, LM, LF); the rate sets the
    // time constants.
    void configureWith(const StageDescriptor* descriptors, int32_t updateInterval, double sampleRate);
    // Stores the record and sets every stage's targets; the stages move there while processing.
    void applySettings(const EqSettings& record);
    void snapToTargets();
    // Runs every stage on these loops from now on (the tests take each compiled path).
    void useSectionLoops(const SectionLoops& loops);
    // In place, 1 or 2 channels of audio: finite samples at audio levels, as the caller
    // hands them on (a huge one would leave the slow poles ringing for seconds). Moving
    // stages may spend one pre-roll per call or, with prerollPeriod > 0, one per
    // prerollPeriod frames from the call's start: the output is then exactly that of
    // consecutive calls of prerollPeriod frames.
    void processFrames(float* const* channels, int32_t channelCount, int32_t frameCount, int32_t prerollPeriod = 0);
    bool isSettled() const;

private:
    void setTargets();
    template <int32_t Channels>
    void processChannels(float* const* channels, int32_t frameCount, int32_t prerollPeriod);
    bool steadyStages() const;
    void filterStages(double (*frames)[kernelMaxChannels], int32_t length, int32_t channels);
    void filterTogether(int32_t first, int32_t end, double (*frames)[kernelMaxChannels], int32_t length,
                        int32_t channels);
    void filterSteadyStages(double (*frames)[kernelMaxChannels], int32_t length, int32_t channels);
    int32_t filterAcrossUpdates(double (*frames)[kernelMaxChannels], int32_t length, int32_t channels);
    int32_t filterStagesByRuns(double (*frames)[kernelMaxChannels], int32_t length, int32_t reach, int32_t channels,
                               int32_t& budget);
    void filterMovingStages(double (*frames)[kernelMaxChannels], int32_t start, int32_t length, int32_t channels,
                            int32_t prerollPeriod, int32_t& budget);
};
