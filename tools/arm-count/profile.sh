#!/bin/sh
# Where the executed ARM instructions of one scenario go: per function of the plugin
# library, per stereo frame, from the same two qemu-arm (or, with -a aarch64, qemu-aarch64)
# runs as run.sh (with and without
# the measured blocks), each translated block counted by insn_profile.c and attributed to
# the function of Kavrel.so.debug that covers it. The library's load address comes from
# qemu's -strace log of the run: its first mapping of the file at offset 0.
# Build the ARM preset first.
# Usage: tools/arm-count/profile.sh [-a armhf|aarch64] [-n BLOCKS] [-t TOP] SCENARIO
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build/arm-count"
blocks=188
top=20
target=armhf
while [ $# -gt 1 ]; do
    case $1 in
    -a) target=$2; shift 2 ;;
    -n) blocks=$2; shift 2 ;;
    -t) top=$2; shift 2 ;;
    *) break ;;
    esac
done
[ $# -eq 1 ] || { echo "usage: $0 [-a armhf|aarch64] [-n BLOCKS] [-t TOP] SCENARIO"; exit 2; }
scenario=$1
case $target in
armhf) qemu=qemu-arm triplet=arm-linux-gnueabihf ;;
aarch64) qemu=qemu-aarch64 triplet=aarch64-linux-gnu ;;
*) echo "no ARM build $target (armhf or aarch64)"; exit 2 ;;
esac
out="$out/$target"
plugin="${KAVREL_ARM_PLUGIN:-$root/build/$target/Kavrel.so}"
[ -f "$plugin" ] && [ -f "$plugin.debug" ] || { echo "no $plugin(.debug): build the $target preset first"; exit 1; }
"$root/tools/arm-count/build-driver.sh" "$out" "$target"

# Runs the scenario; prints the library's load address, leaves the profile in $out/profile$2.
profiled() {
    KAVREL_PROFILE_OUT="$out/profile$2" "$qemu" -L "/usr/$triplet" -E LD_LIBRARY_PATH="/usr/$triplet/lib" \
        -strace -plugin "$out/libinsn_profile.so" "$out/peer_bench" --kavrel "$plugin" --warm-up 0.5 \
        --filter "$scenario" --count "$blocks" $1 2>"$out/strace$2" >/dev/null
    library=$(basename "$plugin")
    awk -v lib="$library" '
        /openat/ && index($0, lib "\"") { fd = $NF; next }
        fd != "" && /mmap2?\(/ && index($0, "," fd ",0)") { print substr($NF, 3); exit }
    ' "$out/strace$2"
}
with=$(profiled "" "-with")
without=$(profiled --skip-process "-without")
[ -n "$with" ] && [ -n "$without" ] || { echo "$scenario: library not found in the qemu log"; exit 1; }
KAVREL_NM="$triplet-nm" /usr/bin/python3 "$root/tools/arm-count/attribute.py" "$plugin.debug" $((blocks * 256)) \
    "$out/profile-with" "$with" "$out/profile-without" "$without" "$top"
