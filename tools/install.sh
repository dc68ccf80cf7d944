#!/usr/bin/env bash
# Set up, build both targets, install the x86_64 plugin where Linux hosts look for
# VST 2.4 plugins, and run the main job on the installed plugin.
#   tools/install.sh [DIR]     DIR defaults to ~/.vst
set -euo pipefail
cd "$(dirname "$0")/.."
dest="${1:-$HOME/.vst}"
tools/setup.sh
for preset in native armhf; do
  cmake --preset "$preset" -DKAVREL_TESTS=OFF >/dev/null
  cmake --build --preset "$preset"
done
mkdir -p "$dest"
install -m 0644 build/native/Kavrel.so "$dest/Kavrel.so"
echo "install: x86_64 plugin -> $dest/Kavrel.so"
echo "install: ARM plugin (copy it to your device) -> $PWD/build/armhf/Kavrel.so"
echo
build/native/tools/info/kavrel-info "$dest/Kavrel.so"
