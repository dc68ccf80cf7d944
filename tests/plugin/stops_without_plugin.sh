#!/bin/sh
# Runs each plugin test executable on a plugin path that does not load: every one must
# fail in the ordinary way (GoogleTest's exit status 1); none may crash.
#   stops_without_plugin.sh EMULATOR TEST...    EMULATOR: empty for native runs
set -u
emulator=$1
shift
status=0
for test in "$@"; do
    output=$(KAVREL_PLUGIN=/nonexistent/Kavrel.so $emulator "$test" 2>&1)
    code=$?
    if [ "$code" -ne 1 ]; then
        echo "$(basename "$test"): exit status $code"
        printf '%s\n' "$output" | tail -n 5
        status=1
    fi
done
[ $status -eq 0 ] && echo "$# test executables stopped at the missing plugin"
exit $status
