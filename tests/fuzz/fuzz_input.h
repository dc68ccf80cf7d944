#pragma once
// What the random-host fuzz targets share: the broken-invariant report, a float of any
// bits or one of a target's special values, and the entry that plays one input as one
// host session.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzzhost {

// Prints what broke and aborts, which libFuzzer records as a crash with its input.
inline void require(bool condition, const char* what, long detail = 0) {
    if (condition) return;
    std::fprintf(stderr, "invariant broken: %s (%ld)\n", what, detail);
    std::abort();
}

// Half the time one of the special values, else any 32 bits read as a float.
template <size_t N>
float anyFloat(FuzzedDataProvider& in, const float (&specials)[N]) {
    if (in.ConsumeBool()) return in.PickValueInArray(specials);
    const uint32_t bits = in.ConsumeIntegral<uint32_t>();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// One fuzz input as one session of a Host built on it: the body of LLVMFuzzerTestOneInput.
template <typename Host>
int playSession(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Host host(in);
    host.run();
    return 0;
}

}  // namespace fuzzhost
