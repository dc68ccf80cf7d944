// The tools start and run on the same old glibc as the plugin libraries (see
// host/glibc_floor.cpp, which they link too). Beyond what the libraries need, an
// executable linked here asks for glibc 2.34 (its start, and dlopen and pthread_once,
// which moved from libdl and libpthread into libc) and 2.33 (stat, lstat, fstat, fstat64); the link
// (cmake/kavrel.cmake) wraps those references onto the first versions below and keeps
// libdl.so.2 and libpthread.so.0 among the needed libraries, where older glibc has them.

#include <pthread.h>
#include <sys/stat.h>

#include "host/glibc_versions.h"

extern "C" {

using MainFunction = int (*)(int, char**, char**);
using InitFunction = void (*)(int, char**, char**);
using ExitFunction = void (*)();

int first_libc_start_main(MainFunction main, int argc, char** argv, InitFunction init, ExitFunction fini,
                          ExitFunction rtldFini, void* stackEnd);
KAVREL_FIRST_GLIBC_VERSION(__libc_start_main, first_libc_start_main);

// Run by the executable's start before main: _init and the constructors. From glibc 2.34
// the C library finds them itself and the start passes no such function; the first
// version of __libc_start_main calls the one it is given, on old and new glibc alike.
void _init();
extern __attribute__((visibility("hidden"))) const InitFunction __init_array_start[];
extern __attribute__((visibility("hidden"))) const InitFunction __init_array_end[];
static void runConstructors(int argc, char** argv, char** environment) {
    _init();
    for (const InitFunction* constructor = __init_array_start; constructor != __init_array_end; ++constructor)
        (*constructor)(argc, argv, environment);
}

__attribute__((visibility("hidden"))) int __wrap___libc_start_main(MainFunction main, int argc, char** argv,
                                                                   InitFunction, ExitFunction fini,
                                                                   ExitFunction rtldFini, void* stackEnd) {
    return first_libc_start_main(main, argc, argv, runConstructors, fini, rtldFini, stackEnd);
}

void* first_dlopen(const char*, int);
void* first_dlsym(void*, const char*);
char* first_dlerror();
int first_dlclose(void*);
KAVREL_FIRST_GLIBC_VERSION(dlopen, first_dlopen);
KAVREL_FIRST_GLIBC_VERSION(dlsym, first_dlsym);
KAVREL_FIRST_GLIBC_VERSION(dlerror, first_dlerror);
KAVREL_FIRST_GLIBC_VERSION(dlclose, first_dlclose);
__attribute__((visibility("hidden"))) void* __wrap_dlopen(const char* file, int mode) { return first_dlopen(file, mode); }
__attribute__((visibility("hidden"))) void* __wrap_dlsym(void* handle, const char* name) { return first_dlsym(handle, name); }
__attribute__((visibility("hidden"))) char* __wrap_dlerror() { return first_dlerror(); }
__attribute__((visibility("hidden"))) int __wrap_dlclose(void* handle) { return first_dlclose(handle); }

int first_pthread_once(pthread_once_t*, void (*)());
KAVREL_FIRST_GLIBC_VERSION(pthread_once, first_pthread_once);
__attribute__((visibility("hidden"))) int __wrap_pthread_once(pthread_once_t* once, void (*routine)()) {
    return first_pthread_once(once, routine);
}

// Before 2.33 stat, lstat, fstat and fstat64 were no functions of glibc's but inline
// calls of __xstat, __lxstat, __fxstat and __fxstat64, which take the layout version of
// struct stat.
#if defined(__x86_64__)
constexpr int statLayout = 1;  // _STAT_VER_LINUX
#elif defined(__aarch64__)
constexpr int statLayout = 0;  // _STAT_VER_KERNEL
#elif defined(__arm__)
constexpr int statLayout = 3;  // _STAT_VER_LINUX
#endif
int first_xstat(int, const char*, struct stat*);
int first_lxstat(int, const char*, struct stat*);
int first_fxstat(int, int, struct stat*);
int first_fxstat64(int, int, struct stat64*);
KAVREL_FIRST_GLIBC_VERSION(__xstat, first_xstat);
KAVREL_FIRST_GLIBC_VERSION(__lxstat, first_lxstat);
KAVREL_FIRST_GLIBC_VERSION(__fxstat, first_fxstat);
KAVREL_FIRST_GLIBC_VERSION(__fxstat64, first_fxstat64);
__attribute__((visibility("hidden"))) int __wrap_stat(const char* path, struct stat* result) {
    return first_xstat(statLayout, path, result);
}
__attribute__((visibility("hidden"))) int __wrap_lstat(const char* path, struct stat* result) {
    return first_lxstat(statLayout, path, result);
}
__attribute__((visibility("hidden"))) int __wrap_fstat(int file, struct stat* result) {
    return first_fxstat(statLayout, file, result);
}
__attribute__((visibility("hidden"))) int __wrap_fstat64(int file, struct stat64* result) {
    return first_fxstat64(statLayout, file, result);
}

}  // extern "C"
