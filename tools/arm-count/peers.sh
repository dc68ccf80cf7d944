#!/bin/sh
# Unpacks Debian's zam-plugins for an ARM architecture (armhf, the default, or arm64) and
# the libraries it loads (libGL, X11) into DIR, for tools/arm-count/run.sh -p DIR.
# Installs nothing: apt-get download and dpkg-deb -x only. Needs the architecture in
# apt's lists once (tools/setup.sh adds armhf and arm64):
#   dpkg --add-architecture armhf && apt-get update
# Usage: tools/arm-count/peers.sh DIR [armhf|arm64]
set -eu
dir=${1:?usage: peers.sh DIR [armhf|arm64]}
arch=${2:-armhf}
mkdir -p "$dir/debs"
dir=$(cd "$dir" && pwd)
cd "$dir/debs"
for package in zam-plugins libgl1 libglvnd0 libglx0 libx11-6 libx11-data libxcb1 libxau6 libxdmcp6 libbsd0 libmd0; do
    apt-get download "$package:$arch" 2>/dev/null || apt-get download "$package"
done
for deb in *.deb; do dpkg-deb -x "$deb" "$dir"; done
echo "$arch peers unpacked into $dir"
