#!/usr/bin/env bash
# vbench.sh at a shell with four readers: each slot has its own reader and card, a card
# taken out leaves the others in, and stop leaves nothing running.
set -euo pipefail
vbench=$1
list() { PCSCLITE_CSOCK_NAME=$dir/run/pcscd.comm "$QEL_LIST_READERS"; }
expect_list() {  # the expected lines
    local seen
    seen=$(list)
    [[ $seen == "$(printf '%s\n' "$@")" ]] && return
    printf 'expected:\n%s\nseen:\n%s\n' "$(printf '%s\n' "$@")" "$seen" >&2
    exit 1
}

dir=$(mktemp -d "${TMPDIR:-/tmp}/qel-vbench-test.XXXXXX")
trap 'bash "$vbench" stop "$dir" >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT

bash "$vbench" start "$dir" --readers 4 -- >/dev/null
bash "$vbench" insert "$dir" --slot 3
bash "$vbench" insert "$dir" --slot 2
expect_list $'Acme KVR480 00 00\tpresent' $'Acme KVR480 00 01\tempty' \
    $'Acme2 KVR480 00 00\tpresent' $'Acme2 KVR480 00 01\tpresent'
bash "$vbench" remove "$dir" --slot 2
expect_list $'Acme KVR480 00 00\tpresent' $'Acme KVR480 00 01\tempty' \
    $'Acme2 KVR480 00 00\tempty' $'Acme2 KVR480 00 01\tpresent'

pids=$(cat "$dir/pcscd.pid" "$dir/card0.pid" "$dir/card3.pid")
bash "$vbench" stop "$dir"
for pid in $pids; do
    if [[ -e /proc/$pid ]] && [[ $(awk '{print $3}' "/proc/$pid/stat") != Z ]]; then
        echo "process $pid of the bench still runs after stop" >&2
        exit 1
    fi
done
echo "four readers: passed"
