// The plugin libraries and the tools load on old glibc: 2.17 on x86_64 and aarch64 (the
// first glibc of aarch64), 2.21 on armhf. The build machine's glibc is newer, and three
// kinds of reference would ask for its newer symbol versions; the link
// (cmake/kavrel.cmake) wraps each onto a definition here.
// - libm's exp, log and pow took new versions in 2.29, expf, logf and powf in 2.27, when
//   their old error handling was dropped. The old versions are the same computation
//   behind a wrapper that only acts on results that are infinite or zero; the wraps call
//   them, so the numbers stay those of this machine's libm.
// - The C++ runtime linked in comes from an archive built against the newer glibc; its
//   objects name symbols that glibc gained later (2.25, 2.32, 2.36).
// The unwinder is not linked in at all: the system's libgcc_s serves it.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "host/glibc_versions.h"

extern "C" {

double first_exp(double);
double first_log(double);
double first_pow(double, double);
float first_expf(float);
float first_logf(float);
float first_powf(float, float);
KAVREL_FIRST_GLIBC_VERSION(exp, first_exp);
KAVREL_FIRST_GLIBC_VERSION(log, first_log);
KAVREL_FIRST_GLIBC_VERSION(pow, first_pow);
KAVREL_FIRST_GLIBC_VERSION(expf, first_expf);
KAVREL_FIRST_GLIBC_VERSION(logf, first_logf);
KAVREL_FIRST_GLIBC_VERSION(powf, first_powf);

__attribute__((visibility("hidden"))) double __wrap_exp(double x) { return first_exp(x); }
__attribute__((visibility("hidden"))) double __wrap_log(double x) { return first_log(x); }
__attribute__((visibility("hidden"))) double __wrap_pow(double x, double y) { return first_pow(x, y); }
__attribute__((visibility("hidden"))) float __wrap_expf(float x) { return first_expf(x); }
__attribute__((visibility("hidden"))) float __wrap_logf(float x) { return first_logf(x); }
__attribute__((visibility("hidden"))) float __wrap_powf(float x, float y) { return first_powf(x, y); }

// libstdc++ skips atomic reference counts while this says the process has a single
// thread. A plugin runs on its host's threads, so it never says so.
__attribute__((visibility("hidden"))) char __wrap___libc_single_threaded = 0;

// The sources of std::random_device, which arrive with std::string's objects; nothing
// here draws from them. The kernel's random device is there on every system.
__attribute__((visibility("hidden"))) int __wrap_getentropy(void* buffer, size_t length) {
    const int device = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (device < 0) return -1;
    const ssize_t got = read(device, buffer, length);
    close(device);
    return got == static_cast<ssize_t>(length) ? 0 : -1;
}

__attribute__((visibility("hidden"))) uint32_t __wrap_arc4random() {
    uint32_t value = 0;
    if (__wrap_getentropy(&value, sizeof value) != 0) std::abort();
    return value;
}

}  // extern "C"
