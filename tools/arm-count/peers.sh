#!/bin/sh
# Unpacks Debian's armhf zam-plugins and the libraries it loads (libGL, X11) into DIR,
# for tools/arm-count/run.sh -p DIR. Installs nothing: apt-get download and dpkg-deb -x
# only. Needs the armhf architecture in apt's lists once:
#   dpkg --add-architecture armhf && apt-get update
# Usage: tools/arm-count/peers.sh DIR
set -eu
dir=${1:?usage: peers.sh DIR}
mkdir -p "$dir/debs"
cd "$dir/debs"
for package in zam-plugins libgl1 libglvnd0 libglx0 libx11-6 libx11-data libxcb1 libxau6 libxdmcp6 libbsd0 libmd0; do
    apt-get download "$package:armhf" 2>/dev/null || apt-get download "$package"
done
for deb in *.deb; do dpkg-deb -x "$deb" "$dir"; done
echo "peers unpacked into $dir"
