#!/usr/bin/env bash
# README's "first card in five minutes", walked as the operator walks it: the virtual bench
# with a card in its first reader, the window in an empty folder, the reader picked from
# the list, PASS, "Save Result" with the name offered, and the two files the README names.
# scripts/run.sh itself is not run: it installs packages, builds, and may start the
# system's pcscd. Its road for a machine without a reader is "vbench.sh start DIR --", the
# window against that bench, and the bench stopped when the window ends, which
# "vbench.sh run -- PROGRAM" is. The operator's hand is the preloaded helper of the window
# tests (a click in the reader list's popup, a click on "Save Result", Enter in the dialog).
# Usage: first_card.sh SOURCE_DIR PROGRAM HAND
set -euo pipefail
source_dir=$1 program=$2 hand=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/first-card.XXXXXX")
run_pid=""
# shellcheck disable=SC2317  # run by the trap
cleanup() {
    [[ -n $run_pid ]] && kill "$run_pid" 2>/dev/null && wait "$run_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAILED: $*" >&2
    echo "--- the window's and the bench's stderr:" >&2
    cat "$work/stderr" >&2
    exit 1
}

mkdir "$work/first"
cd "$work/first"
# The hand goes into the window alone: preloaded into the bench's own programs as well, it
# would make each of them a Qt program that the sanitizer build's leak check fails at exit.
bash "$source_dir/scripts/vbench.sh" run -- env QT_QPA_PLATFORM=offscreen LD_PRELOAD="$hand" \
    QEL_PICK_READER=0 QEL_SAVE_AFTER_PASS=1 ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0" \
    "$program" 2>"$work/stderr" &
run_pid=$!

record=TestSession.csv
deadline=$((SECONDS + 40))
until [[ -f $record ]] && grep -q ',SAVED,' "$record"; do
    kill -0 "$run_pid" 2>/dev/null || fail "the window ended before the result was saved"
    ((SECONDS < deadline)) || fail "no SAVED line in $record within 40 s"
    sleep 0.1
done
# Closing ends the window, then the bench.
kill -TERM "$run_pid"
status=0
wait "$run_pid" || status=$?
run_pid=""
[[ $status -eq 0 ]] || fail "the window and bench ended with $status"

err=$(cat "$work/stderr")
# Step 2: the reader's entry text as the list shows it.
grep -qx 'reader picked: KVR480 00 ' <<<"$err" || fail "the reader KVR480 00 was not picked"
# Step 3: the verdict.
grep -qx 'verdict shown: PASS' <<<"$err" || fail "the verdict did not read PASS"
# Step 4: the name offered is TestResult_0001.log in the folder started from.
grep -qx "save dialog \[.*\] confirmed: $PWD/TestResult_0001.log" <<<"$err" ||
    fail "the save dialog did not offer $PWD/TestResult_0001.log"
[[ -s TestResult_0001.log ]] || fail "no TestResult_0001.log"
grep -q 'ATR' TestResult_0001.log || fail "TestResult_0001.log shows no ATR"
grep -q '\*\*' TestResult_0001.log || fail "TestResult_0001.log shows no masked PIN"
grep -q '47205938\|34 37 32 30 35 39 33 38' TestResult_0001.log &&
    fail "TestResult_0001.log shows the PIN"
# Step 5: the card's line and the SAVED line naming the file.
grep -q ',Acme KVR480 00 00,.*,PASS,' "$record" || fail "$record has no PASS line: $(cat "$record")"
grep -q ',SAVED,.*TestResult_0001\.log' "$record" ||
    fail "$record has no SAVED line naming TestResult_0001.log: $(cat "$record")"
# Nothing else in the folder the window ran in.
shopt -s dotglob nullglob
for file in *; do
    [[ $file == TestSession.csv || $file == TestResult_0001.log ]] ||
        fail "the folder holds more than the README says: $file"
done
echo "first card: PASS, TestResult_0001.log and TestSession.csv as README.md tells"
