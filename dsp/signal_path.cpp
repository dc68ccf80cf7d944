#include "dsp/signal_path.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "dsp/faulty_sample.h"
#include "dsp/smoothing.h"

namespace {

constexpr float kHalfPi = 1.5707963f;
constexpr float kGainSnap = 0.0001f;
constexpr float kQuietPeak = 1e-7f;
constexpr float kThresholdSnapDb = 0.001f;
constexpr int32_t kSleepAfterSamples = 8192;  // quiet samples before the path sleeps
constexpr int32_t kBankUpdateInterval = 16;  // frames between the equaliser's control re-blends

#if defined(__arm__) && defined(__ARM_NEON)
// copyAudio sixteen samples per load and store (one vldmia and one vstmia of eight
// doubleword registers), each quad's magnitude compared as an integer with the level's
// bits and the sample kept where it holds, as copyAudio's lanes do; the rest by copyAudio.
void copyInput(float* chunk, const float* input, int32_t n) {
    const int32_t blocks = n / 16;
    if (blocks > 0) {
        const float* const end = input + 16 * blocks;
        const uint32_t level = std::bit_cast<uint32_t>(kFaultyLevel);
        asm volatile(
            "vdup.32 q8, %[level]\n\t"
            "vmvn.i32 q9, #0x80000000\n"
            "1:\n\t"
            "vldmia %[input]!, {d0-d7}\n\t"
            "vand q10, q0, q9\n\t"
            "vand q11, q1, q9\n\t"
            "vand q12, q2, q9\n\t"
            "vand q13, q3, q9\n\t"
            "vcge.u32 q10, q8, q10\n\t"
            "vcge.u32 q11, q8, q11\n\t"
            "vcge.u32 q12, q8, q12\n\t"
            "vcge.u32 q13, q8, q13\n\t"
            "vand q0, q0, q10\n\t"
            "vand q1, q1, q11\n\t"
            "vand q2, q2, q12\n\t"
            "vand q3, q3, q13\n\t"
            "vstmia %[chunk]!, {d0-d7}\n\t"
            "cmp %[input], %[end]\n\t"
            "bne 1b"
            : [chunk] "+r"(chunk), [input] "+r"(input)
            : [end] "r"(end), [level] "r"(level)
            : "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d16", "d17", "d18", "d19", "d20", "d21", "d22", "d23",
              "d24", "d25", "d26", "d27", "cc", "memory");
    }
    copyAudio(chunk, input, n % 16);
}
#else
void copyInput(float* chunk, const float* input, int32_t n) { copyAudio(chunk, input, n); }
#endif

// Where the input enters the path: a faulty sample becomes 0, and a null channel is
// silence (one fill rather than a pointer test per sample).
void takeAudio(float* chunk, const float* input, int32_t n) {
    if (input) {
        copyInput(chunk, input, n);
    } else {
        std::fill(chunk, chunk + n, 0.0f);
    }
}

// The output stage's frames with the gain, phase, pan and ramp arrived: out = (x g) pan,
// its square added in double, its magnitude into the peak. On 32-bit ARM both channels'
// magnitudes go through one NEON integer max: the bits of a non-negative float order as
// the float does, so the peaks come out as std::max takes them (a NaN sample, which the
// path never makes, would count as the largest), in 2 instructions per frame where the
// VFP's compare, flag transfer and conditional move take 8.
struct OutputSums {
    double squaresLeft;
    double squaresRight;
    float peakLeft;
    float peakRight;
};

#if defined(__arm__) && defined(__ARM_NEON)
// Two frames at a time: both channels' two samples in one quad register, multiplied by
// the gain and then by the pans (NEON's single-precision products round as the VFP's do
// under the flush-to-zero the audio thread runs with), the squares added in frame order
// by the VFP, the peaks kept per lane and folded at the end (a maximum in any order is
// the same): 18 instructions per two frames. An odd last frame takes the same steps on
// lanes of its own.
void writeArrived(const float* left, const float* right, int32_t c, float g, float leftPan, float rightPan,
                  float* toLeft, float* toRight, OutputSums& sums) {
    if (c < 1) return;
    using Quad = float __attribute__((vector_size(16)));
    Quad gains = {g, g, g, g};
    Quad pans = {leftPan, leftPan, rightPan, rightPan};
    Quad peaks = {sums.peakLeft, sums.peakLeft, sums.peakRight, sums.peakRight};
    const float* const pairsEnd = left + (c & ~1);
    if (c >= 2) {
        asm volatile(
            "1:\n\t"
            "vld1.32 {d0}, [%[left]]!\n\t"
            "vld1.32 {d1}, [%[right]]!\n\t"
            "vmul.f32 q0, q0, %q[gains]\n\t"
            "vmul.f32 q0, q0, %q[pans]\n\t"
            "vst1.32 {d0}, [%[toLeft]]!\n\t"
            "vst1.32 {d1}, [%[toRight]]!\n\t"
            "vcvt.f64.f32 d2, s0\n\t"
            "vcvt.f64.f32 d3, s1\n\t"
            "vcvt.f64.f32 d4, s2\n\t"
            "vcvt.f64.f32 d5, s3\n\t"
            "vmla.f64 %P[squaresLeft], d2, d2\n\t"
            "vmla.f64 %P[squaresLeft], d3, d3\n\t"
            "vmla.f64 %P[squaresRight], d4, d4\n\t"
            "vmla.f64 %P[squaresRight], d5, d5\n\t"
            "vbic.i32 q0, #0x80000000\n\t"
            "vmax.u32 %q[peaks], %q[peaks], q0\n\t"
            "cmp %[left], %[end]\n\t"
            "bne 1b"
            : [left] "+r"(left), [right] "+r"(right), [toLeft] "+r"(toLeft), [toRight] "+r"(toRight),
              [squaresLeft] "+w"(sums.squaresLeft), [squaresRight] "+w"(sums.squaresRight), [peaks] "+w"(peaks)
            : [end] "r"(pairsEnd), [gains] "w"(gains), [pans] "w"(pans)
            : "d0", "d1", "d2", "d3", "d4", "d5", "cc", "memory");
    }
    if (c & 1) {
        asm volatile(
            "vld1.32 {d0[0]}, [%[left]]\n\t"
            "vld1.32 {d1[0]}, [%[right]]\n\t"
            "vmul.f32 d0, d0, %e[gains]\n\t"
            "vmul.f32 d1, d1, %e[gains]\n\t"
            "vmul.f32 d0, d0, %e[pans]\n\t"
            "vmul.f32 d1, d1, %f[pans]\n\t"
            "vst1.32 {d0[0]}, [%[toLeft]]\n\t"
            "vst1.32 {d1[0]}, [%[toRight]]\n\t"
            "vcvt.f64.f32 d2, s0\n\t"
            "vcvt.f64.f32 d4, s2\n\t"
            "vmla.f64 %P[squaresLeft], d2, d2\n\t"
            "vmla.f64 %P[squaresRight], d4, d4\n\t"
            "vbic.i32 q0, #0x80000000\n\t"
            "vdup.32 d0, d0[0]\n\t"
            "vdup.32 d1, d1[0]\n\t"
            "vmax.u32 %q[peaks], %q[peaks], q0"
            : [squaresLeft] "+w"(sums.squaresLeft), [squaresRight] "+w"(sums.squaresRight), [peaks] "+w"(peaks)
            : [left] "r"(left), [right] "r"(right), [toLeft] "r"(toLeft), [toRight] "r"(toRight), [gains] "w"(gains),
              [pans] "w"(pans)
            : "d0", "d1", "d2", "d3", "d4", "d5", "memory");
    }
    const auto lanes = std::bit_cast<std::array<uint32_t, 4>>(peaks);
    sums.peakLeft = std::bit_cast<float>(std::max(lanes[0], lanes[1]));
    sums.peakRight = std::bit_cast<float>(std::max(lanes[2], lanes[3]));
}
#else
void writeArrived(const float* left, const float* right, int32_t c, float g, float leftPan, float rightPan,
                  float* toLeft, float* toRight, OutputSums& sums) {
    OutputSums at = sums;
    for (int32_t i = 0; i < c; ++i) {
        const float l = left[i] * g * leftPan;
        const float r = right[i] * g * rightPan;
        toLeft[i] = l;
        toRight[i] = r;
        at.squaresLeft += static_cast<double>(l) * l;
        at.squaresRight += static_cast<double>(r) * r;
        at.peakLeft = std::max(at.peakLeft, std::fabs(l));
        at.peakRight = std::max(at.peakRight, std::fabs(r));
    }
    sums = at;
}
#endif

}  // namespace

double processingRate(double hostRate) {
    const bool usable = std::isfinite(hostRate) && hostRate > 1000.0 && hostRate <= kMaxProcessingRate;
    return usable ? hostRate : 44100.0;
}

PanGains panGains(float panPlain) {
    const float p = std::clamp(panPlain / 100.0f, -1.0f, 1.0f);
    PanGains g;
    g.left = p >= 1.0f ? 0.0f : (p > 0.0f ? cosf(p * kHalfPi) : 1.0f);
    g.right = p <= -1.0f ? 0.0f : (p < 0.0f ? cosf(-p * kHalfPi) : 1.0f);
    return g;
}

SignalPath::SignalPath() : bank(std::make_unique<KernelBank>()) { bypass.allocate(); }

SignalPath::~SignalPath() = default;

void SignalPath::prepare(double hostRate) {
    bypass.dryDelay = 0;

    const double fs = processingRate(hostRate);
    bypass.setRate(fs);

    // The bank has tables for 44.1, 48, 88.2 and 96 kHz; at other rates the equaliser is absent.
    bankReady = bank->configureForRate(kBankUpdateInterval, hostRate);

    compressor.fs = fs;
    compressor.clearState();

    stage.setup(fs);

    const float twentyMs = static_cast<float>(fs) * 0.02f;
    smoothCoef = 1.0f - expf(-1.0f / twentyMs);
    smoothCoef32 = 1.0f - expf(-32.0f / twentyMs);

    meters.setup(fs);

    orderRampStep = static_cast<float>(1.0 / std::max(std::lround(fs * 0.005), 1L));
}

void SignalPath::reset(const SignalTargets& targets) {
    if (bankReady) {
        bank->applySettings(targets.equaliser);
        bank->snapToTargets();
    }
    resetCompressor(targets);
    outputGain = targets.outputGain;
    phaseGain = targets.phaseGain;
    panLeft = targets.pan.left;
    panRight = targets.pan.right;
    meters.reset();
    stage.grMeterState = 0.0;
    sleeping = false;
    quietSamples = 0;
    bypass.reset(targets.powerOn);
    orderRamp = 1.0f;
    appliedOrder = targets.order;
}

// --- compressor controls ------------------------------------------------------------------

void SignalPath::designCompressor() {
    const CompressorControls& k = compressorControls;
    compressor.design(compressorSettings(k.ratioIndex, k.attackIndex, k.releaseIndex, k.smoothedThreshold));
}

void SignalPath::refreshCompressor(const SignalTargets& targets) {
    CompressorControls& k = compressorControls;
    const int32_t ratio = targets.ratioChoice;
    const int32_t attack = targets.attackChoice;
    const int32_t release = targets.releaseChoice;
    if (ratio == k.ratioIndex && attack == k.attackIndex && release == k.releaseIndex) return;
    const bool becomesAuto = release == CompressorControls::kAutoRelease && k.releaseIndex != release;
    k.ratioIndex = ratio;
    k.attackIndex = attack;
    k.releaseIndex = release;
    designCompressor();
    // The slow state starts from the present gain reduction.
    if (becomesAuto) compressor.slowState = compressor.gainReduction;
}

// The threshold glides once per chunk; each step moves the model's threshold.
void SignalPath::stepThreshold(float target) {
    float& s = compressorControls.smoothedThreshold;
    if (s == target) return;
    s = smoothToward(s, target, smoothCoef32, kThresholdSnapDb);
    compressor.moveThreshold(s);
}

void SignalPath::resetCompressor(const SignalTargets& targets) {
    compressor.clearState();
    compressorControls.smoothedThreshold = targets.threshold;
    compressorControls.ratioIndex = targets.ratioChoice;
    compressorControls.attackIndex = targets.attackChoice;
    compressorControls.releaseIndex = targets.releaseChoice;
    designCompressor();
    stage.restartMakeup();
    stage.compMix = targets.compressorIn ? 1.0f : 0.0f;
}

// --- one span -------------------------------------------------------------------------------

MeterReadings SignalPath::process(const float* const in[2], float* const out[2], int32_t n, bool silentInput,
                                  const SignalTargets& targets) {
    // A sleeping path woken by a change of targets treats its silent input as quiet.
    sleeping = false;
    if (bankReady) bank->applySettings(targets.equaliser);
    refreshCompressor(targets);

    StageTargets stageTargets;
    stageTargets.blend = targets.compressorIn ? 1.0f : 0.0f;
    stageTargets.makeup = targets.autoGain ? stage.autoGain : 1.0f;
    SpanSums sums;
    for (int32_t done = 0; done < n;) {
        const int32_t length = std::min(kGroupFrames, n - done);
        const float* const groupIn[2] = {in[0] ? in[0] + done : nullptr, in[1] ? in[1] + done : nullptr};
        float* const groupOut[2] = {out[0] ? out[0] + done : nullptr, out[1] ? out[1] + done : nullptr};
        if (groupable(targets)) {
            runGroup(groupIn, groupOut, length, targets, stageTargets, sums);
        } else {
            runChunks(groupIn, groupOut, length, targets, stageTargets, sums);
        }
        done += length;
    }

    if (targets.autoGain) stage.updateAutoGain(n, sums.energyPre, sums.energyPost);
    const MeterReadings readings = meters.update(n, sums.squares, sums.peaks, stage.grMeterState, false);
    bypass.apply(out, 2, n, targets.powerOn);
    decideSleep(silentInput, n, targets, stageTargets, std::max(sums.peaks[0], sums.peaks[1]));
    return readings;
}

// Outputs known to hold zeros already (the host binding clears out-of-place outputs) are
// not written again.
MeterReadings SignalPath::processAsleep(const float* const in[2], float* const out[2], int32_t n, bool powerOn,
                                        const bool outputsZero[2]) {
    // An output that is its own input already holds the zeros when the span was all +0.0.
    const bool inputPositiveZero = bypass.lastSpanSilent;
    for (int32_t c = 0; c < 2; ++c) {
        const bool holdsZeros = outputsZero[c] || (inputPositiveZero && in[c] && in[c] == out[c]);
        if (out[c] && !holdsZeros) std::fill(out[c], out[c] + n, 0.0f);
    }
    const double squares[2] = {0.0, 0.0};
    const float peaks[2] = {0.0f, 0.0f};
    stage.grMeterState = 0.0;
    const MeterReadings readings = meters.update(n, squares, peaks, stage.grMeterState, true);
    bypass.apply(out, 2, n, powerOn);
    return readings;
}

// The equaliser over n frames and the compressor (its chunks, as compressChunks runs them),
// in the applied order.
// The equaliser's moving stages get one pre-roll per chunk, so it computes what it computes
// chunk by chunk however many chunks a call holds.
template <class CompressChunks>
void SignalPath::inAppliedOrder(float* left, float* right, int32_t n, CompressChunks compressChunks) {
    float* channels[2] = {left, right};
    const auto equalise = [&] {
        if (bankReady) bank->processFrames(channels, 2, n, kChunkFrames);
    };
    if (appliedOrder == 1) {
        equalise();
        compressChunks();
    } else {
        compressChunks();
        equalise();
    }
}

// Chunk by chunk: the threshold's step, the stages in the applied order, the output stage.
void SignalPath::runChunks(const float* const in[2], float* const out[2], int32_t n, const SignalTargets& targets,
                           StageTargets stageTargets, SpanSums& sums) {
    float left[kChunkFrames];
    float right[kChunkFrames];
    for (int32_t done = 0; done < n;) {
        const int32_t c = std::min(kChunkFrames, n - done);
        stepThreshold(targets.threshold);
        takeAudio(left, in[0] ? in[0] + done : nullptr, c);
        takeAudio(right, in[1] ? in[1] + done : nullptr, c);
        runChunk(left, right, c, targets, stageTargets, sums);
        writeOutputStage(left, right, c, targets, out[0] ? out[0] + done : nullptr,
                         out[1] ? out[1] + done : nullptr, sums);
        done += c;
    }
}

// The order applied and at full level, with no switch asked for: it stays so for the whole
// group (the targets hold for the span), and nothing then depends on the stages taking
// turns chunk by chunk.
bool SignalPath::groupable(const SignalTargets& targets) const {
    return appliedOrder == targets.order && orderRamp == 1.0f;
}

// The chunks of a group (see groupable): the equaliser takes the group's frames in one
// call, before or after the compressor's chunks, so its per-call work is paid once per
// group. Each unit still sees the same samples in the same order as chunk by chunk: the
// equaliser, settled or moving, does not depend on how its frames are cut into calls
// when its pre-roll budget comes per chunk, and the threshold steps, the compressor and
// the output stage still go chunk by chunk.
void SignalPath::runGroup(const float* const in[2], float* const out[2], int32_t n, const SignalTargets& targets,
                          StageTargets stageTargets, SpanSums& sums) {
    float left[kGroupFrames];
    float right[kGroupFrames];
    takeAudio(left, in[0], n);
    takeAudio(right, in[1], n);
    inAppliedOrder(left, right, n, [&] {
        for (int32_t done = 0; done < n; done += kChunkFrames) {
            const int32_t c = std::min(kChunkFrames, n - done);
            stepThreshold(targets.threshold);
            compress(left + done, right + done, c, targets, stageTargets, sums);
        }
    });
    for (int32_t done = 0; done < n; done += kChunkFrames) {
        const int32_t c = std::min(kChunkFrames, n - done);
        writeOutputStage(left + done, right + done, c, targets, out[0] ? out[0] + done : nullptr,
                         out[1] ? out[1] + done : nullptr, sums);
    }
}

void SignalPath::runChunk(float* left, float* right, int32_t c, const SignalTargets& targets,
                          StageTargets stageTargets, SpanSums& sums) {
    if (orderRamp == 0.0f) appliedOrder = targets.order;
    inAppliedOrder(left, right, c, [&] { compress(left, right, c, targets, stageTargets, sums); });
}

void SignalPath::compress(float* left, float* right, int32_t c, const SignalTargets& targets, StageTargets stageTargets,
                          SpanSums& sums) {
    stage.run(compressor, left, right, c, stageTargets.blend, stageTargets.makeup, targets.autoGain, smoothCoef,
              sums.energyPre, sums.energyPost);
}

// The chunk is written over itself where an output channel is missing, so the loops test
// no pointer per sample; the gains, sums and peaks are held in locals for the chunk (as
// members they could alias the outputs and would go through memory on every sample).
void SignalPath::writeOutputStage(float* left, float* right, int32_t c, const SignalTargets& targets,
                                  float* out0, float* out1, SpanSums& sums) {
    float* const toLeft = out0 ? out0 : left;
    float* const toRight = out1 ? out1 : right;
    double squaresLeft = sums.squares[0];
    double squaresRight = sums.squares[1];
    float peakLeft = sums.peaks[0];
    float peakRight = sums.peaks[1];
    float gain = outputGain;
    float phase = phaseGain;
    float leftPan = panLeft;
    float rightPan = panRight;
    float ramp = orderRamp;
    const auto write = [&](int32_t i, float g) {
        const float l = left[i] * g * leftPan;
        const float r = right[i] * g * rightPan;
        toLeft[i] = l;
        toRight[i] = r;
        squaresLeft += static_cast<double>(l) * l;
        squaresRight += static_cast<double>(r) * r;
        peakLeft = std::max(peakLeft, std::fabs(l));
        peakRight = std::max(peakRight, std::fabs(r));
    };
    const float rampTarget = appliedOrder == targets.order ? 1.0f : 0.0f;
    // Smoothers on their targets and the ramp at its end stay where they are: a step
    // from there changes nothing, so the chunk skips the steps.
    const bool arrived = gain == targets.outputGain && phase == targets.phaseGain && leftPan == targets.pan.left &&
                         rightPan == targets.pan.right && ramp == rampTarget;
    if (arrived) {
        OutputSums at{squaresLeft, squaresRight, peakLeft, peakRight};
        writeArrived(left, right, c, gain * phase * ramp, leftPan, rightPan, toLeft, toRight, at);
        squaresLeft = at.squaresLeft;
        squaresRight = at.squaresRight;
        peakLeft = at.peakLeft;
        peakRight = at.peakRight;
    } else {
        for (int32_t i = 0; i < c; ++i) {
            gain = smoothToward(gain, targets.outputGain, smoothCoef, kGainSnap);
            phase = smoothToward(phase, targets.phaseGain, smoothCoef, kGainSnap);
            leftPan = smoothToward(leftPan, targets.pan.left, smoothCoef, kGainSnap);
            rightPan = smoothToward(rightPan, targets.pan.right, smoothCoef, kGainSnap);
            if (ramp < rampTarget) {
                ramp = std::min(rampTarget, ramp + orderRampStep);
            } else if (ramp > rampTarget) {
                ramp = std::max(rampTarget, ramp - orderRampStep);
            }
            write(i, gain * phase * ramp);
        }
    }
    outputGain = gain;
    phaseGain = phase;
    panLeft = leftPan;
    panRight = rightPan;
    orderRamp = ramp;
    sums.squares[0] = squaresLeft;
    sums.squares[1] = squaresRight;
    sums.peaks[0] = peakLeft;
    sums.peaks[1] = peakRight;
}

// --- sleep ------------------------------------------------------------------------------------

bool SignalPath::compressorAtRest(StageTargets stageTargets) const {
    if (stage.compMix != stageTargets.blend) return false;
    if (stageTargets.blend <= 0.0f) return true;
    const float floor = 1e-7f / std::max(stage.makeupGain, 1.0f);
    return compressor.gainReduction < floor && compressor.slowState < floor && !stage.makeupMoving;
}

void SignalPath::decideSleep(bool silentInput, int32_t n, const SignalTargets& targets, StageTargets stageTargets,
                             float outputPeak) {
    const bool settled = orderRamp == 1.0f && outputGain == targets.outputGain && phaseGain == targets.phaseGain &&
                         panLeft == targets.pan.left && panRight == targets.pan.right &&
                         compressorControls.smoothedThreshold == targets.threshold;
    const bool quiet = silentInput && outputPeak < kQuietPeak && compressorAtRest(stageTargets) && settled;
    if (!quiet || (bankReady && !bank->isSettled())) {
        quietSamples = 0;
    } else {
        quietSamples += n;
    }
    if (quietSamples >= kSleepAfterSamples) sleeping = true;
}
