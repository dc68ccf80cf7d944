#!/bin/sh
# Installs the peer plugins the benchmarks compare against (Debian's lsp-plugins-vst and
# zam-plugins; never part of the build or CI), builds the native benchmarks and runs the
# peer benchmark. Arguments go to kavrel_peer_bench, e.g. a scenario filter:
#   bench/peers.sh                   # every configuration, 48 kHz, block 256
#   bench/peers.sh --filter kavrel --rate 44100 --reps 15
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
missing=""
for package in lsp-plugins-vst zam-plugins; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing="$missing $package"
done
if [ -n "$missing" ]; then
    $sudo apt-get install -y --no-install-recommends $missing
fi
cd "$root"
cmake --preset native >/dev/null
cmake --build --preset native --target kavrel_peer_bench
exec build/native/bench/kavrel_peer_bench "$@"
