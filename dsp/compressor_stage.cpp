#include "dsp/compressor_stage.h"

#include <algorithm>
#include <cmath>

#include "dsp/compressor_model.h"
#include "dsp/portable_math.h"

// On x86_64 the K-weighting of the input and of the compressed signal runs in one loop:
// the two recurrences are independent, so each one's latency hides behind the other. The
// x86-64-v3 version (picked at load time) holds their four channels in one 256-bit
// register; the baseline keeps each filter's pair in a 128-bit one (as four lanes its
// states would spill to the stack).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define KAVREL_BOTH_FILTERS 1
#else
#define KAVREL_BOTH_FILTERS 0
#endif

namespace {
constexpr float kBlendSpeed = 2.5f;  // the blend ramp moves 2.5 smoothing coefficients per sample

#if KAVREL_BOTH_FILTERS
// Both filters through n frames, adding their energies to sumInput and sumCompressed: the
// compressed signal (input times gain) goes through k's coefficients with its own state.
__attribute__((target("default"))) void measureBothFilters(const KWeightingFilter& k,
                                                           KWeightingFilter::State& input,
                                                           KWeightingFilter::State& compressed, const float* left,
                                                           const float* right, const float* gain, int32_t n,
                                                           double& sumInput, double& sumCompressed,
                                                           MeterFollow* meter) {
    KWeightingFilter::State atInput = input;
    KWeightingFilter::State atCompressed = compressed;
    double energyInput = sumInput;
    double energyCompressed = sumCompressed;
    for (int32_t i = 0; i < n; ++i) {
        energyInput += KWeightingFilter::energyOf(k.process(atInput, ChannelPair{left[i], right[i]}));
        const ChannelPair x{left[i] * gain[i], right[i] * gain[i]};
        energyCompressed += KWeightingFilter::energyOf(k.process(atCompressed, x));
        if (meter) meter->step(i);
    }
    input = atInput;
    compressed = atCompressed;
    sumInput = energyInput;
    sumCompressed = energyCompressed;
}

// Input left, input right, compressed left, compressed right.
typedef double FourLanes __attribute__((vector_size(32)));

// KWeightingFilter::process and energyOf, lane by lane.
__attribute__((target("arch=x86-64-v3"))) void measureBothFilters(const KWeightingFilter& k,
                                                                  KWeightingFilter::State& input,
                                                                  KWeightingFilter::State& compressed,
                                                                  const float* left, const float* right,
                                                                  const float* gain, int32_t n, double& sumInput,
                                                                  double& sumCompressed, MeterFollow* meter) {
    FourLanes s1 = {input.s1.left, input.s1.right, compressed.s1.left, compressed.s1.right};
    FourLanes s2 = {input.s2.left, input.s2.right, compressed.s2.left, compressed.s2.right};
    FourLanes h1 = {input.h1.left, input.h1.right, compressed.h1.left, compressed.h1.right};
    FourLanes h2 = {input.h2.left, input.h2.right, compressed.h2.left, compressed.h2.right};
    double energyInput = sumInput;
    double energyCompressed = sumCompressed;
    for (int32_t i = 0; i < n; ++i) {
        const FourLanes x = {left[i], right[i], left[i] * gain[i], right[i] * gain[i]};
        const FourLanes y1 = k.b0 * x + s1;
        s1 = s2 + (k.b1 * x - k.a1 * y1);
        s2 = k.b2 * x - k.a2 * y1;
        const FourLanes y2 = y1 + h1;
        h1 = h2 + (-2.0 * y1 - k.ha1 * y2);
        h2 = y1 - k.ha2 * y2;
        const FourLanes squares = y2 * y2;
        energyInput += squares[0] + squares[1];
        energyCompressed += squares[2] + squares[3];
        if (meter) meter->step(i);
    }
    input = {{s1[0], s1[1]}, {s2[0], s2[1]}, {h1[0], h1[1]}, {h2[0], h2[1]}};
    compressed = {{s1[2], s1[3]}, {s2[2], s2[3]}, {h1[2], h1[3]}, {h2[2], h2[3]}};
    sumInput = energyInput;
    sumCompressed = energyCompressed;
}
#endif

// exp(0) is exactly 1: frames without gain reduction skip the exponential. The model's
// gain reduction stays within its 60 dB search limit, so the exponent is within -7 ... 0,
// where e^x is a normal float.
// Always inline: left to itself GCC split it on ARM and paid a call per frame. The
// release rarely brings the gain reduction back to exactly 0, so the exponential is
// the path laid out straight.
#if defined(__arm__)
// On 32-bit ARM the scale of the exponential comes from a table (see expOfAttenuation).
[[gnu::always_inline]] inline float gainOf(float gainDb) {
    if (gainDb == 0.0f) [[unlikely]] return 1.0f;
    return portable::expOfAttenuation(static_cast<double>(gainDb) * CompressorModel::kDbToNeper);
}
#else
[[gnu::always_inline]] inline float gainOf(float gainDb) {
    if (gainDb == 0.0f) [[unlikely]] return 1.0f;
    return portable::expToNormalFloat(static_cast<double>(gainDb) * CompressorModel::kDbToNeper);
}
#endif

#if KAVREL_BOTH_FILTERS
// The applied gains of n frames: four at a time on AVX2 (where exp(0) comes out exactly 1
// as well, so no frame needs skipping), one at a time elsewhere.
__attribute__((target("arch=x86-64-v3"))) void gainsOf(const float* gainDb, float* gain, int32_t n) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        double x[4];
        for (int32_t lane = 0; lane < 4; ++lane) x[lane] = static_cast<double>(gainDb[i + lane]) * CompressorModel::kDbToNeper;
        float g[4];
        portable::expToFloatInRangeLanes(x, g);
        for (int32_t lane = 0; lane < 4; ++lane) gain[i + lane] = g[lane];
    }
    for (; i < n; ++i) gain[i] = gainOf(gainDb[i]);
}
__attribute__((target("default"))) void gainsOf(const float* gainDb, float* gain, int32_t n) {
    for (int32_t i = 0; i < n; ++i) gain[i] = gainOf(gainDb[i]);
}
#endif
}  // namespace

void KWeightingFilter::setup(double fs) {
    const double K1 = std::tan(5284.078578647628 / fs);
    const double Vh = 1.5848647011308556;
    const double Vb = 1.2587209302325617;
    const double Q1 = 0.7071752369554196;
    const double shelfNorm = 1.0 + K1 / Q1 + K1 * K1;
    b0 = (Vh + Vb * K1 / Q1 + K1 * K1) / shelfNorm;
    b1 = 2.0 * (K1 * K1 - Vh) / shelfNorm;
    b2 = (Vh - Vb * K1 / Q1 + K1 * K1) / shelfNorm;
    a1 = 2.0 * (K1 * K1 - 1.0) / shelfNorm;
    a2 = (1.0 - K1 / Q1 + K1 * K1) / shelfNorm;

    const double K2 = std::tan(119.8061151453059 / fs);
    const double Q2 = 0.5003270373238773;
    const double highPassNorm = 1.0 + K2 / Q2 + K2 * K2;
    ha1 = 2.0 * (K2 * K2 - 1.0) / highPassNorm;
    ha2 = (1.0 - K2 / Q2 + K2 * K2) / highPassNorm;
    clear();
}

void CompressorStage::setup(double fs) {
    pre.setup(fs);
    postState = KWeightingFilter::State{};
    cGR = 1.0 - std::exp(-1.0 / (0.065 * fs));
    cAG = 1.0 - std::exp(-1.0 / (2.0 * fs));
}

void CompressorStage::restartMakeup() {
    pre.clear();
    postState = KWeightingFilter::State{};
    powerPre = 0.0;
    powerPost = 0.0;
    makeupGain = 1.0f;
    autoGain = 1.0f;
}

void CompressorStage::updateAutoGain(int32_t n, double energyPre, double energyPost) {
    const double ePre = energyPre / n;
    if (ePre < 1e-9) return;  // quiet input, or the stage was off all block
    const double q = std::pow(1.0 - cAG, n);
    powerPre = powerPre + (1.0 - q) * (ePre - powerPre);
    powerPost = powerPost + (1.0 - q) * (energyPost / n - powerPost);
    if (powerPost > 1e-12)
        autoGain = static_cast<float>(std::min(std::max(std::sqrt(powerPre / powerPost), 1.0), kMaxAutoGain));
}

void CompressorStage::measureLoudness(const float* left, const float* right, const float* gain, int32_t n,
                                      double& energyPre, double& energyPost, MeterFollow* meter) {
    KWeightingFilter::State atPre = pre.state;
    KWeightingFilter::State atPost = postState;
    double sumPre = energyPre;
    double sumPost = energyPost;
#if KAVREL_BOTH_FILTERS
    measureBothFilters(pre, atPre, atPost, left, right, gain, n, sumPre, sumPost, meter);
#else
    // One loop per filter: the states of both do not fit ARM's registers together.
    for (int32_t i = 0; i < n; ++i)
        sumPre += KWeightingFilter::energyOf(pre.process(atPre, ChannelPair{left[i], right[i]}));
    for (int32_t i = 0; i < n; ++i)
        sumPost += KWeightingFilter::energyOf(pre.process(atPost, ChannelPair{left[i] * gain[i], right[i] * gain[i]}));
    if (meter)
        for (int32_t i = 0; i < n; ++i) meter->step(i);
#endif
    pre.state = atPre;
    postState = atPost;
    energyPre = sumPre;
    energyPost = sumPost;
}

#if !KAVREL_BOTH_FILTERS && defined(__arm__) && defined(__ARM_NEON)
// 32-bit ARM: both filters of measureAndCompress in assembly, the same VFP operations as
// KWeightingFilter::process and energyOf on the same operands in the same order (vmla,
// vmls and vnmls round their product before they add, as the plain products and sums
// do), with a register allocation that needs no moves: the instructions that accumulate
// leave y1 in s1's register and then h2' in y1's, and the new s1 goes to h2's old one,
// so frame A leaves its states in frame B's places and frame B puts them back. Per
// channel A B C S hold s1 h1 h2 s2 in frame A (C B A T2 in frame B), T1 T2 T3 the
// products and y2. Coefficients d24-d31: b0 b1 b2 a1 a2 ha1 ha2 -2; x in d0 (left), d1.
#define KAVREL_KW_CHANNEL(x, A, B, C, S, T1, T2, T3) \
    "vmla.f64 " A ", " x ", d24\n\t"                  \
    "vmul.f64 " T1 ", " A ", d27\n\t"                 \
    "vnmls.f64 " T1 ", " x ", d25\n\t"                \
    "vmul.f64 " T2 ", " A ", d28\n\t"                 \
    "vnmls.f64 " T2 ", " x ", d26\n\t"                \
    "vadd.f64 " T3 ", " A ", " B "\n\t"               \
    "vmul.f64 " B ", " T3 ", d29\n\t"                 \
    "vnmls.f64 " B ", " A ", d31\n\t"                 \
    "vadd.f64 " B ", " C ", " B "\n\t"                \
    "vadd.f64 " C ", " S ", " T1 "\n\t"               \
    "vmls.f64 " A ", " T3 ", d30\n\t"
// The frame's energy: y2 left squared plus y2 right squared, into the sum.
#define KAVREL_KW_ENERGY            \
    "vmul.f64 d3, d5, d5\n\t"     \
    "vmla.f64 d3, d10, d10\n\t"   \
    "vadd.f64 %P[sum], %P[sum], d3\n\t"
// Both channels and the frame's energy.
#define KAVREL_KW_FRAME_A                                                    \
    KAVREL_KW_CHANNEL("d0", "d16", "d17", "d18", "d19", "d3", "d4", "d5")    \
    KAVREL_KW_CHANNEL("d1", "d20", "d21", "d22", "d23", "d8", "d9", "d10")   \
    KAVREL_KW_ENERGY
#define KAVREL_KW_FRAME_B                                                    \
    KAVREL_KW_CHANNEL("d0", "d18", "d17", "d16", "d4", "d3", "d19", "d5")    \
    KAVREL_KW_CHANNEL("d1", "d22", "d21", "d20", "d9", "d8", "d23", "d10")   \
    KAVREL_KW_ENERGY
// The frame loop. Each pair of frames starts with `pair`, which leaves the left samples of
// frames A and B in s12 s13 and the right ones in s14 s15 (d6 d7); each frame converts its
// two into x in d0 and d1. An odd count starts at frame B with the states loaded into
// frame B's places and `single` putting its one frame into lanes s13 and s15; the loop
// always ends after frame B.
#define KAVREL_KW_LOOP(pair, single)                                          \
    "vldmia %[k], {d24-d31}\n\t"                                            \
    "tst %[count], #1\n\t"                                                  \
    "bne 3f\n\t"                                                            \
    "vldmia %[st], {d16-d23}\n\t"                                           \
    "b 1f\n"                                                                 \
    "3:\n\t"                                                                \
    "vldmia %[st], {d16-d23}\n\t"                                           \
    "vmov.f64 d4, d19\n\t"                                                  \
    "vmov.f64 d19, d16\n\t"                                                 \
    "vmov.f64 d16, d18\n\t"                                                 \
    "vmov.f64 d18, d19\n\t"                                                 \
    "vmov.f64 d9, d23\n\t"                                                  \
    "vmov.f64 d23, d20\n\t"                                                 \
    "vmov.f64 d20, d22\n\t"                                                 \
    "vmov.f64 d22, d23\n\t"                                                 \
    single                                                                    \
    "b 2f\n"                                                                 \
    "1:\n\t"                                                                \
    pair                                                                      \
    "vcvt.f64.f32 d0, s12\n\t"                                              \
    "vcvt.f64.f32 d1, s14\n\t"                                              \
    KAVREL_KW_FRAME_A                                                         \
    "2:\n\t"                                                                \
    "vcvt.f64.f32 d0, s13\n\t"                                              \
    "vcvt.f64.f32 d1, s15\n\t"                                              \
    KAVREL_KW_FRAME_B                                                         \
    "cmp %[left], %[end]\n\t"                                               \
    "bne 1b\n\t"                                                            \
    "vstmia %[st], {d16-d23}"
#define KAVREL_KW_CLOBBERS                                                                                   \
    "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9", "d10", "d16", "d17", "d18", "d19", "d20", "d21", \
        "d22", "d23", "d24", "d25", "d26", "d27", "d28", "d29", "d30", "d31", "cc", "memory"

namespace {
// The registers' order: s1 h1 h2 s2, left then right.
struct KWeightingRegisters {
    double states[8];
    explicit KWeightingRegisters(const KWeightingFilter::State& st)
        : states{st.s1.left, st.h1.left, st.h2.left, st.s2.left, st.s1.right, st.h1.right, st.h2.right, st.s2.right} {}
    void storeTo(KWeightingFilter::State& st) const {
        st = {{states[0], states[4]}, {states[3], states[7]}, {states[1], states[5]}, {states[2], states[6]}};
    }
};
}  // namespace

void CompressorStage::measureAndCompress(float* left, float* right, const float* gain, int32_t n, double& energyPre,
                                         double& energyPost, float makeupTarget, float coef, float& makeup) {
    if (n < 1) return;
    const double k[8] = {pre.b0, pre.b1, pre.b2, pre.a1, pre.a2, pre.ha1, pre.ha2, -2.0};
    KWeightingRegisters atPre(pre.state);
    KWeightingRegisters atPost(postState);
    {
        const float* inLeft = left;
        const float* inRight = right;
        const float* const end = left + n;
        asm volatile(KAVREL_KW_LOOP("vld1.32 {d6}, [%[left]]!\n\t"
                                    "vld1.32 {d7}, [%[right]]!\n\t",
                                    "vld1.32 {d6[1]}, [%[left]]!\n\t"
                                    "vld1.32 {d7[1]}, [%[right]]!\n\t")
                     : [left] "+r"(inLeft), [right] "+r"(inRight), [sum] "+w"(energyPre)
                     : [end] "r"(end), [count] "r"(n), [k] "r"(k), [st] "r"(atPre.states)
                     : KAVREL_KW_CLOBBERS);
    }
    // The compressed signal x gain, its energy, and (x gain) makeup over the input, the
    // make-up first taking its step: makeup + coef (target - makeup). A pair's products
    // go two lanes at a time in NEON (rounded as the VFP rounds them under the audio
    // thread's flush-to-zero), its two make-up steps one after the other in the VFP, into
    // s24 and s25 (d12), s25 holding the last one between pairs. Target and coefficient in
    // s4 and s5; before a frame A (and in the odd start) the filters' temporaries d3 d5
    // d8 d10 are free: the gains in d8, the products with the make-up in d5 and d10, a
    // difference in s6.
    float makeupSteps[3] = {makeupTarget, coef, makeup};
    float* const end = left + n;
    asm volatile("vldmia %[steps], {s4-s5}\n\t"
                 "vldr s25, [%[steps], #8]\n\t"
                 KAVREL_KW_LOOP("vld1.32 {d6}, [%[left]]\n\t"
                                "vld1.32 {d7}, [%[right]]\n\t"
                                "vld1.32 {d8}, [%[gain]]!\n\t"
                                "vmul.f32 d6, d6, d8\n\t"
                                "vmul.f32 d7, d7, d8\n\t"
                                "vsub.f32 s6, s4, s25\n\t"
                                "vmov.f32 s24, s25\n\t"
                                "vmla.f32 s24, s6, s5\n\t"
                                "vsub.f32 s6, s4, s24\n\t"
                                "vmov.f32 s25, s24\n\t"
                                "vmla.f32 s25, s6, s5\n\t"
                                "vmul.f32 d5, d6, d12\n\t"
                                "vmul.f32 d10, d7, d12\n\t"
                                "vst1.32 {d5}, [%[left]]!\n\t"
                                "vst1.32 {d10}, [%[right]]!\n\t",
                                "vld1.32 {d6[1]}, [%[left]]\n\t"
                                "vld1.32 {d7[1]}, [%[right]]\n\t"
                                "vld1.32 {d8[1]}, [%[gain]]!\n\t"
                                "vmul.f32 d6, d6, d8\n\t"
                                "vmul.f32 d7, d7, d8\n\t"
                                "vsub.f32 s6, s4, s25\n\t"
                                "vmla.f32 s25, s6, s5\n\t"
                                "vmul.f32 d5, d6, d12\n\t"
                                "vmul.f32 d10, d7, d12\n\t"
                                "vst1.32 {d5[1]}, [%[left]]!\n\t"
                                "vst1.32 {d10[1]}, [%[right]]!\n\t") "\n\t"
                 "vstr s25, [%[steps], #8]"
                 : [left] "+r"(left), [right] "+r"(right), [gain] "+r"(gain), [sum] "+w"(energyPost)
                 : [end] "r"(end), [count] "r"(n), [k] "r"(k), [st] "r"(atPost.states), [steps] "r"(makeupSteps)
                 : KAVREL_KW_CLOBBERS, "d12");
    makeup = makeupSteps[2];
    atPre.storeTo(pre.state);
    atPost.storeTo(postState);
}
#elif !KAVREL_BOTH_FILTERS
void CompressorStage::measureAndCompress(float* left, float* right, const float* gain, int32_t n, double& energyPre,
                                         double& energyPost, float makeupTarget, float coef, float& makeup) {
    KWeightingFilter::State atPre = pre.state;
    KWeightingFilter::State atPost = postState;
    double sumPre = energyPre;
    double sumPost = energyPost;
    float makeupNow = makeup;
    for (int32_t i = 0; i < n; ++i)
        sumPre += KWeightingFilter::energyOf(pre.process(atPre, ChannelPair{left[i], right[i]}));
    for (int32_t i = 0; i < n; ++i) {
        const float compressedLeft = left[i] * gain[i];
        const float compressedRight = right[i] * gain[i];
        sumPost += KWeightingFilter::energyOf(pre.process(atPost, ChannelPair{compressedLeft, compressedRight}));
        makeupNow = makeupNow + coef * (makeupTarget - makeupNow);
        left[i] = compressedLeft * makeupNow;
        right[i] = compressedRight * makeupNow;
    }
    pre.state = atPre;
    postState = atPost;
    energyPre = sumPre;
    energyPost = sumPost;
    makeup = makeupNow;
}
#endif

void CompressorStage::run(CompressorModel& model, float* left, float* right, int32_t n, float blendTarget,
                          float makeupTarget, bool measureLoudness, float coef, double& energyPre,
                          double& energyPost) {
    if (blendTarget <= 0.0f && compMix <= 0.0f) {
        makeupMoving = false;
        // The meter falls toward 0. A step depends on the state alone, so once one leaves
        // it where it is, every later one does: at 0, or (flushing denormals to zero)
        // where the step's product falls below the smallest normal double.
        const auto fallen = [this](double state) { return state + cGR * (0.0 - state); };
        if (fallen(grMeterState) == grMeterState) return;
        for (int32_t i = 0; i < n; ++i) grMeterState = fallen(grMeterState);
        return;
    }
    if (blendTarget > 0.0f && compMix == 0.0f) {
        model.clearState();
        restartMakeup();
    }

    float gainDb[kMaxFrames];
    model.run(left, right, n, gainDb);
    float gain[kMaxFrames];
    // The meter follows the blended gain reduction. With the blend arrived its mix is known
    // now, and the meter's serial chain runs beside independent work: the loudness
    // measurement's on x86_64 (the gains, with no chain left in their loop, then go four
    // at a time), else the gains' exponentials.
    const bool blendArrived = compMix == blendTarget;
#if KAVREL_BOTH_FILTERS
    if (blendArrived && measureLoudness) {
        gainsOf(gainDb, gain, n);
        MeterFollow meter{gainDb, compMix, cGR, grMeterState};
        this->measureLoudness(left, right, gain, n, energyPre, energyPost, &meter);
        grMeterState = meter.state;
    } else
#endif
    if (blendArrived) {
        MeterFollow meter{gainDb, compMix, cGR, grMeterState};
        for (int32_t i = 0; i < n; ++i) {
            gain[i] = gainOf(gainDb[i]);
            meter.step(i);
        }
        grMeterState = meter.state;
#if !KAVREL_BOTH_FILTERS
        if (measureLoudness && compMix == 1.0f) {
            measureAndCompress(left, right, gain, n, energyPre, energyPost, makeupTarget, coef, makeupGain);
            makeupMoving = makeupGain + coef * (makeupTarget - makeupGain) != makeupGain;
            return;
        }
#endif
        if (measureLoudness) this->measureLoudness(left, right, gain, n, energyPre, energyPost);
    } else {
        for (int32_t i = 0; i < n; ++i) gain[i] = gainOf(gainDb[i]);
        if (measureLoudness) this->measureLoudness(left, right, gain, n, energyPre, energyPost);
    }

    // The make-up gain takes plain one-pole steps: where a step no longer moves it, it
    // has arrived, on its target or just beside it. Blend and make-up stay in locals for
    // the chunk: as members they could alias the audio, and every store to it would
    // make the compiler reload them.
    float blendNow = compMix;
    float makeupNow = makeupGain;
    const auto makeupStep = [&] { return makeupNow + coef * (makeupTarget - makeupNow); };
    const auto compress = [&](int32_t i) {
        left[i] = (left[i] * gain[i]) * makeupNow;
        right[i] = (right[i] * gain[i]) * makeupNow;
    };
    const auto blend = [&](int32_t i) {
        const float lc = left[i] * gain[i];
        const float rc = right[i] * gain[i];
        left[i] = left[i] + blendNow * (lc * makeupNow - left[i]);
        right[i] = right[i] + blendNow * (rc * makeupNow - right[i]);
    };
    if (blendArrived) {
        // The blend has arrived: one loop each for fully compressed and for a mix, with
        // the make-up still moving or arrived (where its steps would change nothing).
        const bool makeupArrived = makeupStep() == makeupNow;
        if (blendNow == 1.0f && makeupArrived) {
            for (int32_t i = 0; i < n; ++i) compress(i);
        } else if (blendNow == 1.0f) {
            for (int32_t i = 0; i < n; ++i) {
                makeupNow = makeupStep();
                compress(i);
            }
        } else if (makeupArrived) {
            for (int32_t i = 0; i < n; ++i) blend(i);
        } else {
            for (int32_t i = 0; i < n; ++i) {
                makeupNow = makeupStep();
                blend(i);
            }
        }
    } else {
        const float blendStep = kBlendSpeed * coef;
        for (int32_t i = 0; i < n; ++i) {
            makeupNow = makeupStep();
            if (blendNow < blendTarget) {
                blendNow = std::fmin(blendTarget, blendNow + blendStep);
            } else if (blendNow > blendTarget) {
                blendNow = std::fmax(blendTarget, blendNow - blendStep);
            }
            if (blendNow != 1.0f) {
                blend(i);
            } else {
                compress(i);
            }
        }
    }
    compMix = blendNow;
    makeupGain = makeupNow;
    makeupMoving = makeupStep() != makeupNow;

    if (blendArrived) return;
    const double mix = compMix;
    for (int32_t i = 0; i < n; ++i) grMeterState = grMeterState + cGR * (-mix * gainDb[i] - grMeterState);
}
