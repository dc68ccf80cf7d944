#pragma once
// The plugin's frequency response, measured with an impulse, as a CSV table and a PNG
// plot drawn by gnuplot.

#include <string>

#include "tools/render/session.h"

namespace render {

struct ResponseRequest {
    std::string plotPath;  // the PNG; the CSV goes beside it, with the extension .csv
    std::string title;     // shown above the plot
};

// The CSV's path for a plot path: ".png" (in any case) replaced by ".csv", else ".csv" appended.
std::string csvPathFor(const std::string& plotPath);

// Runs an impulse through the started session (configured at its measuring rate) and
// writes the CSV and the plot. Throws a Failure when either cannot be written; the CSV
// is kept when only the plot fails.
void measureResponse(Session& session, double sampleRate, const ResponseRequest& request);

}  // namespace render
