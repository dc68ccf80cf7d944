#!/bin/sh
# Checks a built plugin library with readelf.
#   library_test.sh needs READELF LIB FLOOR   no glibc symbol version newer than FLOOR
#   library_test.sh stripped READELF LIB      no debug info in LIB; it is in LIB.debug,
#                                             which LIB's debug link names
set -eu
mode=$1 readelf=$2 lib=$3
case $mode in
needs)
    floor=$4
    versions=$("$readelf" -W -V "$lib" | sed -n '/^Version needs section/,$p' |
        grep -o 'Name: [A-Z]*_[0-9.]*' | sed 's/^Name: //' | sort -uV)
    echo "$lib needs:" $versions
    newest=$(echo "$versions" | sed -n 's/^GLIBC_//p' | sort -V | tail -n 1)
    [ -n "$newest" ] || { echo "no glibc version needs found"; exit 1; }
    highest=$(printf '%s\n%s\n' "$newest" "$floor" | sort -V | tail -n 1)
    [ "$highest" = "$floor" ] || { echo "asks for glibc $newest, more than $floor"; exit 1; }
    echo "newest glibc asked for: $newest (at most $floor)"
    ;;
stripped)
    if "$readelf" -W -S "$lib" | grep -q '\.debug_'; then echo "$lib holds debug info"; exit 1; fi
    "$readelf" -W -S "$lib.debug" | grep -q '\.debug_info' || { echo "$lib.debug holds no debug info"; exit 1; }
    link=$("$readelf" -W -p .gnu_debuglink "$lib" | sed -n 's/^ *\[ *0\] *//p')
    [ "$link" = "$(basename "$lib").debug" ] || { echo "$lib links to \"$link\", not its .debug file"; exit 1; }
    echo "$lib: $(wc -c <"$lib") bytes, debug info in $link ($(wc -c <"$lib.debug") bytes)"
    ;;
*) echo "unknown mode $mode"; exit 2 ;;
esac
