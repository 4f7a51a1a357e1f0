#!/usr/bin/env bash
# Builds the project and starts the reader test utility QelPcScTest.
#
#   scripts/run.sh [QelPcScTest options...]     e.g. scripts/run.sh --pse-loop
#
# - Installs the Debian packages (scripts/install-deps.sh), then configures and builds the
#   dev preset.
# - Uses the system PC/SC service, starting pcscd when it does not answer. When that service
#   lists no reader, starts the virtual bench (scripts/vbench.sh) with a card in its first
#   reader, points the utility at it and stops the bench when the utility ends.
#   A PCSCLITE_CSOCK_NAME already set is taken as the service to use, as it is.
# - Without a display ($DISPLAY empty), starts Xvfb on a free display and tells how to take
#   a screenshot.
# The utility runs in the folder where this script was started: result files and
# Readername.txt are read and written there.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
workdir=$PWD
program=$root/build/dev/utility/QelPcScTest
list_readers=$root/build/dev/tools/list_readers/qel-list-readers
vbench=$root/scripts/vbench.sh

say() { echo "run.sh: $*" >&2; }

bench=""
xvfb_pid=""
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qel-run.XXXXXX")

# Reached only through the EXIT trap, which shellcheck does not follow.
# shellcheck disable=SC2317
cleanup() {
    if [[ -n $bench ]]; then
        say "stopping the virtual bench in $bench"
        "$vbench" stop "$bench" >/dev/null || say "the bench in $bench did not stop cleanly"
        rm -rf "$bench"
    fi
    if [[ -n $xvfb_pid ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

bash "$root/scripts/install-deps.sh"
(cd "$root" && cmake --preset dev &&
    cmake --build --preset dev --target QelPcScTest qel-list-readers qel-virtual-card \
        qel-bench-layout)

start_xvfb() {
    # Xvfb picks the first free display itself and writes its number when it is ready.
    local number_file=$scratch/display deadline=$((SECONDS + 15))
    # A session of its own: a Ctrl+C in the terminal is for the window, which closes in
    # order and needs its display to do so; cleanup ends Xvfb afterwards.
    setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" \
        >"$scratch/xvfb.log" 2>&1 &
    xvfb_pid=$!
    until [[ -s $number_file ]]; do
        if ! kill -0 "$xvfb_pid" 2>/dev/null || ((SECONDS >= deadline)); then
            cat "$scratch/xvfb.log" >&2
            say "Xvfb did not start"
            exit 1
        fi
        sleep 0.05
    done
    local number
    number=$(tr -d '[:space:]' <"$number_file")
    export DISPLAY=":$number"
    say "no display: the window is on Xvfb $DISPLAY (1024x768)."
    say "take a screenshot with:  DISPLAY=$DISPLAY import -window root shot.png"
}

system_service_answers() {
    env -u PCSCLITE_CSOCK_NAME "$list_readers" --quiet --wait service --timeout "$1" \
        >/dev/null 2>&1
}

use_system_service_or_bench() {
    if ! system_service_answers 200; then
        say "the PC/SC service does not answer: starting pcscd"
        local sudo=""
        [[ $(id -u) -eq 0 ]] || sudo=sudo
        $sudo pcscd || true
        system_service_answers 10000 || {
            say "pcscd did not come up"
            exit 1
        }
    fi
    # The virtual reader driver's package gives the system service two readers of its own,
    # "Virtual PCD 00 00" and "00 01", which no card ever reaches: they do not count.
    local readers
    readers=$(env -u PCSCLITE_CSOCK_NAME "$list_readers" 2>/dev/null | grep -v '^Virtual PCD ' ||
        true)
    if [[ -n $readers ]]; then
        say "using the readers of the system PC/SC service:"
        local lines
        mapfile -t lines <<<"$readers"
        printf '  %s\n' "${lines[@]}" >&2
        return
    fi

    # The card takes the PIN from QEL_TEST_CARD_PIN itself, never from its command line;
    # a PIN set only in the utility's settings file is handed to it the same way.
    local pin=${QEL_TEST_CARD_PIN:-}
    local settings=${XDG_CONFIG_HOME:-$HOME/.config}/qelpcsctest/settings.ini
    if [[ -z $pin && -r $settings ]]; then
        pin=$(sed -n 's/^[[:space:]]*TestCardPin[[:space:]]*=[[:space:]]*//p' "$settings" |
            tr -d '\r"' | head -n 1)
    fi
    bench=$(mktemp -d "${TMPDIR:-/tmp}/qel-bench.XXXXXX")
    QEL_TEST_CARD_PIN=$pin "$vbench" start "$bench" -- >/dev/null
    eval "$("$vbench" env "$bench")"
    say "no reader attached: the utility uses the virtual bench in $bench"
    say "  readers \"$VBENCH_READER0\" (with a card) and \"$VBENCH_READER1\" (empty),"
    say "  through PCSCLITE_CSOCK_NAME=$PCSCLITE_CSOCK_NAME"
    say "  take the card out or put it back with: $vbench remove|insert $bench"
}

[[ -n ${DISPLAY:-} ]] || start_xvfb
if [[ -n ${PCSCLITE_CSOCK_NAME:-} ]]; then
    say "using the PC/SC service at PCSCLITE_CSOCK_NAME=$PCSCLITE_CSOCK_NAME"
else
    use_system_service_or_bench
fi

cd "$workdir"
# The window runs in the background so that a stop sent to this script reaches it at once
# (bash runs no trap while a foreground command runs); the bench is stopped once it has
# closed.
program_pid=""
# shellcheck disable=SC2317  # run by the traps below
forward() {
    [[ -n $program_pid ]] && kill "-$1" "$program_pid" 2>/dev/null
    return 0
}
trap 'forward TERM' TERM
trap 'forward INT' INT
trap 'forward HUP' HUP
"$program" "$@" &
program_pid=$!
status=0
while true; do
    if wait "$program_pid"; then status=0; else status=$?; fi
    # A signal taken by a trap ends the wait early: the window may still be closing.
    kill -0 "$program_pid" 2>/dev/null || break
done
exit "$status"
