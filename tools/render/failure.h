#pragma once
// The tool's two kinds of error: a Failure ends the run with status 1, a UsageError
// (a wrong command line) with status 2. Both carry the message shown to the user.

#include <stdexcept>
#include <string>

namespace render {

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct UsageError : Failure {
    using Failure::Failure;
};

}  // namespace render
