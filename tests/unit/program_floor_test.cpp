// A program linked as the tools are (kavrel_program in cmake/kavrel.cmake, which routes its
// start, stat, lstat, fstat, fstat64, pthread_once and dlopen through tools/program_floor.cpp): its
// constructors run once before main, and each routed call does what the C library's does.
// No GoogleTest here: its tests register themselves from constructors, so a program whose
// constructors never ran would pass with none.
//   program_floor_test PLUGIN
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int constructorRuns = 0;
__attribute__((constructor)) void countConstructorRun() { ++constructorRuns; }

struct Counted {
    Counted() { ++constructorRuns; }
} countedObject;

int failures = 0;
void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++failures;
}

int onceRuns = 0;
void runOnce() { ++onceRuns; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PLUGIN\n", argv[0]);
        return 2;
    }
    check(constructorRuns == 2, "a constructor function and a global object's constructor ran once each");

    struct stat byPath {};
    check(stat(argv[0], &byPath) == 0 && S_ISREG(byPath.st_mode) && byPath.st_size > 0, "stat of this program");
    struct stat missing {};
    check(stat("/nonexistent/file", &missing) != 0, "stat of a missing file fails");
    const int file = open(argv[0], O_RDONLY);
    struct stat64 byFile {};
    check(file >= 0 && fstat64(file, &byFile) == 0 && byFile.st_size == byPath.st_size &&
              byFile.st_ino == byPath.st_ino,
          "fstat64 of this program matches its stat");
    struct stat byDescriptor {};
    check(file >= 0 && fstat(file, &byDescriptor) == 0 && byDescriptor.st_ino == byPath.st_ino,
          "fstat of this program matches its stat");
    if (file >= 0) close(file);
    // lstat tells the link from what it names.
    char folder[] = "/tmp/program_floor_XXXXXX";
    const bool madeFolder = mkdtemp(folder) != nullptr;
    const std::string link = std::string(folder) + "/link";
    struct stat ofLink {};
    struct stat ofTarget {};
    check(madeFolder && symlink(argv[0], link.c_str()) == 0 && lstat(link.c_str(), &ofLink) == 0 &&
              S_ISLNK(ofLink.st_mode) && lstat(argv[0], &ofTarget) == 0 && ofTarget.st_ino == byPath.st_ino,
          "lstat of a link reads the link, of a file the file");
    if (madeFolder) {
        unlink(link.c_str());
        rmdir(folder);
    }

    pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, runOnce);
    pthread_once(&once, runOnce);
    check(onceRuns == 1, "pthread_once runs its routine once");

    void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    check(plugin != nullptr, "dlopen of the plugin");
    check(plugin && dlsym(plugin, "VSTPluginMain") != nullptr, "dlsym finds VSTPluginMain");
    check(plugin && dlsym(plugin, "no_such_symbol") == nullptr && dlerror() != nullptr,
          "dlsym of a missing symbol fails, with a reason from dlerror");
    check(plugin && dlclose(plugin) == 0, "dlclose");
    check(dlopen("/nonexistent/Kavrel.so", RTLD_NOW) == nullptr && dlerror() != nullptr,
          "dlopen of a missing file fails, with a reason from dlerror");
    return failures == 0 ? 0 : 1;
}
