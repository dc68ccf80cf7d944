#!/usr/bin/env bash
# tools/setup.sh run by an ordinary user on a machine without sudo, with something to
# install: one line that says what to do, and a failure, not "sudo: command not found".
# The machine is faked by a folder of commands: id says an ordinary user, dpkg knows
# no armhf and no package; every other command is the real one.
set -euo pipefail
source_dir="$1"
fake="$(mktemp -d)"
trap 'rm -rf "$fake"' EXIT
for tool in bash env grep sed cat locale mktemp dirname; do
  real="$(command -v "$tool")" && ln -s "$real" "$fake/$tool"
done
printf '#!%s\necho 1000\n' "$(command -v bash)" > "$fake/id"
printf '#!%s\nexit 0\n' "$(command -v bash)" > "$fake/dpkg"
printf '#!%s\nexit 1\n' "$(command -v bash)" > "$fake/dpkg-query"
chmod +x "$fake/id" "$fake/dpkg" "$fake/dpkg-query"
status=0
said="$(env -i PATH="$fake" HOME="$fake" bash "$source_dir/tools/setup.sh" 2>&1 >/dev/null)" || status=$?
echo "status $status; said: $said"
[ "$status" -eq 1 ]
[ "$(printf '%s\n' "$said" | wc -l)" -eq 1 ]
case "$said" in
  *"run "*"as root"*"install sudo first"*) ;;
  *) echo "the line does not say what to do"; exit 1 ;;
esac
case "$said" in *"command not found"*) exit 1 ;; esac
echo "setup_without_sudo: ok"
