#!/usr/bin/env bash
# The example program of the -dev package, as a developer meets it: copied out of the
# installed examples folder, built with what pkg-config says, and run against the service
# double (no reader) or against the installed virtual bench (a card in the first reader).
# Usage: example.sh fake|bench STAGE PREFIX LIBDIR SERVICE_DOUBLE_DIR WORK
#   STAGE: the DESTDIR the installation went to; PREFIX: the install prefix under it.
set -euo pipefail
mode=$1 stage=$2 prefix=$3 libdir=$4 double_dir=$5 work=$6
root=$stage$prefix
# shellcheck source=tests/packaging/staged_pkg_config.sh
source "$(dirname "${BASH_SOURCE[0]}")/staged_pkg_config.sh"
example=$root/share/doc/libxbrpcscwin-dev/examples/xbrpcscwin-demo.c
rm -rf "$work"
mkdir -p "$work"
[[ -f $example ]] || { echo "FAILED: no example at $example" >&2; exit 1; }

use_stage_for_pkg_config "$stage" "$prefix" "$libdir"
# shellcheck disable=SC2046  # the flags are words
cc -std=c99 -Wall -Wextra -Werror "$example" $(pkg-config --cflags --libs xbrpcscwin) \
    -o "$work/demo"

expect() {  # an extended regex that a whole line of the output must match
    grep -Eqx -- "$1" <<<"$output" || { echo "FAILED: no line matches: $1" >&2; exit 1; }
}
case $mode in
    fake)
        output=$(LD_LIBRARY_PATH="$double_dir:$root/$libdir" "$work/demo")
        echo "$output"
        expect 'no reader'
        ;;
    bench)
        output=$(LD_LIBRARY_PATH="$root/$libdir" PATH=/usr/sbin:/usr/bin:/sbin:/bin \
            "$root/bin/qel-vbench" run -- "$work/demo")
        echo "$output"
        expect 'reader 0: Acme KVR480 00 00 \(maker "Acme", slot "KVR480 00 ?"\): card'
        expect 'reader 1: Acme KVR480 00 01 \(maker "Acme", slot "KVR480 00 ?"\): empty'
        expect 'talking to the card in Acme KVR480 00 00'
        expect 'protocol: T=1'
        expect 'ATR: 3B 8F 80 01( [0-9A-F]{2}){16}'
        expect 'ATR check byte: good'
        expect 'card state: powered'
        expect 'response: 6F( [0-9A-F]{2})+ 90 00'
        expect 'status word: 90 00 after [0-9.]+ ms'
        ;;
    *)
        echo "example.sh: unknown mode $mode" >&2
        exit 2
        ;;
esac
expect 'done'
