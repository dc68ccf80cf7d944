#!/usr/bin/env bash
# Set up, build and test both targets: x86_64 natively, 32-bit ARM under qemu-arm;
# then check that both give bit-identical output for the same scenario.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
for preset in native armhf; do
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
echo "== the two builds compute the same numbers"
tools/digest/compare.sh
echo "== the two builds write the same LV2 description and the same factory presets"
for ttl in manifest.ttl kavrel.ttl presets.ttl; do cmp build/native/lv2/Kavrel.lv2/$ttl build/armhf/lv2/Kavrel.lv2/$ttl; done
diff -r build/native/presets build/armhf/presets
echo "check: both builds pass"
