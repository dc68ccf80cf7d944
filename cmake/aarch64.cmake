# Cross build for 64-bit ARM Linux, ARMv8-A (LP64, little-endian), with Debian's cross
# toolchain.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_ASM_COMPILER aarch64-linux-gnu-gcc)

# GCC for aarch64 fuses a*b+c into one rounding wherever it can unless told not to, which
# would give other numbers than every other CPU: the contraction is off here too, for every
# file the compiler sees, not only the project's own targets.
set(KAVREL_ARM_FLAGS "-march=armv8-a -ffp-contract=off")
set(CMAKE_C_FLAGS_INIT "${KAVREL_ARM_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${KAVREL_ARM_FLAGS}")
set(CMAKE_ASM_FLAGS_INIT "${KAVREL_ARM_FLAGS}")

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
# Libraries beyond the C and C++ runtime (libsndfile, libebur128) come from Debian's arm64
# multiarch packages in /usr/lib/aarch64-linux-gnu, which the cross linker searches.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and tools run under user-mode emulation, with the cross toolchain's libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/arm-emulator.sh)
