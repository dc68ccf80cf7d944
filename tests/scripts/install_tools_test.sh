#!/usr/bin/env bash
# tools/install-tools.sh (the step of tools/install.sh that installs the command-line
# tools) puts both tools into the folder given, runnable by name from there, and says
# whether that folder is on PATH.
set -euo pipefail
source_dir="$1"
build_dir="$2"
bindir="$(mktemp -d)/bin"
trap 'rm -rf "$(dirname "$bindir")"' EXIT
said="$(PATH="/usr/bin:/bin" "$source_dir/tools/install-tools.sh" "$bindir" "$build_dir")"
echo "$said"
case "$said" in *"$bindir is not on PATH; add it"*) ;; *) echo "does not say to add it to PATH"; exit 1 ;; esac
said="$(PATH="$bindir:/usr/bin:/bin" "$source_dir/tools/install-tools.sh" "$bindir" "$build_dir")"
case "$said" in *"$bindir is on PATH"*) ;; *) echo "does not say it is on PATH"; exit 1 ;; esac
PATH="$bindir:/usr/bin:/bin" kavrel-render --version | grep -q '^kavrel-render '
PATH="$bindir:/usr/bin:/bin" kavrel-info --version | grep -q '^kavrel-info '
echo "install_tools: ok"
