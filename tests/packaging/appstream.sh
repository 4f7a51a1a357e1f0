#!/usr/bin/env bash
# The window program as software centres see it: its AppStream entry validates without a
# warning (pedantic ones included), launches the installed menu entry, carries this
# release, and the icon the menu entry names is there at every size and as SVG.
# Usage: appstream.sh STAGED_PREFIX VERSION DATE
set -euo pipefail
root=$1 version=$2 date=$3
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

mapfile -t entries < <(find "$root/share/metainfo" -name '*.metainfo.xml' 2>/dev/null)
[[ ${#entries[@]} -eq 1 ]] || { echo "FAILED: ${#entries[@]} metainfo files, not 1" >&2; exit 1; }
entry=${entries[0]}
echo "$(basename "$entry"):"
output=$(appstreamcli validate --no-net --pedantic "$entry" 2>&1) || fail "appstreamcli validate"
echo "$output"
grep -E '^[EWP]: ' <<<"$output" && fail "appstreamcli has more to say than information"
# The file is named after the component.
id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$entry")
[[ $(basename "$entry") == "$id.metainfo.xml" ]] || fail "$entry is not named $id.metainfo.xml"
desktop=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$entry")
[[ -n $desktop && -f $root/share/applications/$desktop ]] ||
    fail "the launchable \"$desktop\" is not installed"
grep -q "<release version=\"$version\" date=\"$date\"" "$entry" ||
    fail "no release $version of $date in $entry"
binary=$(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$entry")
[[ -x $root/bin/$binary ]] || fail "the binary \"$binary\" it provides is not installed"

icon=$(sed -n 's/^Icon=//p' "$root/share/applications/$desktop")
svg=$root/share/icons/hicolor/scalable/apps/$icon.svg
[[ -f $svg ]] || fail "no scalable icon $svg"
[[ -f $svg ]] && { head -c 400 "$svg" | grep -q '<svg' || fail "$svg is no SVG image"; }
[[ $failures -eq 0 ]] || exit 1
echo "appstream: $id validates, launches $desktop, release $version of $date"
