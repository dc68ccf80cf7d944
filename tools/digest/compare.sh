#!/bin/sh
# Compares the output digests of the native and the armhf build (run under qemu-arm) at
# the strip's rates. Build both presets first. Exit status 1 when any digest differs.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
native="$root/build/native"
arm="$root/build/armhf"
status=0
for rate in 44100 48000 88200 96000; do
    a=$("$native/tools/digest/kavrel-digest" "$native/Kavrel.so" "$rate")
    b=$("$root/tools/arm-emulator.sh" "$arm/tools/digest/kavrel-digest" "$arm/Kavrel.so" "$rate")
    if [ "$a" = "$b" ]; then echo "$rate Hz: $a on both"; else echo "$rate Hz: x86_64 $a, armhf $b"; status=1; fi
done
exit $status
