#pragma once
// The compressor stage: blend in and out, smoothed make-up gain, the K-weighted
// loudness measurement behind the automatic make-up, and the gain-reduction meter state.

#include <cstdint>

struct CompressorModel;

// The two channels of a stereo filter side by side: each operation on a pair is the same
// operation on both channels, so running them together gives exactly the numbers of
// running them one after the other (x86_64 compilers put a pair in one 128-bit register).
struct ChannelPair {
    double left = 0.0;
    double right = 0.0;
};
inline ChannelPair operator+(ChannelPair a, ChannelPair b) { return {a.left + b.left, a.right + b.right}; }
inline ChannelPair operator-(ChannelPair a, ChannelPair b) { return {a.left - b.left, a.right - b.right}; }
inline ChannelPair operator*(double k, ChannelPair a) { return {k * a.left, k * a.right}; }

// K-weighting of loudness measurement: a high shelf of about +4 dB above 1.68 kHz and
// a high-pass at about 38 Hz, per channel, in double precision (transposed direct form II).
struct KWeightingFilter {
    // Shelf section.
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    // High-pass section; its numerator is 1, -2, 1.
    double ha1 = 0.0, ha2 = 0.0;
    // States of both channels: shelf s1, s2 and high-pass h1, h2.
    struct State {
        ChannelPair s1{}, s2{}, h1{}, h2{};
    };
    State state;

    void setup(double fs);
    void clear() { state = State{}; }
    // One frame through the filter, on states the caller may hold in registers for a run.
    ChannelPair process(State& st, ChannelPair x) const {
        const ChannelPair y1 = b0 * x + st.s1;
        st.s1 = st.s2 + (b1 * x - a1 * y1);
        st.s2 = b2 * x - a2 * y1;
        const ChannelPair y2 = y1 + st.h1;
        st.h1 = st.h2 + (-2.0 * y1 - ha1 * y2);
        st.h2 = y1 - ha2 * y2;
        return y2;
    }
    // The K-weighted energy of one stereo frame: (0 + yL^2) + yR^2, computed as
    // yL^2 + yR^2: a square is never -0, so adding it to 0 gives it back bit for bit.
    double frameEnergy(float left, float right) { return energyOf(process(state, ChannelPair{left, right})); }
    static double energyOf(ChannelPair y) { return y.left * y.left + y.right * y.right; }
};

// The gain-reduction meter's one-pole over a chunk's gains (dB), stepped frame by frame
// by a loop that has independent work of its own.
struct MeterFollow {
    const float* gainDb;
    double mix;          // the blend the meter follows
    double coefficient;  // the one-pole's per-sample coefficient
    double state;
    void step(int32_t i) { state = state + coefficient * (-mix * gainDb[i] - state); }
};

struct CompressorStage {
    static constexpr double kMaxAutoGain = 15.848931924611133;  // +24 dB
    static constexpr int32_t kMaxFrames = 32;                   // most frames of one run

    float compMix = 1.0f;  // blend of the compressed signal: 1 = compressed, 0 = dry
    float makeupGain = 1.0f;
    float autoGain = 1.0f;
    bool makeupMoving = false;
    double grMeterState = 0.0;
    // Input and compressed signal go through the same filter: pre's coefficients serve
    // both (one set stays in registers for a run), postState is the compressed signal's.
    KWeightingFilter pre;
    KWeightingFilter::State postState;
    double powerPre = 0.0;
    double powerPost = 0.0;
    double cGR = 0.0;  // 65 ms one-pole per sample, set by setup
    double cAG = 0.0;  // 2 s one-pole per sample, set by setup

    void setup(double fs);
    // Loudness measurement and make-up start again from 0 dB.
    void restartMakeup();
    // The 2 s one-pole over one block's K-weighted energies; n >= 1.
    void updateAutoGain(int32_t n, double energyPre, double energyPost);
    // Adds the K-weighted energies of n frames of the stage's input and of the input
    // times gain to energyPre and energyPost, frame by frame. A meter given steps
    // through the n frames too.
    void measureLoudness(const float* left, const float* right, const float* gain, int32_t n, double& energyPre,
                         double& energyPost, MeterFollow* meter = nullptr);
    // Compresses n <= kMaxFrames frames in place through the model, blending toward
    // blendTarget and smoothing the make-up gain toward makeupTarget with the one-pole
    // coefficient coef; with measureLoudness adds the K-weighted energies of the stage's
    // input and compressed signal to energyPre and energyPost.
    void run(CompressorModel& model, float* left, float* right, int32_t n, float blendTarget, float makeupTarget,
             bool measureLoudness, float coef, double& energyPre, double& energyPost);
};
