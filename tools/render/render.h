#pragma once
// Streaming a source through the plugin into an output file, block by block.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/render/audio_file.h"
#include "tools/render/session.h"

namespace render {

struct RenderSummary {
    int64_t frames = 0;
    std::vector<float> peaks;           // per output channel, linear
    double integratedLoudness = 0.0;    // LUFS; -inf when too short or silent
    int64_t clippedSamples = 0;
    std::string meters;                 // MeterWatch::report
};

// Runs the whole source through the started session into writer (not committed here).
// A progress bar goes to stderr when showProgress is set. Throws a Failure when
// interrupted by a signal.
RenderSummary renderThrough(Session& session, AudioSource& source, AudioWriter& writer, bool showProgress);

// The summary as printed at the end of a render.
std::string describeSummary(const RenderSummary& summary, double sampleRate);

}  // namespace render
