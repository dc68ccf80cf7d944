#!/usr/bin/env bash
# By-hand check in a real third-party host: Ardour 7's headless Lua tool (Debian's
# ardour package) scans, loads, runs, saves and reopens a session with the plugin, and
# ends with one verdict line: the parameters Ardour saw and whether the edited values
# came back. Ardour's own output is shown only with -v (or when a step fails).
#   tools/ardour-check/run.sh [-v] [PLUGIN.so | BUNDLE.lv2]    default: build/native/Kavrel.so
# Given an LV2 bundle (a folder), it checks the LV2 plugin, found by its URI, and then
# (bypass.lua) the presets Ardour lists and loads, and that Ardour's bypass button
# drives the power port with the plugin left running, the output crossfading
# (crossfade.py measures the recording; needs numpy and scipy).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
verbose=false
if [ "${1:-}" = "-v" ]; then verbose=true; shift; fi
plugin="$(realpath "${1:-$here/../../build/native/Kavrel.so}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A private configuration and cache, so earlier scans of other builds do not interfere.
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" SESSION_DIR="$work/session"
# The edits save.lua makes and load.lua reads back, index=value: Output +6 dB, Ratio 10,
# Pan L 50; normalized for VST 2.4, the ports' plain values for LV2.
if [ -d "$plugin" ]; then
  mkdir -p "$work/lv2" && cp -r "$plugin" "$work/lv2/"
  # Ardour finds LV2 bundles through lilv, which reads LV2_PATH.
  export LV2_PATH="$work/lv2:/usr/lib/lv2" PLUGIN_TYPE=LV2 PLUGIN_NAME="${PLUGIN_NAME:-urn:wendrask:kavrel}"
  export EDITS="0=6 3=2 21=-50"
else
  mkdir -p "$work/vst" && cp "$plugin" "$work/vst/"
  # Ardour takes a cache entry written in the same second as the plugin file for stale.
  touch -d "1 minute ago" "$work/vst/$(basename "$plugin")"
  export LXVST_PATH="$work/vst" PLUGIN_TYPE=LXVST PLUGIN_NAME="${PLUGIN_NAME:-Kavrel}"
  export EDITS="0=0.75 3=1.0 21=0.25"
fi
log="$work/ardour.log"

# Runs a step with its output in the log (and on the terminal with -v); a failed step
# shows the log and ends the check.
step() {
  if $verbose; then "$@" 2>&1 | tee -a "$log"; else "$@" >>"$log" 2>&1; fi || {
    $verbose || cat "$log"
    echo "ardour-check: failed at: $*"
    exit 1
  }
}
# Ardour scans VST 2.4 plugins out of process and caches what it found.
if [ "$PLUGIN_TYPE" = LXVST ]; then
  step env LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst-scanner -q "$work/vst/$(basename "$plugin")"
fi
step ardour7-lua "$here/save.lua"
step ardour7-lua "$here/load.lua"

# The scripts mark their findings with "check:" lines.
seen=$(sed -n 's/^check: parameters //p' "$log")
verdict=$(awk -v edits="$EDITS" '
  BEGIN { n = split(edits, pairs, " "); for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); want[kv[1]] = kv[2] } }
  /^check: restored / { got[$3] = $4; label = $0; sub(/^check: restored [^ ]+ [^ ]+ /, "", label); name[$3] = label }
  END {
    out = ""
    for (k in want) {
      if (!(k in got)) { out = out (out ? ", " : "") "parameter " k " not read back"; continue }
      d = got[k] - want[k]; if (d < 0) d = -d
      if (d > 1e-6) out = out (out ? ", " : "") name[k] " " got[k] " instead of " want[k]
    }
    print out ? out : "ok"
  }' "$log")
echo "ardour-check: $PLUGIN_NAME in $(ardour7-lua --version 2>/dev/null | sed -n 's/.*version \([0-9.]*\).*/Ardour \1/p'): ${seen:-no} parameters seen; values restored: $verdict"
[ "$verdict" = ok ] || exit 1
[ "$PLUGIN_TYPE" = LV2 ] || exit 0

SESSION_DIR="$work/bypass" step ardour7-lua "$here/bypass.lua"
sed -n 's/^check: presets /ardour-check: presets listed: /p; s/^check: preset-threshold /ardour-check: "Vocal" loaded, threshold /p' "$log"
before=$(sed -n 's/^check: before //p' "$log")
bypassed=$(sed -n 's/^check: bypassed //p' "$log")
echo "ardour-check: Ardour's bypass: before $before; after $bypassed"
recording=$(find "$work/bypass" -name 'Take1_rec*L.wav' | head -n 1)
[ -n "$recording" ] || { echo "ardour-check: no recording of the bypass"; exit 1; }
/usr/bin/python3 "$here/crossfade.py" "$recording" | sed 's/^/ardour-check:   /'
[ "$bypassed" = "active=true enabled=false power=0" ] && [ "$before" = "active=true enabled=true power=1" ]
