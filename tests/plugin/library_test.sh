#!/bin/sh
# Checks a built plugin library or tool with readelf.
#   library_test.sh needs READELF FILE GLIBC LIBGCC  no glibc symbol version newer than
#                                                    GLIBC, no libgcc_s version newer than
#                                                    LIBGCC, no version of the C++ runtime
#                                                    (it is linked in)
#   library_test.sh stripped READELF LIB             no debug info in LIB; it is in LIB.debug,
#                                                    which LIB's debug link names
set -eu
mode=$1 readelf=$2 lib=$3
# newest PREFIX: the newest version named PREFIX_<number> among $versions, without prefix.
newest() { echo "$versions" | sed -n "s/^$1_\([0-9.]*\)\$/\1/p" | sort -V | tail -n 1; }
# at_most VERSION FLOOR
at_most() { [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -n 1)" = "$2" ]; }
case $mode in
needs)
    glibc_floor=$4 libgcc_floor=$5
    versions=$("$readelf" -W -V "$lib" | sed -n '/^Version needs section/,$p' |
        grep -o 'Name: [A-Z_]*_[0-9.]*' | sed 's/^Name: //' | sort -uV)
    echo "$lib needs:" $versions
    glibc=$(newest GLIBC)
    [ -n "$glibc" ] || { echo "no glibc version needs found"; exit 1; }
    at_most "$glibc" "$glibc_floor" || { echo "asks for glibc $glibc, more than $glibc_floor"; exit 1; }
    libgcc=$(newest GCC)
    [ -z "$libgcc" ] || at_most "$libgcc" "$libgcc_floor" ||
        { echo "asks for libgcc_s of GCC $libgcc, more than $libgcc_floor"; exit 1; }
    runtime=$(echo "$versions" | grep -E '^(GLIBCXX|CXXABI)_' | tr '\n' ' ' || true)
    [ -z "$runtime" ] || { echo "asks for the C++ runtime of the machine: $runtime"; exit 1; }
    echo "newest glibc asked for: $glibc (at most $glibc_floor), newest libgcc_s: ${libgcc:-none} (at most $libgcc_floor)"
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
