#!/usr/bin/env bash
# The installed bench script starts the installed virtual card: with neither the variables
# nor the programs on PATH nor a build tree beside it, a card must still be in the reader.
# Usage: installed_bench.sh STAGED_PREFIX
set -euo pipefail
bin=$1/bin
output=$(env -u QEL_VIRTUAL_CARD -u QEL_LIST_READERS PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    "$bin/qel-vbench" run -- "$bin/qel-list-readers")
echo "$output"
grep -qxP 'Acme KVR480 00 00\tpresent' <<<"$output"
