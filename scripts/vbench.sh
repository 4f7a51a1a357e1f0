#!/usr/bin/env bash
# Virtual PC/SC bench: a private pcscd with the vpcd virtual reader driver and the virtual
# card qel-virtual-card, so that PC/SC programs run against the real service without
# hardware. Run "vbench.sh --help" for the commands.
set -euo pipefail

# The bench's layout (reader names, ports, reader.conf, driver copies) comes from
# qel-bench-layout, which the tests' bench shares; this script runs the processes.
readonly START_ATTEMPTS=5
readonly SOCKET_PATH_MAX=107
TIMEOUT_S=${VBENCH_TIMEOUT:-10}
SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly SCRIPT_DIR
# The name it was started by: qel-vbench as installed, vbench.sh in the source tree.
PROGRAM=$(basename "$0")
readonly PROGRAM
# The card's PIN goes to the card process alone: pcscd, the helpers and anything else the
# bench starts never see it in their environment.
CARD_PIN_SET=${QEL_TEST_CARD_PIN+1}
CARD_PIN=${QEL_TEST_CARD_PIN-}
readonly CARD_PIN_SET CARD_PIN
unset QEL_TEST_CARD_PIN

with_card_pin() {  # command and arguments, run with the card's PIN in its environment
    if [[ -n $CARD_PIN_SET ]]; then
        QEL_TEST_CARD_PIN=$CARD_PIN "$@"
    else
        "$@"
    fi
}

usage() {
    cat <<EOF
Usage: $PROGRAM COMMAND [ARGS]

A private pcscd with virtual readers that sits beside any system pcscd: by default
two, "Acme KVR480 00 00" (slot 0) and "Acme KVR480 00 01" (slot 1); with
--readers N, N of them in pairs, the next pair "Acme2 KVR480 00 00" (slot 2) and
"Acme2 KVR480 00 01" (slot 3), then "Acme3 ..." and so on (qel-bench-layout --help).
Clients reach it through
PCSCLITE_CSOCK_NAME; every bench lives in its own folder DIR, so several benches can
run at once.

Commands:
  start DIR [--readers N] [-- CARD_OPTIONS...]
                                   start pcscd on free ports with N readers (an even
                                   count from 2 to 16, default 2); with "--",
                                   also insert a card in slot 0. Prints
                                   PCSCLITE_CSOCK_NAME=DIR/run/pcscd.comm
  insert DIR [--slot N] [-- CARD_OPTIONS...]
                                   start a card in the reader of slot N (default 0)
                                   and wait until the reader sees it
  remove DIR [--slot N]            take the card out and wait until the reader
                                   reports it gone
  stop DIR                         stop the cards and pcscd; nothing stays running
  status DIR                       processes, port and the readers' state
  env DIR                          export lines for a shell: eval "\$($PROGRAM env DIR)"
  exec DIR COMMAND [ARGS...]       run COMMAND against the bench
  run [--slot N | --no-card] [CARD_OPTIONS...] -- COMMAND [ARGS...]
                                   one-shot: a bench in a temporary folder with a
                                   card, COMMAND against it, then everything
                                   stopped; exits with COMMAND's status

CARD_OPTIONS go to qel-virtual-card (see qel-virtual-card --help), for example
  --pin-file FILE --atr "3B 0F 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE"
  --status B2=6A82 --leave-after 5 --delay 20 -v
The card's PIN comes from QEL_TEST_CARD_PIN or --pin-file, never from a command line;
only the card processes get QEL_TEST_CARD_PIN, pcscd and the helpers do not.

Environment:
  QEL_VIRTUAL_CARD                     the qel-virtual-card to start; default:
                                       beside this script (as installed), else
                                       the newest build of the source tree this
                                       script is in, else on PATH
  QEL_LIST_READERS                     the qel-list-readers to use; default: as
                                       for QEL_VIRTUAL_CARD
  QEL_BENCH_LAYOUT                     the qel-bench-layout to use; default: as
                                       for QEL_VIRTUAL_CARD
  VBENCH_TIMEOUT                       seconds to wait for any state (default 10)
  QEL_TEST_CARD_PIN                    the cards' PIN (eight characters)
  VBENCH_DEBUG=1                       pcscd logs debug lines and APDUs, VERIFY
                                       data (the PIN) included

Exit statuses and files: see qel-vbench(1).

Options:
  -h, --help                       this text
  --version                        the version, and exit
EOF
}

# The version every program of the bench prints, the bench's layout tool's among them.
version() {
    local line
    line=$("$(layout_program)" --version) || die "cannot ask qel-bench-layout its version"
    echo "$PROGRAM ${line##* }"
}

die() {
    echo "vbench: $*" >&2
    exit 1
}

usage_error() {
    echo "vbench: $*" >&2
    echo "Try: $PROGRAM --help" >&2
    exit 2
}

# --- programs -------------------------------------------------------------------------

find_program() {  # env variable, program name, path below a build folder
    local from_env=${!1:-} name=$2 below=$3
    if [[ -n $from_env ]]; then
        [[ -x $from_env ]] || die "$1=$from_env is not an executable"
        echo "$from_env"
        return
    fi
    # Installed, the script sits beside its own programs: those, not another version's.
    if [[ -x $SCRIPT_DIR/$name ]]; then
        echo "$SCRIPT_DIR/$name"
        return
    fi
    # In a source checkout, what that checkout built, not an older installed version.
    local candidate newest=""
    for candidate in "$SCRIPT_DIR"/../build/*/"$below"/"$name"; do
        [[ -x $candidate && ( -z $newest || $candidate -nt $newest ) ]] && newest=$candidate
    done
    if [[ -n $newest ]]; then
        echo "$newest"
        return
    fi
    command -v "$name" 2>/dev/null || die "cannot find $name: build it, or set $1"
}

card_program() { find_program QEL_VIRTUAL_CARD qel-virtual-card tools/virtual_card; }
list_program() { find_program QEL_LIST_READERS qel-list-readers tools/list_readers; }
layout_program() { find_program QEL_BENCH_LAYOUT qel-bench-layout tools/bench_layout; }

# --- bench folder ----------------------------------------------------------------------

bench_dir() {  # makes the folder absolute: the socket path goes to other processes
    [[ -n ${1:-} ]] || usage_error "missing DIR"
    mkdir -p "$1"
    cd "$1" && pwd -P
}

socket_of() { echo "$1/run/pcscd.comm"; }

# A value of the bench's layout, written at start; a bench not started yet has the default
# layout.
layout_value() {  # dir, key
    local bin
    if [[ -n $1 && -r $1/layout ]]; then
        sed -n "s/^$2=//p" "$1/layout"
    else
        bin=$(layout_program) || exit 1
        "$bin" | sed -n "s/^$2=//p"
    fi
}
reader_of() { layout_value "$1" "reader$2"; }  # dir, slot
readers_in() { layout_value "$1" readers; }  # dir
port_of() { if [[ -r $1/layout ]]; then layout_value "$1" "port$2"; fi; }  # dir, slot

# One command at a time per bench. Every process started under the lock gets 9>&-, or it
# would hold the lock for its whole life.
lock_bench() {
    exec 9>"$1/.lock"
    flock 9
}

# --- processes -------------------------------------------------------------------------

# Alive and still the process we started: a zombie counts as gone, and a recycled
# process id fails the command-line check.
owned() {  # pid, text that its command line holds
    local pid=$1 mark=$2 stat args=()
    [[ -n $pid ]] || return 1
    read -r stat 2>/dev/null <"/proc/$pid/stat" || return 1
    stat=${stat##*) }
    [[ ${stat%% *} != Z ]] || return 1
    mapfile -d '' args 2>/dev/null <"/proc/$pid/cmdline" || return 1
    [[ "${args[*]} " == *"$mark"* ]]
}

read_pid() { if [[ -r $1 ]]; then cat "$1"; fi; }

wait_gone() {  # pid, mark, seconds
    local deadline=$((SECONDS + $3))
    while owned "$1" "$2"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.01
    done
}

terminate() {  # pid, mark: SIGTERM, then SIGKILL when it does not end in time
    owned "$1" "$2" || return 0
    kill -TERM "$1" 2>/dev/null || true
    wait_gone "$1" "$2" "$TIMEOUT_S" && return 0
    echo "vbench: process $1 ignored SIGTERM, killing it" >&2
    kill -KILL "$1" 2>/dev/null || true
    wait_gone "$1" "$2" "$TIMEOUT_S"
}

# What the command lines hold: the bench's own configuration file, the card's own port.
pcscd_mark() { echo "$1/conf/reader.conf"; }
card_mark() { echo "--port $1 "; }

# --- readers ---------------------------------------------------------------------------

LIST_BIN=""
list_readers() {  # dir, args for qel-list-readers
    local dir=$1
    shift
    [[ -n $LIST_BIN ]] || LIST_BIN=$(list_program)
    PCSCLITE_CSOCK_NAME=$dir/run/pcscd.comm "$LIST_BIN" "$@"
}

# Polls until the reader of the slot reports the state, while the process that should
# bring it about is alive; the process dying ends the wait at once.
wait_reader() {  # dir, slot, present|absent, pid to watch, its mark (optional)
    local dir=$1 slot=$2 state=$3 pid=${4:-} mark=${5:-}
    local deadline=$((SECONDS + TIMEOUT_S)) reader
    reader=$(reader_of "$dir" "$slot")
    while ((SECONDS < deadline)); do
        list_readers "$dir" --quiet --timeout 200 --wait "$state=$reader" 2>/dev/null && return 0
        if [[ -n $pid ]] && ! owned "$pid" "$mark"; then
            return 1
        fi
    done
    return 1
}

# --- commands --------------------------------------------------------------------------

# pcscd 1.9.9 always serves /run/pcscd/pcscd.comm, so it runs in a mount namespace of
# its own where that folder is the bench's run folder. /run/pcscd need not exist on the
# host, hence a private tmpfs over /run to create it in.
launch_pcscd() {  # dir
    local dir=$1 debug="" ns=(unshare --mount --propagation private)
    [[ ${VBENCH_DEBUG:-0} == 1 ]] && debug="-d -a"
    [[ $(id -u) -eq 0 ]] || ns=(unshare -r --mount --propagation private)
    mkdir -p "$dir/run"
    rm -f "$dir/run/pcscd.comm" "$dir/run/pcscd.pid"
    # shellcheck disable=SC2016 # expanded by the inner shell
    "${ns[@]}" sh -c 'mount -t tmpfs -o mode=0755,size=1m qel-bench /run &&
        mkdir /run/pcscd && mount --bind "$1" /run/pcscd && exec pcscd -f $2 -c "$3"' \
        qel-bench "$dir/run" "$debug" "$dir/conf/reader.conf" \
        </dev/null >>"$dir/pcscd.log" 2>&1 9>&- &
    echo $! >"$dir/pcscd.pid"
}

# Ready when the service answers and lists every reader. A pcscd whose port was taken
# starts all the same, without readers: then another port is tried.
pcscd_ready() {  # dir
    local dir=$1 pid mark slot waits=()
    pid=$(read_pid "$dir/pcscd.pid")
    mark=$(pcscd_mark "$dir")
    local deadline=$((SECONDS + TIMEOUT_S))
    while ! list_readers "$dir" --quiet --timeout 100 --wait service 2>/dev/null; do
        owned "$pid" "$mark" && ((SECONDS < deadline)) || return 1
    done
    for ((slot = 0; slot < $(readers_in "$dir"); slot++)); do
        waits+=(--wait "listed=$(reader_of "$dir" "$slot")")
    done
    list_readers "$dir" --quiet --timeout 1000 "${waits[@]}" 2>/dev/null
}

cmd_start() {
    local dir
    dir=$(bench_dir "${1:-}")
    shift
    local card_args=() with_card=0 layout_args=() layout_bin problem status=0
    layout_bin=$(layout_program)
    if [[ ${1:-} == --readers ]]; then
        layout_args=(--readers "${2:-}")
        problem=$("$layout_bin" "${layout_args[@]}" 2>&1 >/dev/null) || status=$?
        ((status != 2)) || usage_error "${problem#qel-bench-layout: }"
        ((status == 0)) || die "$problem"
        shift 2
    fi
    if [[ ${1:-} == -- ]]; then
        shift
        with_card=1
        card_args=("$@")
    elif [[ $# -gt 0 ]]; then
        usage_error "start: unexpected $1"
    fi
    (($(echo -n "$(socket_of "$dir")" | wc -c) <= SOCKET_PATH_MAX)) ||
        die "the folder path is too long for a socket: $dir"
    ((with_card == 0)) || with_card_pin "$(card_program)" --check "${card_args[@]}" || exit 2
    list_program >/dev/null
    lock_bench "$dir"
    owned "$(read_pid "$dir/pcscd.pid")" "$(pcscd_mark "$dir")" &&
        die "a bench is already running in $dir"

    local attempt port
    for attempt in $(seq "$START_ATTEMPTS"); do
        # Free ports picked anew each time, with the reader.conf and driver copies for them.
        "$layout_bin" "${layout_args[@]}" --write "$dir/conf" >"$dir/layout.new" 9>&- ||
            die "cannot write the bench's configuration into $dir/conf"
        mv "$dir/layout.new" "$dir/layout"
        port=$(port_of "$dir" 0)
        echo "=== vbench start, port $port" >>"$dir/pcscd.log"
        launch_pcscd "$dir"
        pcscd_ready "$dir" && break
        echo "vbench: no readers on port $port (attempt $attempt), trying another" >&2
        terminate "$(read_pid "$dir/pcscd.pid")" "$(pcscd_mark "$dir")" || true
        ((attempt < START_ATTEMPTS)) || die "pcscd did not come up; see $dir/pcscd.log"
    done
    echo "PCSCLITE_CSOCK_NAME=$(socket_of "$dir")"
    ((with_card == 0)) || insert_card "$dir" 0 "${card_args[@]}"
}

parse_slot() {  # value, count of readers
    if ! [[ $1 =~ ^[0-9]+$ ]] || (($1 >= $2)); then
        usage_error "--slot wants 0 to $(($2 - 1)), not '$1'"
    fi
    echo "$1"
}

insert_card() {  # dir, slot, card options
    local dir=$1 slot=$2
    shift 2
    local port pid mark card
    card=$(card_program)
    with_card_pin "$card" --check "$@" || exit 2
    owned "$(read_pid "$dir/pcscd.pid")" "$(pcscd_mark "$dir")" || die "no bench runs in $dir"
    port=$(port_of "$dir" "$slot")
    mark=$(card_mark "$port")
    owned "$(read_pid "$dir/card$slot.pid")" "$mark" &&
        die "slot $slot already holds a card; remove it first"
    echo "=== vbench insert: $*" >>"$dir/card$slot.log"
    # exec: the pid taken below must be the card itself, not a subshell around it.
    with_card_pin exec "$card" --port "$port" "$@" </dev/null >>"$dir/card$slot.log" 2>&1 9>&- &
    pid=$!
    echo "$pid" >"$dir/card$slot.pid"
    wait_reader "$dir" "$slot" present "$pid" "$mark" && return 0
    terminate "$pid" "$mark" || true
    tail -n 5 "$dir/card$slot.log" >&2
    die "the reader did not see the card in slot $slot"
}

# The options of insert and remove after DIR: "--slot N", then for insert "--" and the card
# options. Sets SLOT and OPTIONS_USED, the count of arguments taken.
read_slot_options() {  # command, dir, arguments
    local command=$1 readers
    readers=$(readers_in "$2")
    shift 2
    SLOT=0
    OPTIONS_USED=0
    while [[ $# -gt 0 ]]; do
        if [[ $1 == --slot ]]; then
            SLOT=$(parse_slot "${2:-}" "$readers")
            OPTIONS_USED=$((OPTIONS_USED + 2))
            shift 2
        elif [[ $1 == -- && $command == insert ]]; then
            OPTIONS_USED=$((OPTIONS_USED + 1))
            return
        else
            usage_error "$command: unexpected $1"
        fi
    done
}

cmd_insert() {
    local dir
    dir=$(bench_dir "${1:-}")
    shift
    read_slot_options insert "$dir" "$@"
    shift "$OPTIONS_USED"
    lock_bench "$dir"
    insert_card "$dir" "$SLOT" "$@"
}

remove_card() {  # dir, slot
    local dir=$1 slot=$2 mark port
    port=$(port_of "$dir" "$slot")
    [[ -n $port ]] || return 0
    mark=$(card_mark "$port")
    terminate "$(read_pid "$dir/card$slot.pid")" "$mark" || return 1
    rm -f "$dir/card$slot.pid"
}

cmd_remove() {
    local dir
    dir=$(bench_dir "${1:-}")
    shift
    read_slot_options remove "$dir" "$@"
    lock_bench "$dir"
    remove_card "$dir" "$SLOT" || die "the card in slot $SLOT does not stop"
    if owned "$(read_pid "$dir/pcscd.pid")" "$(pcscd_mark "$dir")"; then
        wait_reader "$dir" "$SLOT" absent || die "the reader still reports a card in slot $SLOT"
    fi
}

cmd_stop() {
    local dir slot failed=0
    dir=$(bench_dir "${1:-}")
    lock_bench "$dir"
    # Without a layout no card was ever started here.
    if [[ -r $dir/layout ]]; then
        for ((slot = 0; slot < $(readers_in "$dir"); slot++)); do
            remove_card "$dir" "$slot" || failed=1
        done
    fi
    terminate "$(read_pid "$dir/pcscd.pid")" "$(pcscd_mark "$dir")" || failed=1
    ((failed == 0)) || die "some processes of the bench in $dir do not stop"
    rm -f "$dir/pcscd.pid"
}

cmd_status() {
    local dir slot pid port readers
    dir=$(bench_dir "${1:-}")
    readers=$(readers_in "$dir")
    pid=$(read_pid "$dir/pcscd.pid")
    if owned "$pid" "$(pcscd_mark "$dir")"; then
        echo "pcscd: running, pid $pid, vpcd ports $(port_of "$dir" 0) to" \
            "$(port_of "$dir" $((readers - 1)))"
    else
        echo "pcscd: stopped"
    fi
    for ((slot = 0; slot < readers; slot++)); do
        pid=$(read_pid "$dir/card$slot.pid")
        port=$(port_of "$dir" "$slot")
        if [[ -n $port ]] && owned "$pid" "$(card_mark "$port")"; then
            echo "card in slot $slot: running, pid $pid"
        else
            echo "card in slot $slot: none"
        fi
    done
    echo "PCSCLITE_CSOCK_NAME=$(socket_of "$dir")"
    list_readers "$dir" || true
}

cmd_env() {
    local dir slot
    dir=$(bench_dir "${1:-}")
    printf 'export PCSCLITE_CSOCK_NAME=%q\n' "$(socket_of "$dir")"
    for ((slot = 0; slot < $(readers_in "$dir"); slot++)); do
        printf 'export VBENCH_READER%d=%q\n' "$slot" "$(reader_of "$dir" "$slot")"
    done
}

cmd_exec() {
    local dir
    dir=$(bench_dir "${1:-}")
    shift
    [[ $# -gt 0 ]] || usage_error "exec: missing COMMAND"
    PCSCLITE_CSOCK_NAME=$(socket_of "$dir") with_card_pin exec "$@"
}

# The one-shot bench of "run": its folder, COMMAND's process while it runs and the signal
# that asked the run to end, if any.
RUN_DIR=""
RUN_CHILD=""
RUN_SIGNAL=""

# Whether a SIGINT or SIGHUP came from the terminal (Ctrl-C, a hang-up): this process is
# then in the terminal's foreground process group, and COMMAND, in the same group, got the
# signal as well.
from_terminal() {
    local stat fields
    stat=$(<"/proc/$$/stat")
    read -r -a fields <<<"${stat##*) }"
    # fields: state, ppid, pgrp, session, tty_nr, tpgid
    [[ ${fields[5]} -gt 0 && ${fields[5]} == "${fields[2]}" ]]
}

# Ends the one-shot bench: stopped, and its folder removed when COMMAND succeeded or a
# signal ended the run; kept with its logs, and named, when something failed.
end_run() {  # exit status, what failed ("" for nothing)
    local status=$1 failure=$2
    trap - EXIT INT TERM HUP
    if [[ -n $RUN_DIR ]]; then
        cmd_stop "$RUN_DIR" >/dev/null || failure="the bench did not stop"
        if [[ -z $failure ]]; then
            rm -rf "$RUN_DIR"
        else
            echo "vbench: $failure; bench logs kept in $RUN_DIR" >&2
        fi
    fi
    exit "$status"
}

# A signal to this process. Before COMMAND runs, the bench goes at once; while it runs,
# COMMAND is told (unless the terminal told it already), and the run ends with it.
run_signalled() {  # signal name, its number
    # $! already names COMMAND between its start and RUN_CHILD's assignment.
    local child=${RUN_CHILD:-${!:-}}
    [[ -n $child ]] || end_run $((128 + $2)) ""
    RUN_SIGNAL=$1
    if [[ $1 == TERM ]] || ! from_terminal; then
        kill -s "$1" "$child" 2>/dev/null || true
    fi
}

cmd_run() {
    local slot=0 with_card=1 card_args=()
    while [[ $# -gt 0 && $1 != -- ]]; do
        case $1 in
            --slot) slot=$(parse_slot "${2:-}" "$(readers_in "")"); shift 2 ;;
            --no-card) with_card=0; shift ;;
            *) card_args+=("$1"); shift ;;
        esac
    done
    [[ ${1:-} == -- && $# -gt 1 ]] || usage_error "run: missing -- COMMAND"
    shift
    local status
    # The bench goes whatever ends the run, a signal included.
    trap 'end_run $? "the bench could not be set up"' EXIT
    trap 'run_signalled INT 2' INT
    trap 'run_signalled TERM 15' TERM
    trap 'run_signalled HUP 1' HUP
    RUN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/vbench.XXXXXX")
    "$0" start "$RUN_DIR" >/dev/null || exit 1
    if ((with_card == 1)); then
        with_card_pin "$0" insert "$RUN_DIR" --slot "$slot" -- "${card_args[@]}" || exit 1
    fi
    # COMMAND is the caller's own program (a test utility may need the same PIN): it gets
    # the caller's environment back, its stdin, and the signals' usual dispositions, which
    # the shell would set to ignore Ctrl-C for a process it does not wait for in the
    # foreground. It runs beside this shell so that a signal here reaches it at once.
    (
        trap - INT QUIT
        PCSCLITE_CSOCK_NAME=$(socket_of "$RUN_DIR") with_card_pin exec "$@"
    ) <&0 &
    RUN_CHILD=$!
    # A signal's trap ends a wait early (128 + the signal's number) while COMMAND runs on.
    local ended
    while :; do
        status=0
        wait "$RUN_CHILD" || status=$?
        if ((status <= 128)) || ! kill -0 "$RUN_CHILD" 2>/dev/null; then
            break
        fi
    done
    # Asked again, the wait tells COMMAND's own status, also when the signal came as it
    # ended; unless the shell lost it then (-1): the signal's status stands.
    ended=0
    wait "$RUN_CHILD" || ended=$?
    ((ended < 0 || ended > 255)) || status=$ended
    if [[ -n $RUN_SIGNAL ]] || ((status == 0)); then
        end_run "$status" ""
    else
        end_run "$status" "$1 exited with $status"
    fi
}

main() {
    local command=${1:-}
    [[ $# -gt 0 ]] && shift
    case $command in
        start) cmd_start "$@" ;;
        insert) cmd_insert "$@" ;;
        remove) cmd_remove "$@" ;;
        stop) cmd_stop "$@" ;;
        status) cmd_status "$@" ;;
        env) cmd_env "$@" ;;
        exec) cmd_exec "$@" ;;
        run) cmd_run "$@" ;;
        -h | --help | help) usage ;;
        --version) version ;;
        "") usage_error "missing COMMAND" ;;
        *) usage_error "unknown command $command" ;;
    esac
}

main "$@"
