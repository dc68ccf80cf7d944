#!/bin/sh
# Executed ARM instructions per stereo frame of an ARM build (armhf under qemu-arm, the
# default, or with -a aarch64 the aarch64 build under qemu-aarch64), counted by a small
# TCG plugin (insn_count.c, which adds up the instructions of every translated
# block each time it runs). For each scenario of bench/peer_bench.cpp two runs: one with
# N counted blocks after the warm-up, one that leaves processReplacing out of those N
# blocks; their difference over N x 256 frames is the plugin's own work per frame.
# With -p DIR (peers of the same architecture unpacked by tools/arm-count/peers.sh) the ZAM
# chain is counted too; with -s programme the benchmark's programme-like noise is fed
# instead of its white noise. Build the ARM preset first.
# Usage: tools/arm-count/run.sh [-a armhf|aarch64] [-n BLOCKS] [-p DIR] [-s SIGNAL] [SCENARIO ...]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out="$root/build/arm-count"
blocks=188  # one second at 48 kHz: a loud and a quiet half of the signal
peers=""
signal=white
target=armhf
while [ $# -gt 0 ]; do
    case $1 in
    -a) target=$2; shift 2 ;;
    -n) blocks=$2; shift 2 ;;
    -p) peers=$(cd "$2" && pwd); shift 2 ;;
    -s) signal=$2; shift 2 ;;
    *) break ;;
    esac
done
if [ $# -eq 0 ]; then
    set -- kavrel-typical kavrel-defaults kavrel-eq-only kavrel-comp-only kavrel-automation kavrel-sleeping
    [ -z "$peers" ] || set -- "$@" zam
fi
case $target in
armhf) qemu=qemu-arm triplet=arm-linux-gnueabihf ;;
aarch64) qemu=qemu-aarch64 triplet=aarch64-linux-gnu ;;
*) echo "no ARM build $target (armhf or aarch64)"; exit 2 ;;
esac
out="$out/$target"
plugin="${KAVREL_ARM_PLUGIN:-$root/build/$target/Kavrel.so}"
[ -f "$plugin" ] || { echo "no $plugin: build the $target preset first"; exit 1; }

"$root/tools/arm-count/build-driver.sh" "$out" "$target"

libraries=/usr/$triplet/lib
[ -z "$peers" ] || libraries="$libraries:$peers/usr/lib/$triplet"
executed() {
    "$qemu" -L "/usr/$triplet" -E LD_LIBRARY_PATH="$libraries" -E KAVREL_PEER_ROOT="$peers" \
        -plugin "$out/libinsn_count.so" "$out/peer_bench" --kavrel "$plugin" --warm-up 0.5 \
        --filter "$1" --signal "$signal" --count "$blocks" $2 2>&1 >/dev/null | awk '/^instructions/ { print $2 }'
}

printf '%-20s %12s\n' scenario "per frame"
for scenario in "$@"; do
    with=$(executed "$scenario" "")
    without=$(executed "$scenario" --skip-process)
    [ -n "$with" ] && [ -n "$without" ] || { echo "$scenario: no count"; exit 1; }
    printf '%-20s %12d\n' "$scenario" $(( (with - without) / (blocks * 256) ))
done
