#!/usr/bin/env bash
# "vbench.sh run" ended by SIGTERM or SIGINT, as a supervisor or an operator ends it (Ctrl-C
# at a terminal too), while COMMAND runs and while the bench is still being set up: COMMAND
# hears of it once, the run ends with COMMAND's status, the bench stops and no temporary
# folder is left behind. A COMMAND that fails on its own leaves the folder with the logs,
# named on stderr.
# Usage: vbench_run_signals_test.sh VBENCH_SCRIPT
set -euo pipefail
script=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/qel-vbench-signals.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# COMMAND: says that it runs, then waits; the signals it gets are written down.
command=$tmp/command.sh
cat >"$command" <<'COMMAND'
#!/usr/bin/env bash
got() {
    echo "$1" >>"$OUT/signals"
    exit "$2"
}
trap 'got INT 130' INT
trap 'got TERM 143' TERM
echo $$ >"$OUT/running"
while :; do sleep 0.1; done
COMMAND
chmod +x "$command"

# Starts the run in its own folder (OUT), its temporary folders in OUT/tmp. A process that
# this script starts in the background would ignore SIGINT: it gets the usual disposition.
start_run() {  # case name, then vbench.sh's arguments
    out=$tmp/$1
    shift
    mkdir -p "$out/tmp"
    (
        trap - INT
        OUT=$out TMPDIR=$out/tmp exec bash "$script" "$@" 2>"$out/stderr"
    ) &
    pid=$!
}

wait_for() {  # file
    local tries
    for ((tries = 0; tries < 300; tries++)); do
        [[ -e $1 ]] && return 0
        sleep 0.1
    done
    return 1
}

ended_with() {  # status expected, case
    local status=0 tries
    for ((tries = 0; tries < 300; tries++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        fail "$2: vbench.sh still runs after 30 s"
        # COMMAND ended, the bench goes as after any COMMAND.
        [[ -s $out/running ]] && kill -KILL "$(cat "$out/running")"
    fi
    wait "$pid" || status=$?
    [[ $status -eq $1 ]] || fail "$2: vbench.sh ended with $status, not $1: $(cat "$out/stderr")"
}

no_folder_left() {  # case
    local left
    left=$(ls -A "$out/tmp")
    [[ -z $left ]] || fail "$1: left $left behind; stderr: $(cat "$out/stderr")"
}

for signal in TERM INT; do
    expected=143
    [[ $signal == INT ]] && expected=130
    start_run "command-$signal" run --no-card -- "$command"
    if ! wait_for "$out/running"; then
        fail "$signal: COMMAND never ran: $(cat "$out/stderr")"
        continue
    fi
    kill -s "$signal" "$pid"
    ended_with "$expected" "$signal while COMMAND runs"
    [[ $(cat "$out/signals" 2>/dev/null) == "$signal" ]] ||
        fail "$signal: COMMAND got '$(cat "$out/signals" 2>/dev/null)', not $signal once"
    no_folder_left "$signal while COMMAND runs"
    [[ ! -s $out/stderr ]] || fail "$signal: said $(cat "$out/stderr")"
done

# Ctrl-C at the terminal that vbench.sh and COMMAND share reaches COMMAND by itself: it
# must not get a second SIGINT from vbench.sh, which would end many programs at once.
out=$tmp/ctrl-c
mkdir -p "$out/tmp"
status=0
OUT=$out TMPDIR=$out/tmp /usr/bin/python3 - "$script" "$command" <<'TERMINAL' || status=$?
import os, pty, sys, time
pid, terminal = pty.fork()
if pid == 0:
    os.execvp("bash", ["bash", sys.argv[1], "run", "--no-card", "--", sys.argv[2]])
for _ in range(300):
    if os.path.exists(os.environ["OUT"] + "/running"):
        break
    time.sleep(0.1)
os.write(terminal, b"\x03")
try:
    while os.read(terminal, 1024):
        pass
except OSError:
    pass
sys.exit(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
TERMINAL
[[ $status -eq 130 ]] || fail "Ctrl-C: vbench.sh ended with $status, not 130"
[[ $(cat "$out/signals" 2>/dev/null) == INT ]] ||
    fail "Ctrl-C: COMMAND got '$(cat "$out/signals" 2>/dev/null)', not INT once"
no_folder_left "Ctrl-C"

# Before COMMAND: the bench is still starting and its card being inserted.
start_run setting-up run -- "$command"
sleep 0.3
kill -s TERM "$pid"
ended_with 143 "TERM while setting up"
no_folder_left "TERM while setting up"

# A failure of COMMAND's own keeps the bench's logs for a look, and says where.
start_run failing run --no-card -- sh -c 'exit 3'
ended_with 3 "a failing COMMAND"
kept=$(ls -A "$out/tmp")
[[ -n $kept && -e $out/tmp/$kept/pcscd.log ]] || fail "a failing COMMAND: no logs kept"
grep -qF "vbench: sh exited with 3; bench logs kept in $out/tmp/$kept" "$out/stderr" ||
    fail "a failing COMMAND: the folder not named: $(cat "$out/stderr")"

((failures == 0)) || exit 1
echo "vbench.sh run ended by signals: passed"
