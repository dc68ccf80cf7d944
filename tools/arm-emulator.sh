#!/bin/sh
# Runs a program of the armhf build under qemu-arm, with the ARM libraries of the cross
# toolchain (/usr/arm-linux-gnueabihf): CTest's emulator, the digest comparison and the
# ARM tools all go through here.
#   tools/arm-emulator.sh PROGRAM [ARGS...]
# The dynamic loader is the toolchain's. Pinning the library path to the toolchain's
# lib/ keeps its C and C++ runtime together even on a machine with Debian's armhf
# multiarch packages, whose libstdc++ and libc in /lib/arm-linux-gnueabihf would
# otherwise be taken beside the toolchain's loader (and crash threaded programs);
# libraries only multiarch has (libsndfile, libebur128) still come from there.
exec qemu-arm -L /usr/arm-linux-gnueabihf -E LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib "$@"
