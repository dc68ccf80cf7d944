#!/usr/bin/env bash
# Set up, build every target (x86_64, armhf, aarch64), install the x86_64 plugin where
# Linux hosts look for VST 2.4 plugins and its LV2 bundle where they look for LV2 bundles,
# the command-line tools (kavrel-render, kavrel-info) where the shell looks for programs,
# run the main job on the installed plugin, and print which file goes where on which device.
#   tools/install.sh [DIR [LV2DIR [BINDIR]]]   DIR defaults to ~/.vst, LV2DIR to ~/.lv2,
#                                               BINDIR to ~/.local/bin
# The main job renders the built-in demo through the installed plugin and plots the
# frequency response of a setting; the files go to build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
dest="${1:-$HOME/.vst}"
lv2dest="${2:-$HOME/.lv2}"
bindir="${3:-$HOME/.local/bin}"
tools/setup.sh
for preset in native armhf aarch64; do
  cmake --preset "$preset" -DKAVREL_TESTS=OFF >/dev/null
  cmake --build --preset "$preset"
done
mkdir -p "$dest"
install -m 0644 build/native/Kavrel.so "$dest/Kavrel.so"
echo "install: x86_64 plugin -> $dest/Kavrel.so"
# The factory presets as .fxp program files beside it, replaced whole as the bundle is.
rm -rf "$dest/Kavrel-presets"
install -d "$dest/Kavrel-presets"
install -m 0644 build/native/presets/*.fxp "$dest/Kavrel-presets/"
echo "install: factory presets for VST hosts (.fxp) -> $dest/Kavrel-presets/"
# Hosts look in a few standard folders by themselves; any other needs naming to them.
case "$(realpath -m "$dest")" in
  "$(realpath -m "$HOME/.vst")" | "$(realpath -m "$HOME/.lxvst")" | /usr/lib/vst | /usr/local/lib/vst | \
  /usr/lib/lxvst | /usr/local/lib/lxvst) ;;
  *)
    echo "install: $dest is not a folder hosts search by themselves; name it to them with"
    echo "         LXVST_PATH (Ardour, Mixbus) or VST_PATH (Carla and many others),"
    echo "         e.g. export LXVST_PATH=\"$dest\" VST_PATH=\"$dest\" before starting the host"
    ;;
esac
echo "install: ARM plugins (copy one to your device) -> $PWD/build/aarch64/Kavrel.so (64-bit), $PWD/build/armhf/Kavrel.so (32-bit)"
# A bundle is a folder: replaced whole, so no file of an older build stays behind.
rm -rf "$lv2dest/Kavrel.lv2"
install -d "$lv2dest/Kavrel.lv2"
install -m 0644 build/native/lv2/Kavrel.lv2/Kavrel.so build/native/lv2/Kavrel.lv2/*.ttl "$lv2dest/Kavrel.lv2/"
echo "install: x86_64 LV2 bundle, factory presets included -> $lv2dest/Kavrel.lv2"
case "$(realpath -m "$lv2dest")" in
  "$(realpath -m "$HOME/.lv2")" | /usr/lib/lv2 | /usr/local/lib/lv2) ;;
  *)
    echo "install: $lv2dest is not a folder LV2 hosts search by themselves; name it to them with"
    echo "         LV2_PATH, e.g. export LV2_PATH=\"$lv2dest:\$HOME/.lv2:/usr/lib/lv2\" before starting the host"
    ;;
esac
echo "install: ARM LV2 bundles (copy one to your device) -> $PWD/build/aarch64/lv2/Kavrel.lv2 (64-bit), $PWD/build/armhf/lv2/Kavrel.lv2 (32-bit)"
tools_installed="$(tools/install-tools.sh "$bindir")"
echo "$tools_installed"
echo
build/native/tools/info/kavrel-info "$dest/Kavrel.so"

render=build/native/tools/render/kavrel-render
demo=build/demo
mkdir -p "$demo"
echo
"$render" --plugin "$dest/Kavrel.so" --demo "$demo/demo.wav"
"$render" --plugin "$dest/Kavrel.so" --demo "$demo/demo-dry.wav" power=Off >/dev/null
"$render" --plugin "$dest/Kavrel.so" --response "$demo/response.png" hp="82 Hz" bsgain=4 logain=-3 upgain=3 trgain=2
echo
echo "main job: listen to $PWD/$demo/demo.wav (through the strip) against $demo/demo-dry.wav (dry);"
echo "          the response of hp=\"82 Hz\" bsgain=4 logain=-3 upgain=3 trgain=2 is $demo/response.png (and .csv)"
echo
# The table is the README's own, so the two never disagree.
echo "Which file for which device (paths from $PWD; the device's \"dpkg --print-architecture\" says arm64 or armhf):"
sed -n '/^<!-- devices -->$/,/^<!-- \/devices -->$/p' README.md | sed '1d;$d' | tr -d '`'
echo
# Said again at the very end, where it is seen.
echo "$tools_installed"
