#!/usr/bin/env bash
# Started from a source checkout, vbench.sh takes the programs that checkout built, even
# when installed programs of the same names are on PATH: a change being tried must not run
# against an older installed card.
# Usage: vbench_prefers_checkout_test.sh VBENCH_SCRIPT CARD LISTER LAYOUT
set -euo pipefail
script=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qel-vbench-checkout.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# A checkout as the script finds it: scripts/ beside build/<preset>/tools/<tool>/.
checkout=$tmp/checkout
mkdir -p "$checkout/scripts" "$tmp/installed"
cp "$script" "$checkout/scripts/vbench.sh"
for built in "$2" "$3" "$4"; do
    name=$(basename "$built")
    folder=$checkout/build/dev/tools/$(basename "$(dirname "$built")")
    mkdir -p "$folder"
    ln -s "$built" "$folder/$name"
    # The installed one only says that it ran.
    printf '#!/bin/sh\necho %s >>"%s"\nexit 1\n' "$name" "$tmp/installed-ran" \
        >"$tmp/installed/$name"
    chmod +x "$tmp/installed/$name"
done

status=0
output=$(env -u QEL_VIRTUAL_CARD -u QEL_LIST_READERS -u QEL_BENCH_LAYOUT \
    PATH="$tmp/installed:$PATH" bash "$checkout/scripts/vbench.sh" run -- "$3") || status=$?
if [[ -e $tmp/installed-ran ]]; then
    echo "installed programs ran in place of the checkout's: $(sort -u "$tmp/installed-ran" | tr '\n' ' ')" >&2
    exit 1
fi
[[ $status -eq 0 ]] || { echo "vbench.sh run exited with $status" >&2; exit 1; }
grep -qxP 'Acme KVR480 00 00\tpresent' <<<"$output" || {
    echo "no card in the first reader: $output" >&2
    exit 1
}
echo "checkout's programs taken: passed"
