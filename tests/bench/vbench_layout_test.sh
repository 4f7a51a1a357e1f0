#!/usr/bin/env bash
# The readers that vbench.sh brings up are those qel-bench-layout describes, also at the
# largest count: the same names in the same order, and a card in each slot's port is seen by
# that slot's reader (the first and the last pair: each pair past the first loads a copy of
# the driver of its own).
# Usage: vbench_layout_test.sh VBENCH_SCRIPT READERS
set -euo pipefail
vbench=$1
readers=$2
dir=$(mktemp -d "${TMPDIR:-/tmp}/qel-vbench-layout.XXXXXX")
trap 'bash "$vbench" stop "$dir" >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

expected=$("$QEL_BENCH_LAYOUT" --readers "$readers" | sed -n 's/^reader[0-9]*=//p')
[[ $(wc -l <<<"$expected") -eq $readers ]] || fail "the layout names $expected"

bash "$vbench" start "$dir" --readers "$readers" >/dev/null
listed=$(PCSCLITE_CSOCK_NAME=$dir/run/pcscd.comm "$QEL_LIST_READERS" | cut -f1)
[[ $listed == "$expected" ]] || fail "$(printf 'listed:\n%s\nlayout:\n%s' "$listed" "$expected")"

# What a shell gets from env is the same list.
from_env=$(bash "$vbench" env "$dir" | sed -n 's/^export VBENCH_READER[0-9]*=//p' |
    while read -r quoted; do eval "printf '%s\n' $quoted"; done)
[[ $from_env == "$expected" ]] || fail "$(printf 'env:\n%s\nlayout:\n%s' "$from_env" "$expected")"

last=$((readers - 1))
for slot in 0 "$last"; do bash "$vbench" insert "$dir" --slot "$slot"; done
state=$(PCSCLITE_CSOCK_NAME=$dir/run/pcscd.comm "$QEL_LIST_READERS")
for slot in 0 "$last"; do
    name=$(sed -n "$((slot + 1))p" <<<"$expected")
    grep -qxF "$name"$'\tpresent' <<<"$state" || fail "no card in $name: $state"
done
[[ $(grep -c $'\tpresent$' <<<"$state") -eq 2 ]] || fail "cards in other readers: $state"
echo "$readers readers as the layout says: passed"
