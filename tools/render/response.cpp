#include "tools/render/response.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/render/channel_buffers.h"
#include "tools/render/failure.h"
#include "tools/render/safe_file.h"

namespace render {

namespace {

// Long enough for the lowest filter settings to ring out: 1.49 s at 44.1 kHz.
constexpr int32_t impulseFrames = 65536;
// -60 dBFS: far below any compressor threshold, so only the linear part of the plugin
// (filters, gain, pan) shapes the response.
constexpr float impulseLevel = 0.001f;
constexpr double lowestFrequency = 20.0;
constexpr double highestFrequency = 20000.0;
constexpr int pointsPerOctave = 48;

struct Point {
    double frequency;
    std::vector<std::complex<double>> gains;  // per measured channel
};

std::vector<std::vector<float>> recordImpulse(Session& session, int channelsToKeep) {
    const int32_t block = session.blockSize();
    ChannelBuffers in(session.inputs(), block);
    ChannelBuffers out(session.outputs(), block);
    std::vector<std::vector<float>> recorded(static_cast<size_t>(channelsToKeep));

    for (int32_t done = 0; done < impulseFrames; done += block) {
        const int32_t frames = std::min(block, impulseFrames - done);
        for (std::vector<float>& channel : in.samples) {
            std::fill(channel.begin(), channel.end(), 0.0f);
            if (done == 0) channel[0] = impulseLevel;
        }
        session.plugin().processReplacing(in.data(), out.data(), frames);
        for (int k = 0; k < channelsToKeep; ++k)
            recorded[size_t(k)].insert(recorded[size_t(k)].end(), out[k].begin(), out[k].begin() + frames);
    }
    return recorded;
}

// The response at one frequency: the impulse response's Fourier sum, evaluated directly
// so that the frequencies need not fall on a transform's bins.
std::complex<double> gainAt(const std::vector<float>& response, size_t length, double frequency, double rate) {
    const double w = 2.0 * M_PI * frequency / rate;
    const std::complex<double> step(std::cos(w), -std::sin(w));
    std::complex<double> rotor(1.0, 0.0), sum(0.0, 0.0);
    for (size_t n = 0; n < length; ++n) {
        sum += double(response[n]) * rotor;
        rotor *= step;
        if ((n & 1023) == 1023) rotor /= std::abs(rotor);  // keep the rotor on the unit circle
    }
    return sum / double(impulseLevel);
}

std::vector<Point> analyse(const std::vector<std::vector<float>>& responses, double rate) {
    const double top = std::min(highestFrequency, 0.49 * rate);
    std::vector<double> frequencies;
    for (int k = 0;; ++k) {
        const double f = lowestFrequency * std::pow(2.0, double(k) / pointsPerOctave);
        if (f >= top * (1.0 - 1e-9)) break;
        frequencies.push_back(f);
    }
    frequencies.push_back(top);  // the plot ends at the top, not a fraction of an octave short
    std::vector<Point> points;
    for (const double f : frequencies) {
        Point p {f, {}};
        for (const std::vector<float>& response : responses) {
            // Trailing zeros (a plugin asleep after the tail) add nothing to the sum.
            size_t length = response.size();
            while (length > 0 && response[length - 1] == 0.0f) --length;
            p.gains.push_back(gainAt(response, length, f, rate));
        }
        points.push_back(std::move(p));
    }
    return points;
}

double magnitudeDb(std::complex<double> g) {
    const double m = std::abs(g);
    return m > 1e-10 ? 20.0 * std::log10(m) : -200.0;
}

double phaseDegrees(std::complex<double> g) { return std::arg(g) * 180.0 / M_PI; }

std::string csvText(const std::vector<Point>& points) {
    std::string text = "frequency_hz,magnitude_db,phase_deg";
    const size_t channels = points.empty() ? 0 : points.front().gains.size();
    if (channels > 1) text += ",magnitude_db_right,phase_deg_right";
    text += "\n";
    char line[160];
    for (const Point& p : points) {
        std::snprintf(line, sizeof line, "%.3f,%.4f,%.3f", p.frequency, magnitudeDb(p.gains[0]), phaseDegrees(p.gains[0]));
        text += line;
        if (channels > 1) {
            std::snprintf(line, sizeof line, ",%.4f,%.3f", magnitudeDb(p.gains[1]), phaseDegrees(p.gains[1]));
            text += line;
        }
        text += "\n";
    }
    return text;
}

// The left phase for the plot, with a blank line (a break in the drawn line) wherever
// it wraps around, so that no vertical stroke crosses the plot.
std::string phasePlotData(const std::vector<Point>& points) {
    std::string text;
    char line[64];
    double previous = 0.0;
    for (size_t i = 0; i < points.size(); ++i) {
        const double phase = phaseDegrees(points[i].gains[0]);
        if (i > 0 && std::fabs(phase - previous) > 180.0) text += "\n";
        previous = phase;
        std::snprintf(line, sizeof line, "%.3f,%.3f\n", points[i].frequency, phase);
        text += line;
    }
    return text;
}

// A text as a gnuplot single-quoted string: only the quote itself needs doubling.
std::string gnuplotQuoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') out += "''";
        else if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
    return out + "'";
}

struct Marker {
    const BandReading* band;
    double curve;  // dB, left
};

// The range of the gain axis: the curves with a margin, at least 2 dB, in half decibels,
// so that the detail shows and nothing of it is cut. Only the frequencies from
// fitLow to fitHigh count: below a high-pass and above a low-pass the curve may run
// off the bottom of the plot (the CSV holds every value).
std::pair<double, double> gainRange(const std::vector<Point>& points, double fitLow, double fitHigh) {
    double lowest = HUGE_VAL, highest = -HUGE_VAL;
    for (const Point& p : points) {
        if (p.frequency < fitLow * (1.0 - 1e-9) || p.frequency > fitHigh * (1.0 + 1e-9)) continue;
        for (const auto& g : p.gains) {
            lowest = std::min(lowest, std::max(-96.0, magnitudeDb(g)));
            highest = std::max(highest, magnitudeDb(g));
        }
    }
    if (!std::isfinite(lowest)) return gainRange(points, 0.0, HUGE_VAL);
    const double margin = std::max(0.5, 0.08 * (highest - lowest));
    lowest -= margin;
    highest += margin;
    if (highest - lowest < 2.0) {
        const double middle = 0.5 * (highest + lowest);
        lowest = middle - 1.0;
        highest = middle + 1.0;
    }
    return {std::floor(lowest * 2.0) / 2.0, std::ceil(highest * 2.0) / 2.0};
}

double lowestGain(const std::vector<Point>& points) {
    double lowest = HUGE_VAL;
    for (const Point& p : points)
        for (const auto& g : p.gains) lowest = std::min(lowest, magnitudeDb(g));
    return lowest;
}

bool channelsEqual(const std::vector<Point>& points) {
    for (const Point& p : points)
        if (p.gains.size() > 1 && std::fabs(magnitudeDb(p.gains[0]) - magnitudeDb(p.gains[1])) > 1e-4) return false;
    return true;
}

std::string plotScript(const std::vector<Point>& points, const std::string& dataName, const std::string& phaseName,
                       const std::string& imageName, const ResponseRequest& request,
                       const std::vector<Marker>& markers) {
    const auto [lowest, highest] = gainRange(points, request.fitLow, request.fitHigh);
    const bool stereo = !points.empty() && points.front().gains.size() > 1;
    const bool equal = channelsEqual(points);
    char line[400];
    std::string s;
    s += "set terminal pngcairo size 1000,640 noenhanced font 'sans,10'\n";
    s += "set output " + gnuplotQuoted(imageName) + "\n";
    s += "set datafile separator ','\n";
    s += "set title " + gnuplotQuoted(request.title) + "\n";
    s += "set logscale x\nset grid xtics mxtics ytics\n";
    std::snprintf(line, sizeof line, "set xrange [%g:%g]\nset yrange [%g:%g]\n", points.front().frequency,
                  points.back().frequency, lowest, highest);
    s += line;
    s += "set xtics ('20' 20, '50' 50, '100' 100, '200' 200, '500' 500, '1k' 1000, '2k' 2000, '5k' 5000, "
         "'10k' 10000, '20k' 20000)\n";
    // A margin above and below +-180 degrees keeps the wrapping phase inside the frame.
    s += "set y2range [-210:210]\nset y2tics -180,90,180\nset ytics nomirror\n";
    s += "set xlabel 'Frequency (Hz)'\nset ylabel 'Gain (dB)'\nset y2label 'Phase (degrees)'\n";
    s += "set key outside top center horizontal\n";
    s += "set bmargin 6\n";
    for (size_t k = 0; k < markers.size(); ++k) {
        const BandReading& band = *markers[k].band;
        std::snprintf(line, sizeof line, "set arrow %zu from %g, graph 0 to %g, graph 1 nohead dt 3 lc rgb '#707070'\n",
                      k + 1, band.frequency, band.frequency);
        s += line;
        std::snprintf(line, sizeof line, "%s %s, knob %+.1f: alone %+.1f dB, curve %+.1f dB", band.band.c_str(),
                      band.frequencyText.c_str(), band.knob, band.readout, markers[k].curve);
        const std::string label = line;
        // Labels right of the middle end at their line, so that none runs out of the frame.
        const bool right = band.frequency > std::sqrt(points.front().frequency * points.back().frequency);
        std::snprintf(line, sizeof line, " at %g, graph %.3f offset %s, 0 %s front\n", band.frequency,
                      0.96 - 0.05 * double(k), right ? "-0.5" : "0.5", right ? "right" : "left");
        s += "set label " + std::to_string(k + 1) + " " + gnuplotQuoted(label) + line;
    }
    std::vector<std::string> notes;
    if (!markers.empty())
        notes.push_back("Each band's readout (alone) is that band by itself; the bands overlap and add, so the curve "
                        "at a band's frequency differs from its readout.");
    if (lowestGain(points) < lowest) {
        std::snprintf(line, sizeof line, "The filters' skirts run below the plot (to %.1f dB); the CSV holds every value.",
                      lowestGain(points));
        notes.push_back(line);
    }
    for (size_t k = 0; k < notes.size(); ++k) {
        std::snprintf(line, sizeof line, " at screen 0.5, %.3f center\n", 0.045 - 0.025 * double(k));
        s += "set label " + std::to_string(1000 + k) + " " + gnuplotQuoted(notes[k]) + line;
    }
    s += "plot " + gnuplotQuoted(dataName) + " using 1:2 skip 1 with lines lw 2 lc rgb '#1f5fbf' title " +
         gnuplotQuoted(!stereo ? "Gain" : equal ? "Gain, left and right (equal)" : "Gain, left");
    if (stereo && !equal)
        s += ", '' using 1:4 skip 1 with lines lw 2 dt 2 lc rgb '#d0501f' title 'Gain, right (dashed)'";
    s += ", " + gnuplotQuoted(phaseName) + " using 1:2 axes x1y2 with lines lw 1 lc rgb '#909090' title 'Phase, left'";
    for (const Marker& m : markers) {
        std::snprintf(line, sizeof line, ", '+' using (%g):(%g) every ::0::0 with points pt 7 ps 1.2 lc rgb '#1f5fbf' notitle",
                      m.band->frequency, m.curve);
        s += line;
    }
    return s + "\n";
}

// Runs gnuplot on the script, in folder, as a child process with an argument vector: no
// shell sees any name. Returns an explanation on failure, empty on success.
std::string runGnuplot(const std::string& folder, const std::string& scriptName) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return "cannot start gnuplot";
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        const char* argv[] = {"gnuplot", scriptName.c_str(), nullptr};
        execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return "lost track of gnuplot";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return "gnuplot is not installed (apt-get install gnuplot-nox)";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "gnuplot failed";
    return {};
}

// A private folder in the temporary folder, removed with its files at the end.
struct WorkFolder {
    WorkFolder() {
        std::string pattern = temporaryFolder() + "/.kavrel-render-XXXXXX";
        if (!mkdtemp(pattern.data())) throw Failure("cannot create a folder in " + temporaryFolder());
        path = pattern;
    }
    ~WorkFolder() {
        for (const char* name : {"data.csv", "phase.csv", "plot.gp", "plot.png"}) unlink((path + "/" + name).c_str());
        rmdir(path.c_str());
    }
    std::string path;
};

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush()) throw Failure("cannot write " + path);
}

}  // namespace

std::string csvPathFor(const std::string& plotPath) {
    const std::string name = nameOf(plotPath);
    std::string ending = name.size() > 4 ? name.substr(name.size() - 4) : std::string();
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool png = ending == ".png";
    return png ? plotPath.substr(0, plotPath.size() - 4) + ".csv" : plotPath + ".csv";
}

std::vector<double> measureResponse(Session& session, double sampleRate, const ResponseRequest& request) {
    const int channels = std::min<int32_t>(2, session.outputs());
    if (channels < 1 || session.inputs() < 1) throw Failure("the plugin has no audio inputs or outputs to measure");
    const std::string csvPath = csvPathFor(request.plotPath);
    TempFile table(csvPath);
    TempFile plot(request.plotPath);
    const std::vector<std::vector<float>> responses = recordImpulse(session, channels);
    const std::vector<Point> points = analyse(responses, sampleRate);
    std::vector<Marker> markers;
    std::vector<double> curveAtBands;
    for (const BandReading& band : request.bands) {
        size_t length = responses[0].size();
        while (length > 0 && responses[0][length - 1] == 0.0f) --length;
        curveAtBands.push_back(magnitudeDb(gainAt(responses[0], length, band.frequency, sampleRate)));
        markers.push_back({&band, curveAtBands.back()});
    }

    const std::string csv = csvText(points);
    table.write(csv.data(), csv.size());
    // gnuplot works in a folder of its own and sees only the names the tool made there.
    const WorkFolder work;
    writeText(work.path + "/data.csv", csv);
    writeText(work.path + "/phase.csv", phasePlotData(points));
    writeText(work.path + "/plot.gp", plotScript(points, "data.csv", "phase.csv", "plot.png", request, markers));
    const std::string problem = runGnuplot(work.path, "plot.gp");
    table.commit();
    if (!problem.empty()) throw Failure(problem + "; wrote " + csvPath + " but no plot");
    const std::vector<uint8_t> image = readFileWhole(work.path + "/plot.png");
    plot.write(image.data(), image.size());
    plot.commit();
    return curveAtBands;
}

}  // namespace render
