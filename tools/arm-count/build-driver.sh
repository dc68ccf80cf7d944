#!/bin/sh
# Builds what the ARM counts run into DIR: the counting plugins for qemu (native) and
# bench/peer_bench.cpp cross-compiled for the ARM build (armhf, the default, or aarch64)
# as the driver. Used by run.sh and profile.sh.
#   tools/arm-count/build-driver.sh DIR [armhf|aarch64]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$1
target=${2:-armhf}
mkdir -p "$out"
cc -O2 -shared -fPIC -o "$out/libinsn_count.so" "$root/tools/arm-count/insn_count.c"
cc -O2 -shared -fPIC -o "$out/libinsn_profile.so" "$root/tools/arm-count/insn_profile.c"
case $target in
armhf) arm-linux-gnueabihf-g++ -O2 -std=c++20 -Wno-psabi -march=armv7-a -mfpu=neon-vfpv4 -mfloat-abi=hard \
    -I"$root" -o "$out/peer_bench" "$root/bench/peer_bench.cpp" "$root/tools/vsthost/vst_host.cpp" -ldl ;;
aarch64) aarch64-linux-gnu-g++ -O2 -std=c++20 -march=armv8-a \
    -I"$root" -o "$out/peer_bench" "$root/bench/peer_bench.cpp" "$root/tools/vsthost/vst_host.cpp" -ldl ;;
*) echo "build-driver.sh: no ARM build $target (armhf or aarch64)"; exit 2 ;;
esac
