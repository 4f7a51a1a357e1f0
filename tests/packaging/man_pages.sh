#!/usr/bin/env bash
# Every installed program has a man page, and every page renders without a warning.
# Usage: man_pages.sh STAGED_PREFIX
set -euo pipefail
root=$1
failures=0
warnings=$(mktemp)
trap 'rm -f "$warnings"' EXIT
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

for program in "$root"/bin/*; do
    name=$(basename "$program")
    [[ -f $root/share/man/man1/$name.1.gz ]] || fail "$name has no man page"
done
for page in "$root"/share/man/man1/*; do
    name=$(basename "$page" .1.gz)
    [[ -x $root/bin/$name ]] || fail "$page names no installed program"
    text=$(MANWIDTH=80 man --warnings=w -l "$page" 2>"$warnings") || fail "man -l $page"
    [[ -s $warnings ]] && fail "$page: $(cat "$warnings")"
    for section in NAME SYNOPSIS DESCRIPTION; do
        grep -q "^$section" <<<"$text" || fail "$page has no $section section"
    done
    grep -Eq "^ *$name +- " <<<"$text" || fail "$page does not name $name"
    # Every program of ours answers --version; the bench script is a script.
    if [[ $name != qel-vbench ]]; then
        grep -Eq -- "^ +(-[vV], )?--version$" <<<"$text" || fail "$page has no --version"
    fi
    # An option whose meaning starts on its own line must not be glued to it as one term.
    glued=$(zcat "$page" | grep -E '^\.B .*[^ ]  +[^ ]' || true)
    [[ -z $glued ]] || fail "$page: an option and its meaning run together: $glued"
done
[[ $failures -eq 0 ]] || exit 1
echo "man pages: $(find "$root/share/man/man1" -name '*.1.gz' | wc -l) pages render cleanly"
