#!/usr/bin/env bash
# Set up, build and test every target: x86_64 natively, 32-bit ARM under qemu-arm, 64-bit
# ARM under qemu-aarch64; then check that all give bit-identical output for the same
# scenario, x86_64 also on a CPU without FMA.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
for preset in native armhf aarch64; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" -DKAVREL_TESTS=ON >/dev/null
  cmake --build --preset "$preset"
  echo "== $preset: test"
  ctest --preset "$preset"
done
# A plain Release build, as a user configures one: -O3, no preset.
echo "== release: configure and build"
cmake -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release
echo "== the builds compute the same numbers"
tools/digest/compare.sh
echo "== the ARM bundles in lv2apply give the x86_64 output"
tools/digest/lv2apply_arm.sh
echo "== the builds write the same LV2 description and the same factory presets"
for arm in armhf aarch64; do
  for ttl in manifest.ttl kavrel.ttl presets.ttl; do cmp build/native/lv2/Kavrel.lv2/$ttl build/$arm/lv2/Kavrel.lv2/$ttl; done
  diff -r build/native/presets build/$arm/presets
done
echo "check: every build passes"
