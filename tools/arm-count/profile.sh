#!/bin/sh
# Where the executed ARM instructions of one scenario go: per function of the plugin
# library, per stereo frame, from the same two qemu-arm runs as run.sh (with and without
# the measured blocks), each translated block counted by insn_profile.c and attributed to
# the function of Kavrel.so.debug that covers it. The library's load address comes from
# qemu's -strace log of the run.
# Build the armhf preset first. Usage: tools/arm-count/profile.sh [-n BLOCKS] [-t TOP] SCENARIO
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build/arm-count"
blocks=188
top=20
while [ $# -gt 1 ]; do
    case $1 in
    -n) blocks=$2; shift 2 ;;
    -t) top=$2; shift 2 ;;
    *) break ;;
    esac
done
[ $# -eq 1 ] || { echo "usage: $0 [-n BLOCKS] [-t TOP] SCENARIO"; exit 2; }
scenario=$1
plugin="${KAVREL_ARM_PLUGIN:-$root/build/armhf/Kavrel.so}"
[ -f "$plugin" ] && [ -f "$plugin.debug" ] || { echo "no $plugin(.debug): build the armhf preset first"; exit 1; }
"$root/tools/arm-count/build-driver.sh" "$out"

# Runs the scenario; prints the library's load address, leaves the profile in $out/profile$2.
profiled() {
    KAVREL_PROFILE_OUT="$out/profile$2" qemu-arm -L /usr/arm-linux-gnueabihf -E LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib \
        -strace -plugin "$out/libinsn_profile.so" "$out/peer_bench" --kavrel "$plugin" --warm-up 0.5 \
        --filter "$scenario" --count "$blocks" $1 2>"$out/strace$2" >/dev/null
    library=$(basename "$plugin")
    awk -v lib="$library" '
        /openat/ && index($0, lib "\"") { fd = $NF; next }
        fd != "" && /mmap2\(NULL/ && index($0, "," fd ",0)") { print substr($NF, 3); exit }
    ' "$out/strace$2"
}
with=$(profiled "" "-with")
without=$(profiled --skip-process "-without")
[ -n "$with" ] && [ -n "$without" ] || { echo "$scenario: library not found in the qemu log"; exit 1; }
/usr/bin/python3 "$root/tools/arm-count/attribute.py" "$plugin.debug" $((blocks * 256)) \
    "$out/profile-with" "$with" "$out/profile-without" "$without" "$top"
