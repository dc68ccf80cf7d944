#!/bin/sh
# The LV2 bundles of the ARM builds, run by Debian's own lv2apply of each ARM architecture
# under qemu, give what the x86_64 bundle gives in the x86_64 lv2apply, bit for bit: the
# ten-second demo, dry, as 32-bit float, through a busy setting. lv2apply and its lilv
# libraries for armhf and arm64 are unpacked into build/lv2apply/ARCH (apt-get download
# and dpkg-deb -x: lilv-utils of two architectures do not install side by side). Each
# bundle is copied as a user copies it (library and .ttl files) into a folder on tmpfs:
# under qemu-arm a 32-bit program cannot list a directory of ext4, whose 64-bit position
# cookies do not fit its records, so lilv would find no bundle in the build tree.
# Build the native, armhf and aarch64 presets first. Exit status 1 when an output differs.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
work="$root/build/lv2apply"
mkdir -p "$work"
bundles=$(mktemp -d /dev/shm/kavrel-lv2apply.XXXXXX)
trap 'rm -rf "$bundles"' EXIT
settings="-c threshold -24 -c ratio 2 -c release 4 -c autogain 1 -c hp 3 -c lp 2 -c bsgain 4.5 -c lofreq 6
  -c logain -3 -c upfreq 3 -c upgain 2.5 -c trfreq 5 -c trgain -2 -c output 2 -c pan -25 -c order 1 -c phase 1"

"$root/build/native/tools/render/kavrel-render" --quiet --plugin "$root/build/native/Kavrel.so" \
    --demo "$work/in.wav" --subtype float power=Off
# shellcheck disable=SC2086
LV2_PATH="$root/build/native/lv2" lv2apply -i "$work/in.wav" -o "$work/x86_64.wav" $settings urn:wendrask:kavrel

# The same samples: the files from their data chunk on (libsndfile's PEAK chunk before it
# holds the time of writing).
same_samples() {
    /usr/bin/python3 -c 'import sys
a, b = (open(f, "rb").read() for f in sys.argv[1:])
sys.exit(0 if a[a.index(b"data"):] == b[b.index(b"data"):] else 1)' "$1" "$2"
}

status=0
for pair in armhf:armhf:arm-linux-gnueabihf aarch64:arm64:aarch64-linux-gnu; do
    build=${pair%%:*} rest=${pair#*:}
    arch=${rest%%:*} triplet=${rest#*:}
    tree="$work/$arch"
    if [ ! -x "$tree/usr/bin/lv2apply" ]; then
        mkdir -p "$tree/debs"
        (cd "$tree/debs" && for package in lilv-utils liblilv-0-0 libserd-0-0 libsord-0-0 libsratom-0-0; do
            apt-get download -q "$package:$arch" >/dev/null 2>&1 || apt-get download "$package:$arch"
        done)
        for deb in "$tree"/debs/*.deb; do dpkg-deb -x "$deb" "$tree"; done
    fi
    mkdir -p "$bundles/$build/Kavrel.lv2"
    cp "$root/build/$build/lv2/Kavrel.lv2/Kavrel.so" "$root/build/$build/lv2/Kavrel.lv2/"*.ttl "$bundles/$build/Kavrel.lv2/"
    # shellcheck disable=SC2086
    LV2_PATH="$bundles/$build" KAVREL_ARM_LIBRARY_PATH="$tree/usr/lib/$triplet" \
        "$root/tools/arm-emulator.sh" "$tree/usr/bin/lv2apply" -i "$work/in.wav" -o "$work/$build.wav" \
        $settings urn:wendrask:kavrel
    if same_samples "$work/x86_64.wav" "$work/$build.wav"; then
        echo "lv2apply: the $build bundle gives the x86_64 output, bit for bit"
    else
        echo "lv2apply: the $build bundle's output differs from x86_64's"
        status=1
    fi
done
exit $status
