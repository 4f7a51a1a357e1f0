#!/usr/bin/env bash
# Virtual PC/SC bench: a private pcscd with the vpcd virtual reader driver and the virtual
# card qel-virtual-card, so that PC/SC programs run against the real service without
# hardware. Run "vbench.sh --help" for the commands.
set -euo pipefail

readonly FRIENDLY_NAME="Acme KVR480"
readonly VPCD_DRIVER=/usr/lib/pcsc/drivers/serial/libifdvpcd.so
readonly SLOTS=2            # vpcd serves two slots per reader entry: port and port + 1
readonly PORT_FIRST=20000   # below the kernel's ephemeral range, so outgoing
readonly PORT_SPAN=6000     # connections do not take our ports
readonly START_ATTEMPTS=5
readonly SOCKET_PATH_MAX=107
TIMEOUT_S=${VBENCH_TIMEOUT:-10}
SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly SCRIPT_DIR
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
Usage: vbench.sh COMMAND [ARGS]

A private pcscd with two virtual readers, "$FRIENDLY_NAME 00 00" (slot 0) and
"$FRIENDLY_NAME 00 01" (slot 1), that sits beside any system pcscd. Clients reach it
through PCSCLITE_CSOCK_NAME; every bench lives in its own folder DIR, so several
benches can run at once.

Commands:
  start DIR [-- CARD_OPTIONS...]   start pcscd on a free port; with "--", also
                                   insert a card in slot 0. Prints
                                   PCSCLITE_CSOCK_NAME=DIR/run/pcscd.comm
  insert DIR [--slot N] [-- CARD_OPTIONS...]
                                   start a card and wait until the reader sees it
  remove DIR [--slot N]            take the card out and wait until the reader
                                   reports it gone
  stop DIR                         stop the cards and pcscd; nothing stays running
  status DIR                       processes, port and the readers' state
  env DIR                          export lines for a shell: eval "\$(vbench.sh env DIR)"
  exec DIR COMMAND [ARGS...]       run COMMAND against the bench
  run [--slot N | --no-card] [CARD_OPTIONS...] -- COMMAND [ARGS...]
                                   one-shot: a bench in a temporary folder with a
                                   card, COMMAND against it, then everything
                                   stopped; exits with COMMAND's status
  reap [BASE]                      stop and remove every bench BASE/qel-bench-*
                                   (default \$TMPDIR or /tmp) whose owner.pid names
                                   a process that is gone: what a crashed test left

CARD_OPTIONS go to qel-virtual-card (see qel-virtual-card --help), for example
  --pin-file FILE --atr "3B 0F 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE"
  --status B2=6A82 --leave-after 5 --delay 20 -v
The card's PIN comes from QEL_TEST_CARD_PIN or --pin-file, never from a command line;
only the card processes get QEL_TEST_CARD_PIN, pcscd and the helpers do not.

Files in DIR: conf/reader.conf, run/pcscd.comm, pcscd.log, card0.log and
card1.log (one per slot), pcscd.pid, card0.pid, card1.pid, port.

Environment:
  QEL_VIRTUAL_CARD, QEL_LIST_READERS   the two programs; default: beside this
                                       script (as installed), else on PATH, else
                                       the newest build under the source tree
  VBENCH_TIMEOUT                       seconds to wait for any state (default 10)
  QEL_TEST_CARD_PIN                    the cards' PIN (eight characters)
  VBENCH_DEBUG=1                       pcscd logs debug lines and APDUs, VERIFY
                                       data (the PIN) included

Exit status: 0 done, 1 failed, 2 bad usage.
EOF
}

die() {
    echo "vbench: $*" >&2
    exit 1
}

usage_error() {
    echo "vbench: $*" >&2
    echo "Try: vbench.sh --help" >&2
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
    if command -v "$name" >/dev/null 2>&1; then
        command -v "$name"
        return
    fi
    local candidate newest=""
    for candidate in "$SCRIPT_DIR"/../build/*/"$below"/"$name"; do
        [[ -x $candidate && ( -z $newest || $candidate -nt $newest ) ]] && newest=$candidate
    done
    [[ -n $newest ]] || die "cannot find $name: build it, or set $1"
    echo "$newest"
}

card_program() { find_program QEL_VIRTUAL_CARD qel-virtual-card tools/virtual_card; }
list_program() { find_program QEL_LIST_READERS qel-list-readers tools/list_readers; }

# --- bench folder ----------------------------------------------------------------------

bench_dir() {  # makes the folder absolute: the socket path goes to other processes
    [[ -n ${1:-} ]] || usage_error "missing DIR"
    mkdir -p "$1"
    cd "$1" && pwd -P
}

socket_of() { echo "$1/run/pcscd.comm"; }
reader_of() { printf '%s 00 %02d' "$FRIENDLY_NAME" "$1"; }  # slot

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
    reader=$(reader_of "$slot")
    while ((SECONDS < deadline)); do
        list_readers "$dir" --quiet --timeout 200 --wait "$state=$reader" 2>/dev/null && return 0
        if [[ -n $pid ]] && ! owned "$pid" "$mark"; then
            return 1
        fi
    done
    return 1
}

# --- commands --------------------------------------------------------------------------

write_reader_conf() {  # dir, port
    mkdir -p "$1/conf"
    cat >"$1/conf/reader.conf" <<EOF
FRIENDLYNAME "$FRIENDLY_NAME"
DEVICENAME   /dev/null:$2
LIBPATH      $VPCD_DRIVER
EOF
}

port_taken() {
    command -v ss >/dev/null 2>&1 || return 1
    [[ -n $(ss -Hltn "( sport = :$1 or sport = :$(($1 + 1)) )" 2>/dev/null) ]]
}

pick_port() {
    local port
    for _ in $(seq 50); do
        port=$((PORT_FIRST + 2 * (RANDOM % (PORT_SPAN / 2))))
        port_taken "$port" || break
    done
    echo "$port"
}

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

# Ready when the service answers and lists both readers. A pcscd whose port was taken
# starts all the same, without readers: then another port is tried.
pcscd_ready() {  # dir
    local dir=$1 pid mark
    pid=$(read_pid "$dir/pcscd.pid")
    mark=$(pcscd_mark "$dir")
    local deadline=$((SECONDS + TIMEOUT_S))
    while ! list_readers "$dir" --quiet --timeout 100 --wait service 2>/dev/null; do
        owned "$pid" "$mark" && ((SECONDS < deadline)) || return 1
    done
    list_readers "$dir" --quiet --timeout 500 \
        --wait "listed=$(reader_of 0)" --wait "listed=$(reader_of 1)" 2>/dev/null
}

cmd_start() {
    local dir
    dir=$(bench_dir "${1:-}")
    shift
    local card_args=() with_card=0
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
        port=$(pick_port)
        write_reader_conf "$dir" "$port"
        echo "$port" >"$dir/port"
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

parse_slot() {  # value
    if ! [[ $1 =~ ^[0-9]+$ ]] || (($1 >= SLOTS)); then
        usage_error "--slot wants 0 or 1, not '$1'"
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
    port=$(($(cat "$dir/port") + slot))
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
read_slot_options() {  # command, arguments
    local command=$1
    shift
    SLOT=0
    OPTIONS_USED=0
    while [[ $# -gt 0 ]]; do
        if [[ $1 == --slot ]]; then
            SLOT=$(parse_slot "${2:-}")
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
    read_slot_options insert "$@"
    shift "$OPTIONS_USED"
    lock_bench "$dir"
    insert_card "$dir" "$SLOT" "$@"
}

remove_card() {  # dir, slot
    local dir=$1 slot=$2 mark
    [[ -r $dir/port ]] || return 0
    mark=$(card_mark "$(($(cat "$dir/port") + slot))")
    terminate "$(read_pid "$dir/card$slot.pid")" "$mark" || return 1
    rm -f "$dir/card$slot.pid"
}

cmd_remove() {
    local dir
    dir=$(bench_dir "${1:-}")
    shift
    read_slot_options remove "$@"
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
    for slot in $(seq 0 $((SLOTS - 1))); do
        remove_card "$dir" "$slot" || failed=1
    done
    terminate "$(read_pid "$dir/pcscd.pid")" "$(pcscd_mark "$dir")" || failed=1
    ((failed == 0)) || die "some processes of the bench in $dir do not stop"
    rm -f "$dir/pcscd.pid"
}

cmd_status() {
    local dir slot pid port
    dir=$(bench_dir "${1:-}")
    port=$(cat "$dir/port" 2>/dev/null || echo "?")
    pid=$(read_pid "$dir/pcscd.pid")
    if owned "$pid" "$(pcscd_mark "$dir")"; then
        echo "pcscd: running, pid $pid, vpcd ports $port and $((port + 1))"
    else
        echo "pcscd: stopped"
    fi
    for slot in $(seq 0 $((SLOTS - 1))); do
        pid=$(read_pid "$dir/card$slot.pid")
        if [[ $port != "?" ]] && owned "$pid" "$(card_mark $((port + slot)))"; then
            echo "card in slot $slot: running, pid $pid"
        else
            echo "card in slot $slot: none"
        fi
    done
    echo "PCSCLITE_CSOCK_NAME=$(socket_of "$dir")"
    list_readers "$dir" || true
}

cmd_env() {
    local dir
    dir=$(bench_dir "${1:-}")
    printf 'export PCSCLITE_CSOCK_NAME=%q\n' "$(socket_of "$dir")"
    printf 'export VBENCH_READER0=%q\n' "$(reader_of 0)"
    printf 'export VBENCH_READER1=%q\n' "$(reader_of 1)"
}

cmd_exec() {
    local dir
    dir=$(bench_dir "${1:-}")
    shift
    [[ $# -gt 0 ]] || usage_error "exec: missing COMMAND"
    PCSCLITE_CSOCK_NAME=$(socket_of "$dir") with_card_pin exec "$@"
}

cmd_run() {
    local slot=0 with_card=1 card_args=()
    while [[ $# -gt 0 && $1 != -- ]]; do
        case $1 in
            --slot) slot=$(parse_slot "${2:-}"); shift 2 ;;
            --no-card) with_card=0; shift ;;
            *) card_args+=("$1"); shift ;;
        esac
    done
    [[ ${1:-} == -- && $# -gt 1 ]] || usage_error "run: missing -- COMMAND"
    shift
    local dir status=0
    dir=$(mktemp -d "${TMPDIR:-/tmp}/vbench.XXXXXX")
    # The bench goes whatever happens to COMMAND; its logs stay when something failed.
    trap 'cmd_stop "$dir" >/dev/null || true' EXIT
    trap 'exit 130' INT TERM
    "$0" start "$dir" >/dev/null || exit 1
    if ((with_card == 1)); then
        with_card_pin "$0" insert "$dir" --slot "$slot" -- "${card_args[@]}" || exit 1
    fi
    # COMMAND is the caller's own program (a test utility may need the same PIN): it gets
    # the caller's environment back.
    PCSCLITE_CSOCK_NAME=$(socket_of "$dir") with_card_pin "$@" || status=$?
    trap - EXIT INT TERM
    cmd_stop "$dir" || exit 1
    if ((status == 0)); then
        rm -rf "$dir"
    else
        echo "vbench: $1 exited with $status; bench logs kept in $dir" >&2
    fi
    exit "$status"
}

cmd_reap() {
    local base=${1:-${TMPDIR:-/tmp}} dir owner reaped=0
    for dir in "$base"/qel-bench-*/; do
        dir=${dir%/}
        [[ -f $dir/owner.pid ]] || continue
        owner=$(cat "$dir/owner.pid")
        if [[ -n $owner ]] && kill -0 "$owner" 2>/dev/null; then continue; fi
        (cmd_stop "$dir") || echo "vbench: could not stop the bench in $dir" >&2
        rm -rf "$dir"
        reaped=$((reaped + 1))
    done
    ((reaped == 0)) || echo "vbench: stopped $reaped bench(es) whose owner had gone" >&2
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
        reap) cmd_reap "$@" ;;
        -h | --help | help) usage ;;
        "") usage_error "missing COMMAND" ;;
        *) usage_error "unknown command $command" ;;
    esac
}

main "$@"
