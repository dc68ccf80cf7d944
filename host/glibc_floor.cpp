// The plugin libraries load on glibc 2.31 and later. The C++ runtime linked into them
// comes from an archive built against the build machine's newer glibc, and two of its
// objects name symbols that glibc gained later; the link (cmake/kavrel.cmake) wraps
// those references onto the definitions here. The unwinder is not linked in at all:
// the system's libgcc_s serves it.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

extern "C" {

// libstdc++ skips atomic reference counts while this says the process has a single
// thread. A plugin runs on its host's threads, so it never says so.
__attribute__((visibility("hidden"))) char __wrap___libc_single_threaded = 0;

// The default source of std::random_device, which arrives with std::string's objects;
// the plugin never draws from it. getentropy is in glibc from 2.25.
__attribute__((visibility("hidden"))) uint32_t __wrap_arc4random() {
    uint32_t value = 0;
    if (getentropy(&value, sizeof value) != 0) std::abort();
    return value;
}

}  // extern "C"
