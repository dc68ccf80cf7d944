#!/usr/bin/env bash
# By-hand check in a real third-party host: Ardour 7's headless Lua tool (Debian's
# ardour package) scans, loads, runs, saves and reopens a session with the plugin.
#   tools/ardour-check/run.sh [PLUGIN.so]      default: build/native/Kavrel.so
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
plugin="$(realpath "${1:-$here/../../build/native/Kavrel.so}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/vst" && cp "$plugin" "$work/vst/"
# Ardour takes a cache entry written in the same second as the plugin file for stale.
touch -d "1 minute ago" "$work/vst/$(basename "$plugin")"
# A private configuration and cache, so earlier scans of other builds do not interfere.
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
# Ardour scans VST 2.4 plugins out of process and caches what it found.
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -q "$work/vst/$(basename "$plugin")"
export LXVST_PATH="$work/vst" SESSION_DIR="$work/session" PLUGIN_NAME="${PLUGIN_NAME:-Kavrel}"
ardour7-lua "$here/save.lua" 2>&1 | grep -v -e 'MIDI' -e 'buffer of size'
ardour7-lua "$here/load.lua" 2>&1 | grep -v -e 'MIDI' -e 'buffer of size'
