/*
 * Moves audio through the plugin one block at a time and sums up the result as text. renderThrough
 * spreads interleaved source samples over the plugin's separate channel buffers, interleaves the
 * output again and hands the same block to the loudness measurement and the writer. Peaks, frame
 * count and meters build up inside the loop; loudness and clipped samples are fetched after the
 * last block. The session must already be configured and started, since its block size sets every
 * buffer. Committing the output is left to the caller. describeSummary then formats the figures
 * without touching the session.
 */
#include "tools/render/render.h"

#include <ebur128.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "tools/render/channel_buffers.h"
#include "tools/render/failure.h"
#include "tools/render/safe_file.h"

namespace render {

namespace {

// A one-line bar on stderr, redrawn when the shown percentage changes.
class ProgressBar {
public:
    // A total of zero or less switches the bar off, which also keeps update from dividing by zero.
    ProgressBar(int64_t total, double rate, bool enabled) : total_(total), rate_(rate), enabled_(enabled && total > 0) {}
    ~ProgressBar() {
        // Returns to the first column and erases the line, so the summary or an error message
        // starts on a clean one. Nothing is sent if no bar was drawn.
        if (drawn_) std::fputs("\r\033[K", stderr);
    }
    void update(int64_t done) {
        if (!enabled_) return;
        // Multiplies before dividing to keep the integer precision: 44100 of 176400 frames gives
        // 25, which fills 10 of the 40 cells. The cap holds the bar at 100 if more frames arrive
        // than announced.
        const int percent = static_cast<int>(std::min<int64_t>(100, done * 100 / total_));
        if (percent == shown_) return;
        shown_ = percent;
        drawn_ = true;
        constexpr int width = 40;
        char bar[width + 1];
        const int filled = percent * width / 100;
        for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
        bar[width] = '\0';
        std::fprintf(stderr, "\r[%s] %3d%%  %.1f / %.1f s", bar, percent, double(done) / rate_,
                     double(total_) / rate_);
        std::fflush(stderr);
    }

private:
    int64_t total_;
    double rate_;
    bool enabled_;
    // Starts outside 0 to 100 so that the first update draws even at 0%.
    int shown_ = -1;
    bool drawn_ = false;
};

struct LoudnessMeter {
    explicit LoudnessMeter(int channels, int rate)
        : state(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate), EBUR128_MODE_I)) {
        // A throwing constructor skips the destructor, so ebur128_destroy is not reached with a
        // null state.
        if (!state) throw Failure("cannot set up the loudness measurement");
    }
    ~LoudnessMeter() { ebur128_destroy(&state); }
    void add(const float* interleaved, int64_t frames) {
        ebur128_add_frames_float(state, interleaved, static_cast<size_t>(frames));
    }
    double integrated() {
        double value = -HUGE_VAL;
        // A failed query reads as minus infinity, which describeSummary prints as "-inf".
        if (ebur128_loudness_global(state, &value) != EBUR128_SUCCESS) return -HUGE_VAL;
        return value;
    }
    ebur128_state* state;
};

std::string decibels(double linear) {
    // Written as a negation so that NaN takes this branch too, along with zero and negative
    // values. For comparison, 0.5 gives "-6.0".
    if (!(linear > 0.0)) return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f", 20.0 * std::log10(linear));
    return text;
}

}  // namespace

RenderSummary renderThrough(Session& session, AudioSource& source, AudioWriter& writer, bool showProgress) {
    const int32_t inputs = session.inputs();
    const int32_t outputs = session.outputs();
    const int32_t block = session.blockSize();
    const int channels = source.format().channels;
    // Extra channels would have no input to go to, so they are refused before any audio is
    // processed.
    if (channels > inputs)
        throw Failure("the audio has " + std::to_string(channels) + " channels; the plugin takes " +
                      std::to_string(inputs));

    // A source with fewer channels than the plugin's inputs feeds them in turn, so a
    // mono file reaches both inputs of a stereo plugin.
    std::vector<float> interleavedIn(size_t(block) * size_t(channels));
    std::vector<float> interleavedOut(size_t(block) * size_t(outputs));
    ChannelBuffers in(inputs, block);
    ChannelBuffers out(outputs, block);

    MeterWatch meters(session);
    LoudnessMeter loudness(outputs, source.format().sampleRate);
    // The bar needs a terminal on stderr and more than three seconds of audio: above 132300 frames
    // at 44.1 kHz.
    ProgressBar progress(source.frames(), source.format().sampleRate,
                         showProgress && isatty(STDERR_FILENO) &&
                             source.frames() > 3 * int64_t(source.format().sampleRate));
    RenderSummary summary;
    summary.peaks.assign(size_t(outputs), 0.0f);

    for (;;) {
        // Polled once per block, so a signal takes effect after the current block at the latest.
        if (interruptRequested()) throw Failure("interrupted; no output written");
        const int64_t frames = source.read(interleavedIn.data(), block);
        if (frames <= 0) break;
        for (int32_t k = 0; k < inputs; ++k) {
            // Two inputs fed by mono both take channel 0; four inputs fed by stereo take 0, 1, 0,
            // 1. In a stereo block, frame 3 of channel 1 is read from index 3 * 2 + 1 = 7.
            const int c = k % channels;
            for (int64_t i = 0; i < frames; ++i) in[k][size_t(i)] = interleavedIn[size_t(i * channels + c)];
        }
        session.plugin().processReplacing(in.data(), out.data(), static_cast<int32_t>(frames));
        // Polled after every block, because a peak shown for one block may be gone by the next.
        meters.update();
        session.plugin().clearCalls();  // the host's record of callbacks would grow all render long
        for (int32_t k = 0; k < outputs; ++k) {
            float& peak = summary.peaks[size_t(k)];
            for (int64_t i = 0; i < frames; ++i) {
                const float sample = out[k][size_t(i)];
                interleavedOut[size_t(i * outputs + k)] = sample;
                // Measured on the plugin's own output, before the writer limits anything, so a
                // sample of 1.2 is reported as +1.6 dBFS.
                peak = std::max(peak, std::fabs(sample));
            }
        }
        loudness.add(interleavedOut.data(), frames);
        writer.write(interleavedOut.data(), frames);
        summary.frames += frames;
        progress.update(summary.frames);
    }
    summary.integratedLoudness = loudness.integrated();
    summary.clippedSamples = writer.clippedSamples();
    summary.meters = meters.report();
    return summary;
}

std::string describeSummary(const RenderSummary& summary, double sampleRate) {
    std::string out = summary.meters;
    float overall = 0.0f;
    std::string perChannel;
    static const char* const stereoNames[] = {"L", "R"};
    for (size_t k = 0; k < summary.peaks.size(); ++k) {
        overall = std::max(overall, summary.peaks[k]);
        if (!perChannel.empty()) perChannel += ", ";
        // Two channels are called L and R; any other number of channels is counted from 1.
        perChannel += (summary.peaks.size() == 2 ? std::string(stereoNames[k]) : std::to_string(k + 1)) + " " +
                      decibels(summary.peaks[k]);
    }
    out += "Output peak: " + decibels(overall) + " dBFS (" + perChannel + ")\n";
    char line[128];
    if (std::isfinite(summary.integratedLoudness))
        std::snprintf(line, sizeof line, "Loudness:    %.1f LUFS integrated\n", summary.integratedLoudness);
    else
        std::snprintf(line, sizeof line, "Loudness:    -inf LUFS integrated (silent or shorter than 0.4 s)\n");
    out += line;
    std::snprintf(line, sizeof line, "Length:      %lld frames, %.2f s\n", static_cast<long long>(summary.frames),
                  double(summary.frames) / sampleRate);
    out += line;
    if (summary.clippedSamples > 0) {
        std::snprintf(line, sizeof line, "Clipped:     %lld samples were limited to full scale in the file\n",
                      static_cast<long long>(summary.clippedSamples));
        out += line;
    }
    return out;
}

}  // namespace render
