// Runs a fuzz target without libFuzzer: on the files named on the command line (a crash
// or corpus input to reproduce), or else on inputs from a fixed-seed generator, so the
// normal builds of both CPUs replay a few hundred random sessions on every test run.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
int replayFiles(int count, char** paths) {
    for (int i = 0; i < count; ++i) {
        std::ifstream file(paths[i], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "cannot read %s\n", paths[i]);
            return 1;
        }
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("replayed %d files\n", count);
    return 0;
}
}  // namespace

// Usage: replay [files...] | replay --random count maxLength
int main(int argc, char** argv) {
    if (argc != 4 || std::string(argv[1]) != "--random") return replayFiles(argc - 1, argv + 1);
    const long count = std::stol(argv[2]);
    const long maxLength = std::stol(argv[3]);
    std::mt19937 generator(20240611u);
    std::vector<uint8_t> bytes;
    for (long i = 0; i < count; ++i) {
        bytes.resize(static_cast<size_t>(generator() % static_cast<uint32_t>(maxLength + 1)));
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(generator());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("replayed %ld random inputs\n", count);
    return 0;
}
