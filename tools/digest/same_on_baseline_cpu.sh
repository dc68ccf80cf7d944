#!/bin/sh
# The x86-64-v3 clones and the baseline code of the library give the same samples: the
# digest on this CPU must equal the digest on an emulated x86_64 CPU without FMA.
# The emulated CPU is slow, so the scenario runs over 240 blocks instead of 2000.
# Usage: same_on_baseline_cpu.sh <kavrel-digest> <plugin.so>
set -eu
digest=$1
plugin=$2
cpu=$(mktemp)
trap 'rm -f "$cpu"' EXIT
for rate in 44100 48000 88200 96000; do
    here=$("$digest" "$plugin" "$rate" 240)
    baseline=$(KAVREL_DIGEST_CPU=1 qemu-x86_64 -cpu qemu64 "$digest" "$plugin" "$rate" 240 2>"$cpu")
    grep -q "fma: no" "$cpu" || { echo "the emulated CPU has FMA: the baseline code did not run"; exit 1; }
    [ "$here" = "$baseline" ] || { echo "$rate Hz: $here here, $baseline without FMA"; exit 1; }
    echo "$rate Hz: $here with and without FMA"
done
