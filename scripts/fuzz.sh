#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UBSan) and runs each one for a
# bounded time, one after the other, from its seed corpus and its kept regression inputs.
# A crash fails the run (exit status 1); its input is copied to fuzz/regressions/TARGET/,
# so that every later run, and the regression test of the other builds, replays it.
# Usage: scripts/fuzz.sh [SECONDS]   (seconds per target, default 20)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds == 0)); then
    echo "usage: scripts/fuzz.sh [SECONDS]" >&2
    exit 2
fi
readonly targets=(fuzz_reader_names fuzz_library fuzz_virtual_card fuzz_utility)

bash scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

build=build/fuzz/fuzz
failed=()
started=$SECONDS
for target in "${targets[@]}"; do
    # New inputs go to a work folder, so the corpus in the tree stays small.
    work=$build/work/$target
    artifacts=$build/artifacts/$target
    rm -rf "$work" "$artifacts"
    mkdir -p "$work" "$artifacts" "fuzz/regressions/$target"
    log=$build/$target.log
    status=0
    "$build/$target" -max_total_time="$seconds" -seed=1 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$work" "fuzz/corpus/$target" "fuzz/regressions/$target" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    echo "fuzz: $target: ${runs:-?} executions in ${seconds} s, exit status $status"
    if ((status != 0)); then
        failed+=("$target")
        grep -m 20 -E 'ERROR|SUMMARY|runtime error|deadly signal' "$log" >&2 || true
        for input in "$artifacts"/*; do
            [[ -f $input ]] || continue
            cp "$input" "fuzz/regressions/$target/"
            echo "fuzz: kept $input as fuzz/regressions/$target/$(basename "$input")" >&2
        done
        echo "fuzz: the whole output is in $log" >&2
    fi
done
echo "fuzz: ${#targets[@]} targets in $((SECONDS - started)) s"
if ((${#failed[@]} > 0)); then
    echo "fuzz: failed: ${failed[*]}" >&2
    exit 1
fi
