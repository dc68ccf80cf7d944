// kavrel-render: runs audio files through a VST 2.4 plugin (Kavrel by default) on the
// command line, measures its frequency response and renders a built-in demo.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "tools/render/audio_file.h"
#include "tools/render/demo.h"
#include "tools/render/factory_presets.h"
#include "tools/render/failure.h"
#include "tools/render/options.h"
#include "tools/render/render.h"
#include "tools/render/response.h"
#include "tools/render/safe_file.h"
#include "tools/render/session.h"

namespace render {
namespace {

// Everything that shapes the plugin's state, in the order it is applied.
void applySettings(Session& session, const Options& o, const std::vector<Assignment>& first = {}) {
    // Where two steps set the same parameter, the later one wins: ratio=2 in the preset and
    // ratio=4 on the command line end as 4. The settings in first come after the state but before
    // the preset, so a demo run still follows --preset and the command line. Saving stands last so
    // that the file holds the result of all the steps.
    if (!o.statePath.empty()) session.loadState(o.statePath);
    session.apply(first);
    if (!o.presetPath.empty()) session.applyPreset(o.presetPath);
    session.apply(o.assignments);
    if (!o.saveStatePath.empty()) session.saveState(o.saveStatePath);
}

// The command line's settings by the parameters' names and texts, each once, in order.
std::string settingsText(Session& session, const Options& o) {
    std::vector<int32_t> indices;
    for (const Assignment& a : o.assignments) {
        const std::optional<int32_t> index = session.parameters().find(a.key);
        // Duplicates are found by index, not by key, because one parameter can be given by id and
        // by name. It keeps the place of its first mention; a key that find does not know is left
        // out.
        if (index && std::find(indices.begin(), indices.end(), *index) == indices.end()) indices.push_back(*index);
    }
    std::string text;
    for (const int32_t index : indices) text += (text.empty() ? "" : ", ") + session.parameters().describe(index);
    return text;
}

std::string rateText(double rate) {
    char text[32];
    // %g drops trailing zeros: 44100 gives "44.1 kHz" and 48000 gives "48 kHz".
    std::snprintf(text, sizeof text, "%g kHz", rate / 1000.0);
    return text;
}

// A source that ends before its header says is a damaged file: the render fails unless
// the user asked for what there is.
void checkComplete(const RenderSummary& summary, const AudioSource& source, const Options& o) {
    // Only a shortfall counts: 900 frames read of 1000 announced goes on to the error or warning,
    // while reading as many as announced, or more, passes.
    if (summary.frames >= source.announcedFrames()) return;
    const std::string what = o.inputPath + " holds " + std::to_string(summary.frames) + " frames; its header announces " +
                             std::to_string(source.announcedFrames());
    if (!o.allowShort) throw Failure(what + " (a truncated file?); nothing written, --allow-short renders what is there");
    std::fprintf(stderr, "warning: %s; rendered what is there\n", what.c_str());
}

void renderToFile(Session& session, AudioSource& source, const Options& o, const std::string& outputPath) {
    std::string note;
    // Rate and format come from the source, but the channel count is the plugin's number of
    // outputs, which is why a mono input gives a stereo file.
    const AudioFormat outputFormat = chooseOutputFormat(
        {source.format().sampleRate, session.outputs(), source.format().format}, outputPath, o.format, o.subtype, &note);
    if (!note.empty()) std::fprintf(stderr, "note: %s\n", note.c_str());
    AudioWriter writer(outputPath, outputFormat);
    session.start();
    const RenderSummary summary = renderThrough(session, source, writer, !o.quiet);
    // Has to stand between the render and commit(): the frame count is known only after the
    // render, and a throw here skips the step that puts a regular output file under its name.
    checkComplete(summary, source, o);
    writer.commit();
    if (o.quiet) return;
    // With the audio on standard output, the summary goes beside the warnings.
    FILE* report = outputPath == "-" ? stderr : stdout;
    std::fprintf(report, "Wrote %s (%s, %d Hz, %d channels)\n", outputPath == "-" ? "standard output" : outputPath.c_str(),
                 describeFormat(outputFormat.format).c_str(), outputFormat.sampleRate, outputFormat.channels);
    std::fputs(describeSummary(summary, outputFormat.sampleRate).c_str(), report);
}

// No file the tool reads may be replaced by one it writes; only a state may be loaded
// and saved back to the same file.
void refuseOverwritingInputs(const Options& o) {
    // The CSV path is derived from the plot's, so the user never typed it; it is listed here
    // because it is written all the same.
    const std::string outputs[] = {o.outputPath, o.saveStatePath, o.demoPath, o.responsePath,
                                   o.responsePath.empty() ? std::string() : csvPathFor(o.responsePath)};
    for (const std::string& input : {o.inputPath, o.statePath, o.presetPath})
        for (const std::string& output : outputs) {
            if (input.empty() || output.empty() || input == "-" || output == "-" || !sameFile(input, output)) continue;
            // Works because applySettings loads the state before it saves one. The exception
            // applies when both paths are spelled alike.
            if (input == o.statePath && output == o.saveStatePath) continue;
            throw Failure("refusing to overwrite the input " + input + " with the output");
        }
}

void renderFile(const Options& o) {
    AudioReader reader(o.inputPath);
    Session session(o.pluginPath);
    const int channels = reader.format().channels;
    // Without --channels the whole file goes to the plugin, so a 6-channel file fails against 2
    // inputs while a mono file passes. With --channels the file may have more channels than the
    // plugin takes, since parseChannels lets through two at most.
    if (o.channels.empty() && channels > session.inputs())
        throw Failure(o.inputPath + " has " + std::to_string(channels) + " channels and the plugin takes " +
                      std::to_string(session.inputs()) + ": pick them with --channels, e.g. --channels 1,2");
    std::unique_ptr<ChannelPick> picked;
    if (!o.channels.empty()) picked = std::make_unique<ChannelPick>(reader, o.channels);
    // The pick holds a reference to reader, so reader must be declared before it and outlive it.
    // The cast gives both branches of the conditional the same type.
    AudioSource& source = picked ? static_cast<AudioSource&>(*picked) : reader;
    // The session runs at the file's own rate; parseOptions refuses --rate for a render.
    session.configure(reader.format().sampleRate, o.blockSize);
    applySettings(session, o);
    renderToFile(session, source, o, o.outputPath);
}

void renderDemo(const Options& o) {
    // A fractional --rate is cut to whole Hz once, here, so that the signal, its format and the
    // session share one rate: 44100.5 becomes 44100 for all three.
    const int rate = static_cast<int>(o.sampleRate);
    MemorySource source(demoSignal(rate), {rate, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24});
    Session session(o.pluginPath);
    session.configure(rate, o.blockSize);
    applySettings(session, o, demoSetting());
    renderToFile(session, source, o, o.demoPath);
}

void measure(const Options& o) {
    Session session(o.pluginPath);
    session.configure(o.sampleRate, o.blockSize);
    applySettings(session, o);
    session.start();
    std::string title = "Frequency response at " + rateText(o.sampleRate);
    const std::string settings = settingsText(session, o);
    title += settings.empty() ? ", default settings" : ": " + settings;
    measureResponse(session, o.sampleRate, {o.responsePath, title});
    if (!o.quiet)
        std::printf("Wrote %s and %s\n", o.responsePath.c_str(), csvPathFor(o.responsePath).c_str());
}

void list(const Options& o) {
    Session session(o.pluginPath);
    // Settings are applied before printing, so the list reflects --state, --preset and the command
    // line. No start() is needed, as no audio is processed.
    session.configure(o.sampleRate, o.blockSize);
    applySettings(session, o);
    std::fputs(session.parameters().listing().c_str(), stdout);
}

void saveStateOnly(const Options& o) {
    Session session(o.pluginPath);
    session.configure(o.sampleRate, o.blockSize);
    // The file is written inside applySettings, as its last step; this mode is chosen only when a
    // --save-state path was given.
    applySettings(session, o);
    if (!o.quiet) std::printf("Wrote %s\n", o.saveStatePath.c_str());
}

int run(int argc, char** argv) {
    Options o = parseOptions(argc, argv);
    if (o.pluginPath.empty()) o.pluginPath = defaultPluginPath();
    // Runs before any mode opens a file, so a refused command line leaves the files as they were.
    // The interrupt handlers likewise go in before a writer can create its temporary file.
    refuseOverwritingInputs(o);
    installInterruptHandlers();
    switch (o.mode) {
    case Mode::Help: std::fputs(usageText, stdout); return 0;
    case Mode::Version: std::fputs(versionText, stdout); return 0;
    case Mode::Render: renderFile(o); return 0;
    case Mode::Response: measure(o); return 0;
    case Mode::Demo: renderDemo(o); return 0;
    case Mode::List: list(o); return 0;
    case Mode::ListPresets: std::fputs(factoryPresetListing().c_str(), stdout); return 0;
    case Mode::SaveStateOnly: saveStateOnly(o); return 0;
    }
    return 0;
}

}  // namespace
}  // namespace render

int main(int argc, char** argv) {
    try {
        return render::run(argc, argv);
    } catch (const render::UsageError& e) {
        std::fprintf(stderr, "kavrel-render: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavrel-render: %s\n", e.what());
        return 1;
    }
}
