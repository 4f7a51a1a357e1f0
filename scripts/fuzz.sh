#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UBSan) and runs each one for a
# bounded time, as many at once as there are cores, from its seed corpus and its kept regression inputs.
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
readonly targets=(fuzz_reader_names fuzz_library fuzz_virtual_card fuzz_utility fuzz_report fuzz_script)

bash scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

build=build/fuzz/fuzz
# Each target is one process on one core: as many run at once as there are cores, so the
# same seconds per target take a fraction of the wall time.
at_once=$(nproc)

# Runs one target; its exit status goes to $build/TARGET.status.
run_target() {
    local target=$1 work artifacts log status=0
    # New inputs go to a work folder, so the corpus in the tree stays small.
    work=$build/work/$target
    artifacts=$build/artifacts/$target
    rm -rf "$work" "$artifacts"
    mkdir -p "$work" "$artifacts" "fuzz/regressions/$target"
    log=$build/$target.log
    "$build/$target" -max_total_time="$seconds" -seed=1 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$work" "fuzz/corpus/$target" "fuzz/regressions/$target" >"$log" 2>&1 || status=$?
    echo "$status" >"$build/$target.status"
}

started=$SECONDS
for target in "${targets[@]}"; do
    while (($(jobs -rp | wc -l) >= at_once)); do wait -n || true; done
    run_target "$target" &
done
wait

failed=()
for target in "${targets[@]}"; do
    log=$build/$target.log
    artifacts=$build/artifacts/$target
    status=$(cat "$build/$target.status" 2>/dev/null || echo "?")
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    echo "fuzz: $target: ${runs:-?} executions in ${seconds} s, exit status $status"
    if [[ $status != 0 ]]; then
        failed+=("$target")
        # A CI machine's files are gone after the run: what failed, where, and the input
        # itself (base64) are printed here, so the failure can be replayed anywhere.
        grep -m 40 -E 'ERROR|SUMMARY|runtime error|deadly signal|^fuzz check failed|^ +#[0-9]+ ' \
            "$log" >&2 || true
        for input in "$artifacts"/*; do
            [[ -f $input ]] || continue
            cp "$input" "fuzz/regressions/$target/"
            echo "fuzz: kept $input as fuzz/regressions/$target/$(basename "$input")" >&2
            echo "fuzz: its bytes in base64: $(base64 -w 0 "$input" | head -c 4096)" >&2
        done
        echo "fuzz: the whole output is in $log" >&2
    fi
done
echo "fuzz: ${#targets[@]} targets in $((SECONDS - started)) s, $at_once at a time"
if ((${#failed[@]} > 0)); then
    echo "fuzz: failed: ${failed[*]}" >&2
    exit 1
fi
