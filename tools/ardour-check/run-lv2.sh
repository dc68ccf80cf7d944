#!/usr/bin/env bash
# The LV2 bundle in Ardour 7's headless Lua tool (Debian's ardour package), as run.sh
# does for the VST 2.4 library: loads it on a stereo track, lists its ports as Ardour
# sees them, rolls, saves, reopens and prints the restored values.
#   tools/ardour-check/run-lv2.sh [BUNDLE]      default: build/native/lv2/Kavrel.lv2
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bundle="$(realpath "${1:-$here/../../build/native/lv2/Kavrel.lv2}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lv2" && cp -r "$bundle" "$work/lv2/"
# A private configuration and cache; Ardour finds LV2 bundles through lilv and LV2_PATH.
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
export LV2_PATH="$work/lv2:/usr/lib/lv2" SESSION_DIR="$work/session"
export PLUGIN_TYPE=LV2 PLUGIN_NAME="${PLUGIN_NAME:-urn:wendrask:kavrel}"
ardour7-lua "$here/save.lua" 2>&1 | grep -v -e 'MIDI' -e 'buffer of size'
ardour7-lua "$here/load.lua" 2>&1 | grep -v -e 'MIDI' -e 'buffer of size'
