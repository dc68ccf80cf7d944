#pragma once
// The tool's two kinds of error: a Failure ends the run with status 1, a UsageError
// (a wrong command line) with status 2. Both carry the message shown to the user.
// Warnings and notes go to stderr with the tool's name in front, as the errors do, so
// that in a pipeline it is clear who spoke.

#include <cstdio>
#include <stdexcept>
#include <string>

namespace render {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct UsageError : Failure {
    using Failure::Failure;
};

inline void warn(const std::string& text) { std::fprintf(stderr, "kavrel-render: warning: %s\n", text.c_str()); }
inline void note(const std::string& text) { std::fprintf(stderr, "kavrel-render: note: %s\n", text.c_str()); }

}  // namespace render
