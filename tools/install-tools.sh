#!/usr/bin/env bash
# Installs the command-line tools of a build, kavrel-render and kavrel-info, into a
# folder on PATH and says whether the folder is on PATH.
#   tools/install-tools.sh [BINDIR [BUILD]]   BINDIR defaults to ~/.local/bin, BUILD to build/native
set -euo pipefail
cd "$(dirname "$0")/.."
bindir="${1:-$HOME/.local/bin}"
build="${2:-build/native}"
install -d "$bindir"
for tool in "$build/tools/render/kavrel-render" "$build/tools/info/kavrel-info"; do
  install -m 0755 "$tool" "$bindir/"
  echo "install: $(basename "$tool") -> $bindir/$(basename "$tool")"
done
case ":$PATH:" in
  *":$(realpath -m "$bindir"):"* | *":$bindir:"*) echo "install: $bindir is on PATH: run kavrel-render and kavrel-info by name" ;;
  *)
    echo "install: $bindir is not on PATH; add it, e.g. echo 'export PATH=\"$bindir:\$PATH\"' >> ~/.profile,"
    echo "         then open a new shell (or give the full path, $bindir/kavrel-render)"
    ;;
esac
