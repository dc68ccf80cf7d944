#!/bin/sh
# Executed instructions per stereo frame of the kernel bank on each of its section loops,
# counted under qemu (qemu-arm or qemu-aarch64 through tools/arm-emulator.sh) by the TCG
# plugin of tools/arm-count: per scenario and loops, two runs of kavrel_kernel_count, with
# 2 x N and N calls of 32 frames; their difference over N x 32 frames is the bank's work
# per frame, set-up and exit left out.
# Build the armhf or aarch64 preset first.
#   bench/kernel_count.sh [-n CALLS] BUILD_DIR [LOOPS ...]   (default: every compiled path)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
calls=1500
if [ "${1:-}" = -n ]; then calls=$2; shift 2; fi
build=${1:?usage: kernel_count.sh [-n CALLS] BUILD_DIR [LOOPS ...]}
shift
driver="$build/bench/kavrel_kernel_count"
[ -x "$driver" ] || { echo "no $driver: build the preset first"; exit 1; }
out="$root/build/kernel-count"
mkdir -p "$out"
cc -O2 -shared -fPIC -o "$out/libinsn_count.so" "$root/tools/arm-count/insn_count.c"
if [ $# -eq 0 ]; then
    case $(od -An -tx1 -j18 -N2 "$driver" | tr -d ' \n') in
    2800) set -- portable armv7 ;;
    b700) set -- portable aarch64-neon ;;
    *) echo "$driver is no ARM program"; exit 1 ;;
    esac
fi
executed() {
    QEMU_PLUGIN="file=$out/libinsn_count.so" "$root/tools/arm-emulator.sh" "$driver" "$1" "$2" "$3" 2>&1 >/dev/null |
        awk '/^instructions/ { print $2 }'
}
printf '%-12s' scenario
for loops in "$@"; do printf ' %14s' "$loops"; done
printf '\n'
for scenario in settled gliding switching; do
    printf '%-12s' "$scenario"
    for loops in "$@"; do
        long=$(executed "$scenario" "$loops" $((2 * calls)))
        short=$(executed "$scenario" "$loops" "$calls")
        [ -n "$long" ] && [ -n "$short" ] || { echo "$scenario on $loops: no count"; exit 1; }
        printf ' %14d' $(( (long - short) / (calls * 32) ))
    done
    printf '\n'
done
