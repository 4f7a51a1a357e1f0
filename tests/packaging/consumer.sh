#!/usr/bin/env bash
# Builds an outside program against the staged installation, the pkg-config way or the CMake
# way, runs it against the service double and checks that the staged library answered.
# Usage: consumer.sh pkg-config|find-package STAGE PREFIX LIBDIR SERVICE_DOUBLE_DIR WORK
#   STAGE: the DESTDIR the installation went to; PREFIX: the install prefix under it.
set -euo pipefail
mode=$1 stage=$2 prefix=$3 libdir=$4 double_dir=$5 work=$6
root=$stage$prefix
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/consumer" && pwd)
# shellcheck source=tests/packaging/staged_pkg_config.sh
source "$(dirname "${BASH_SOURCE[0]}")/staged_pkg_config.sh"
rm -rf "$work"
mkdir -p "$work"

case $mode in
    pkg-config)
        use_stage_for_pkg_config "$stage" "$prefix" "$libdir"
        flags=$(pkg-config --cflags --libs xbrpcscwin)
        echo "pkg-config: $flags"
        # shellcheck disable=SC2086  # the flags are words
        cc -std=c99 -Wall -Wextra -Werror "$source_dir/consumer.c" $flags -ldl -o "$work/consumer"
        ;;
    find-package)
        cmake -S "$source_dir" -B "$work" -G Ninja -DCMAKE_PREFIX_PATH="$root"
        cmake --build "$work"
        ;;
    *)
        echo "consumer.sh: unknown mode $mode" >&2
        exit 2
        ;;
esac

output=$(LD_LIBRARY_PATH="$double_dir:$root/$libdir" "$work/consumer")
echo "$output"
library=$(sed -n 's/^library: //p' <<<"$output")
service=$(sed -n 's/^service: //p' <<<"$output")
if [[ $(realpath "$library") != $(realpath "$root/$libdir/libXbrPcScWin.so.1") ]]; then
    echo "FAILED: the library came from $library, not from the staged installation" >&2
    exit 1
fi
if [[ $(realpath "$service") != $(realpath "$double_dir/libpcsclite.so.1") ]]; then
    echo "FAILED: the service came from $service, not from the double" >&2
    exit 1
fi
