#!/usr/bin/env bash
# Installs what building and testing Kavrel needs on Debian 12 (x86_64 host):
# the native, the armhf and the aarch64 cross toolchain, qemu-user for the ARM tests, and
# the libraries and tools of the tests, the render tool and the table designer, and the
# LV2 headers and tools (lv2_validate, lv2info, lv2apply) of the LV2 face. The ARM
# builds of the render tool take libsndfile and libebur128 from Debian's armhf and arm64
# multiarch packages, so armhf and arm64 are added as foreign architectures.
# Safe to run again: installs only what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config binutils clang libclang-rt-14-dev
  g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf qemu-user
  g++-aarch64-linux-gnu binutils-aarch64-linux-gnu
  googletest libgtest-dev libbenchmark-dev
  libsndfile1-dev libebur128-dev
  python3-numpy python3-scipy python3-matplotlib gnuplot-nox
  locales dpf-plugins-vst
  libsndfile1-dev:armhf libebur128-dev:armhf
  libsndfile1-dev:arm64 libebur128-dev:arm64
  lv2-dev lilv-utils liblilv-dev sordi serdi
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; return; fi
  if ! command -v sudo >/dev/null 2>&1; then
    echo "setup: installing packages needs root and there is no sudo: run $0 as root (su -c $0), or install sudo first (as root: apt-get install sudo)" >&2
    exit 1
  fi
  sudo "$@"
}

for arch in armhf arm64; do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    echo "setup: adding the $arch architecture"
    as_root dpkg --add-architecture "$arch"
  fi
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# A comma-decimal locale, so the tests can check that texts ignore the host's locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "setup: generating de_DE.UTF-8"
  as_root sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  as_root locale-gen >/dev/null
fi
