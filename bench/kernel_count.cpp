// The kernel bank alone for counting executed instructions under qemu (bench/kernel_count.sh):
// `calls` processFrames calls of 32 stereo frames at 48 kHz on the named section loops, as
// kavrel_kernel_bench drives the bank. Built for every target; prints nothing on success.
//   kavrel_kernel_count SCENARIO LOOPS CALLS    (SCENARIO: settled, gliding or switching)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/kernel_rig.h"

namespace {

const SectionLoops* loopsNamed(const char* name) {
    for (const SectionLoops* loops : compiledSectionLoops()) {
        if (std::strcmp(loops->name, name) == 0) return loops;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s settled|gliding|switching LOOPS CALLS\n", argv[0]);
        return 2;
    }
    const char* scenario = argv[1];
    const SectionLoops* loops = loopsNamed(argv[2]);
    const long calls = std::strtol(argv[3], nullptr, 10);
    const bool gliding = std::strcmp(scenario, "gliding") == 0;
    const bool switching = std::strcmp(scenario, "switching") == 0;
    if (loops == nullptr || calls < 0 || !(gliding || switching || std::strcmp(scenario, "settled") == 0)) {
        std::fprintf(stderr, "%s: no scenario %s or no section loops %s here\n", argv[0], scenario, argv[2]);
        return 2;
    }
    kernel_rig::Rig rig(*loops);
    for (long call = 0; call < calls; ++call) {
        if (gliding && call % kernel_rig::kChunksPerGlide == 0) {
            kernel_rig::glide(rig.settings);
            rig.apply();
        }
        if (switching) {
            kernel_rig::switchHm(rig.settings);
            rig.apply();
        }
        rig.chunk();
    }
    return std::isfinite(rig.left[0]) ? 0 : 1;
}
