#!/bin/sh
# Compares the output digests of every build at the strip's rates: the native x86_64
# build on this CPU and on an emulated x86_64 CPU without FMA (qemu-x86_64 -cpu qemu64,
# so the baseline code runs instead of the x86-64-v3 clones), the armhf build under
# qemu-arm and the aarch64 build under qemu-aarch64. Build the native, armhf and aarch64
# presets first. Exit status 1 when any digest differs from the native one.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
native="$root/build/native"
rates="44100 48000 88200 96000"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

digest_native() { "$native/tools/digest/kavrel-digest" "$native/Kavrel.so" "$1"; }
digest_arm() { "$root/tools/arm-emulator.sh" "$root/build/$1/tools/digest/kavrel-digest" "$root/build/$1/Kavrel.so" "$2"; }
# The emulated CPU is the slow one: its four rates run side by side while the others run.
for rate in $rates; do
    KAVREL_DIGEST_CPU=1 qemu-x86_64 -cpu qemu64 "$native/tools/digest/kavrel-digest" "$native/Kavrel.so" "$rate" \
        >"$work/baseline-$rate" 2>"$work/cpu-$rate" &
done
for rate in $rates; do
    digest_native "$rate" >"$work/x86_64-$rate"
    digest_arm armhf "$rate" >"$work/armhf-$rate"
    digest_arm aarch64 "$rate" >"$work/aarch64-$rate"
done
wait
status=0
for rate in $rates; do
    grep -q "fma: no" "$work/cpu-$rate" || { echo "$rate Hz: the emulated CPU has FMA: the baseline code did not run"; status=1; }
    x86_64=$(cat "$work/x86_64-$rate") baseline=$(cat "$work/baseline-$rate")
    armhf=$(cat "$work/armhf-$rate") aarch64=$(cat "$work/aarch64-$rate")
    if [ "$baseline" = "$x86_64" ] && [ "$armhf" = "$x86_64" ] && [ "$aarch64" = "$x86_64" ]; then
        echo "$rate Hz: $x86_64 on all four (x86_64, x86_64 without FMA, armhf, aarch64)"
    else
        echo "$rate Hz: x86_64 $x86_64, without FMA $baseline, armhf $armhf, aarch64 $aarch64"
        status=1
    fi
done
exit $status
