#pragma once
// The plugin's frequency response, measured with an impulse, as a CSV table and a PNG
// plot drawn by gnuplot.

#include <cmath>
#include <string>
#include <vector>

#include "tools/render/session.h"

namespace render {

struct ResponseRequest {
    std::string plotPath;  // the PNG; the CSV goes beside it, with the extension .csv
    std::string title;     // shown above the plot
    std::vector<BandReading> bands;  // marked at their frequencies
    // The frequencies whose gains set the range of the gain axis: between a high-pass
    // and a low-pass, so that their skirts do not squeeze the detail between them.
    double fitLow = 0.0;
    double fitHigh = HUGE_VAL;
};

// The CSV's path for a plot path: ".png" (in any case) replaced by ".csv", else ".csv" appended.
std::string csvPathFor(const std::string& plotPath);

// Runs an impulse through the started session (configured at its measuring rate) and
// writes the CSV and the plot. Returns the measured gain (left, dB) at each band's
// frequency, in the order of request.bands. Throws a Failure when either file cannot be
// written; the CSV is kept when only the plot fails.
std::vector<double> measureResponse(Session& session, double sampleRate, const ResponseRequest& request);

}  // namespace render
