#!/usr/bin/env bash
# By-hand check in jalv (Debian's jalv and jackd2; not part of tools/check.sh): starts a
# private JACK server on the dummy backend, runs the bundle's plugin in jalv, asks jalv
# for the presets it found, loads one by its URI at jalv's prompt and compares every
# control jalv then reports with the preset's values in the bundle's presets.ttl.
#   tools/jalv-check/run.sh [-v] [BUNDLE.lv2 [PRESET_KEY]]   default: build/native/lv2/Kavrel.lv2, vocal
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
verbose=false
if [ "${1:-}" = "-v" ]; then verbose=true; shift; fi
bundle="$(realpath "${1:-$here/../../build/native/lv2/Kavrel.lv2}")"
key="${2:-vocal}"
uri="urn:wendrask:kavrel:preset:$key"
work="$(mktemp -d)"
server="kavrel-check-$$"
jackd -n "$server" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jack=$!
trap 'kill "$jack" 2>/dev/null; wait "$jack" 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 50); do
  JACK_DEFAULT_SERVER="$server" jack_lsp >/dev/null 2>&1 && break
  sleep 0.1
done
mkdir -p "$work/lv2" && cp -r "$bundle" "$work/lv2/"
# jalv reads its prompt from standard input; the pause lets it answer before it ends.
{ printf 'presets\npreset %s\ncontrols\n' "$uri"; sleep 2; } |
  JACK_DEFAULT_SERVER="$server" LV2_PATH="$work/lv2:/usr/lib/lv2" timeout 20 jalv urn:wendrask:kavrel \
  >"$work/jalv.log" 2>&1 || true
$verbose && cat "$work/jalv.log"
grep -q "^> *$uri (\|^$uri (" "$work/jalv.log" || { cat "$work/jalv.log"; echo "jalv-check: jalv did not list $uri"; exit 1; }
# The preset's values as the bundle states them: "symbol value" per line.
awk -v uri="<$uri>" '$1 == uri { inside = 1 } inside && /lv2:symbol/ { gsub(/[";]/, "", $2); symbol = $2 }
  inside && /pset:value/ { print symbol, $2 } inside && /\.$/ && !/^<|pset:value|lv2:symbol/ { inside = 0 }' \
  "$bundle/presets.ttl" >"$work/expected"
# jalv prints every control after "controls": the last value printed for each symbol.
awk '{ sub(/^> /, "") } $2 == "=" { value[$1] = $3 } END { for (s in value) print s, value[s] }' "$work/jalv.log" \
  >"$work/reported"
differ=$(awk 'NR == FNR { want[$1] = $2; next } ($1 in want) { d = $2 - want[$1]; if (d < 0) d = -d; if (d > 1e-6) printf "%s %s instead of %s; ", $1, $2, want[$1]; seen[$1] = 1 }
  END { for (s in want) if (!(s in seen)) printf "%s not reported; ", s }' "$work/expected" "$work/reported")
count=$(wc -l <"$work/expected")
echo "jalv-check: jalv $(dpkg-query -W -f='${Version}' jalv 2>/dev/null): preset $uri loaded, $count controls: ${differ:-all as the preset sets them}"
[ -z "$differ" ] && [ "$count" -gt 0 ]
