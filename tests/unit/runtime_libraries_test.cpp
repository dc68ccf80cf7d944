// The dynamic loader and the C and C++ runtime of a test program come from one place.
// Under qemu-arm the cross toolchain's loader with the C library of Debian's armhf
// multiarch packages (/lib/arm-linux-gnueabihf, another build of glibc) crashes
// threaded tests.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

namespace {

// Folder of every mapped file named like a runtime library, by library.
std::map<std::string, std::string> runtimeFolders() {
    std::map<std::string, std::string> folders;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        const size_t last = path.rfind('/');
        const std::string name = path.substr(last + 1);
        for (const char* library : {"ld-linux", "libc.so.6", "libm.so.6", "libstdc++.so.6", "libgcc_s.so.1"})
            if (name.rfind(library, 0) == 0) folders[library] = path.substr(0, last);
    }
    return folders;
}

TEST(RuntimeLibraries, ComeFromOneFolder) {
    const std::map<std::string, std::string> folders = runtimeFolders();
    ASSERT_TRUE(folders.count("ld-linux")) << "the dynamic loader is not mapped";
    ASSERT_TRUE(folders.count("libc.so.6")) << "libc.so.6 is not mapped";
    ASSERT_TRUE(folders.count("libstdc++.so.6")) << "libstdc++.so.6 is not mapped";
    for (const auto& [library, folder] : folders) EXPECT_EQ(folder, folders.at("libc.so.6")) << library;
}

}  // namespace
