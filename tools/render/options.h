#pragma once
// The command line of kavrel-render.

#include <string>
#include <vector>

#include "tools/render/session.h"

namespace render {

enum class Mode { Render, Response, Demo, List, ListPresets, SaveStateOnly, Help, Version };

struct Options {
    Mode mode = Mode::Render;
    std::string pluginPath;  // empty: the default (see defaultPluginPath)
    int blockSize = 256;
    double sampleRate = 0.0;  // --rate; 0 when not given
    std::string statePath;
    std::string saveStatePath;
    std::string presetPath;
    std::string format;
    std::string subtype;
    std::string responsePath;
    std::string demoPath;
    std::vector<int> channels;  // --channels, from 1; empty: the file's own (at most two)
    bool allowShort = false;
    bool quiet = false;
    std::string inputPath;
    std::string outputPath;
    std::vector<Assignment> assignments;  // from the command line, in order
};

// Throws a UsageError for a command line that makes no sense.
Options parseOptions(int argc, char** argv);

// The Kavrel.so of the build this tool belongs to, else ~/.vst/Kavrel.so.
std::string defaultPluginPath();

extern const char* const usageText;

// "kavrel-render 1.0.2"
extern const char* const versionText;

}  // namespace render
