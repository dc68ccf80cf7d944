#!/bin/sh
# Runs a program of an ARM build (armhf or aarch64) under qemu-arm or qemu-aarch64, with
# the ARM libraries of its cross toolchain (/usr/arm-linux-gnueabihf or
# /usr/aarch64-linux-gnu): CTest's emulator, the digest comparison and the ARM tools all
# go through here. The program's ELF header says which of the two it is.
#   tools/arm-emulator.sh PROGRAM [ARGS...]
# The dynamic loader is the toolchain's. Pinning the library path to the toolchain's
# lib/ keeps its C and C++ runtime together even on a machine with Debian's armhf or
# arm64 multiarch packages, whose libstdc++ and libc in /lib/<triplet> would otherwise
# be taken beside the toolchain's loader (and crash threaded programs); libraries only
# multiarch has (libsndfile, libebur128) still come from there, and
# $KAVREL_ARM_LIBRARY_PATH names more folders to search after the toolchain's lib/.
set -eu
program=${1:?usage: arm-emulator.sh PROGRAM [ARGS...]}
# e_machine, the 16-bit little-endian field at byte 18: 0x28 is 32-bit ARM, 0xb7 AArch64.
machine=$(od -An -tx1 -j18 -N2 "$program" 2>/dev/null | tr -d ' \n') || machine=
case $machine in
2800) qemu=qemu-arm toolchain=/usr/arm-linux-gnueabihf ;;
b700) qemu=qemu-aarch64 toolchain=/usr/aarch64-linux-gnu ;;
*) echo "arm-emulator.sh: $program is no 32-bit or 64-bit ARM program" >&2; exit 126 ;;
esac
exec "$qemu" -L "$toolchain" -E LD_LIBRARY_PATH="$toolchain/lib${KAVREL_ARM_LIBRARY_PATH:+:$KAVREL_ARM_LIBRARY_PATH}" "$@"
