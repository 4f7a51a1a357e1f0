#!/usr/bin/env bash
# Every installed program has a man page, and so has every function the installed library
# exports; every page has the sections a reader looks for, a date, and renders without a
# warning; the library's page names every Return code of the installed header with its
# value, and no other. Each program, started by its name as a user starts it, names itself
# so in its --help and says in --version the version its page gives.
# Usage: man_pages.sh STAGED_PREFIX PACKAGE_VERSION
set -euo pipefail
root=$1 package_version=$2
man=$root/share/man
failures=0
warnings=$(mktemp)
trap 'rm -f "$warnings"' EXIT
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

# The page as a reader sees it, checked for warnings of man and of groff, a date in its
# title line and each of the sections named.
render() {  # page, section...
    local page=$1 section date
    shift
    text=$(MANWIDTH=80 man --warnings=w -l "$page" 2>"$warnings") || fail "man -l $page"
    [[ -s $warnings ]] && fail "$page: $(cat "$warnings")"
    zcat "$page" | groff -ww -z -man 2>"$warnings" || fail "groff $page"
    [[ -s $warnings ]] && fail "$page: groff: $(cat "$warnings")"
    for section in "$@"; do
        grep -qx "$section" <<<"$text" || fail "$page has no $section section"
    done
    # A section twice is a page put together wrongly.
    repeated=$(grep -E '^[A-Z][A-Z ]+$' <<<"$text" | sort | uniq -d)
    [[ -z $repeated ]] || fail "$page has a section twice: $repeated"
    date=$(zcat "$page" | sed -n 's/^\.TH [^ ]* [0-9] \([^ ]*\) .*/\1/p')
    [[ $date =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] || fail "$page has no date in .TH (\"$date\")"
    names=$(lexgrog "$page" 2>&1) || fail "lexgrog cannot read the NAME of $page: $names"
}

library=$(find "$root" -name 'libXbrPcScWin.so.1' | head -n 1)
# Installed into a system folder, the programs find the library without a path of their own.
export LD_LIBRARY_PATH=${library%/*}

for program in "$root"/bin/*; do
    name=$(basename "$program")
    [[ -f $man/man1/$name.1.gz ]] || fail "$name has no man page"
done
for page in "$man"/man1/*; do
    name=$(basename "$page" .1.gz)
    [[ -x $root/bin/$name ]] || fail "$page names no installed program"
    render "$page" NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES "SEE ALSO"
    grep -Eq "^ *$name +- " <<<"$text" || fail "$page does not name $name"
    grep -Eq -- "^ +(-[vV], )?--version$" <<<"$text" || fail "$page has no --version"
    footer=$(tail -n 1 <<<"$text")
    [[ $footer =~ ^qel\ reader\ bench\ $package_version\  ]] ||
        fail "$page: the footer \"$footer\" does not name the packages' version $package_version"
    page_version=$(zcat "$page" | sed -n 's/.*which \\-\\-version prints, is \([^ ,]*\).*/\1/p')
    # The window finds the platform plugin it needs without a display.
    version=$(PATH=$root/bin:$PATH QT_QPA_PLATFORM=offscreen "$name" --version 2>&1) ||
        fail "$name --version: $version"
    [[ -n $page_version && $version == "$name $page_version" ]] ||
        fail "$name --version said \"$version\", its page \"${page_version:-nothing}\""
    usage=$(PATH=$root/bin:$PATH QT_QPA_PLATFORM=offscreen "$name" --help 2>&1 | head -n 1) || true
    [[ $usage == "Usage: $name "* ]] || fail "$name --help does not name it: \"$usage\""
    # The status a bad option ends with is the one EXIT STATUS gives for it (the window
    # ignores what it does not know and starts all the same).
    if [[ $name != QelPcScTest ]]; then
        status=0
        PATH=$root/bin:$PATH "$name" --no-such-option >/dev/null 2>&1 </dev/null || status=$?
        exit_text=$(sed -n '/^EXIT STATUS$/,/^[A-Z]/p' <<<"$text")
        grep -Eq "^ +$status +.*bad" <<<"$exit_text" ||
            fail "$name ends a bad option with $status, which its EXIT STATUS does not give for it"
    fi
    # A file the page speaks of is in its FILES; the two test programs name every file of a
    # test run, the session record included.
    files=$(sed -n '/^FILES$/,/^[A-Z]/p' <<<"$text")
    run_files=""
    case $name in
        QelPcScTest | qel-bench-run)
            run_files="Readername.txt TestResult_NNNN.log TestSession.csv PcScLog.txt settings.ini" ;;
    esac
    mapfile -t mentioned < <({ grep -oE '\b[A-Za-z_]+\.(txt|csv|log|ini)\b' <<<"$text" || true
        xargs -n 1 <<<"$run_files"; } | sort -u)
    for file in "${mentioned[@]}"; do
        grep -q "$file" <<<"$files" || fail "$page speaks of $file, which its FILES does not name"
    done
    # An option whose meaning starts on its own line must not be glued to it as one term.
    glued=$(zcat "$page" | grep -E '^\.B .*[^ ]  +[^ ]' || true)
    [[ -z $glued ]] || fail "$page: an option and its meaning run together: $glued"
done

# The library: one page, reached by every exported name.
header=$root/include/XbrPcScWin.h
mapfile -t functions < <(nm -D --defined-only "$library" | awk '$2 == "T" { print $3 }')
[[ ${#functions[@]} -gt 0 ]] || fail "no function exported by $library"
library_page=$man/man3/XbrPcScWin.3.gz
if [[ ! -f $library_page ]]; then
    fail "no page XbrPcScWin(3)"
else
    render "$library_page" NAME SYNOPSIS DESCRIPTION "RETURN VALUE" EXAMPLES "SEE ALSO"
    page_text=$text
    for function in "${functions[@]}"; do
        grep -q ": \"$function - " <<<"$names" ||
            fail "the NAME of XbrPcScWin(3) lacks $function"
        # As a reader asks for it: man 3 NAME finds the page through its .so link.
        shown=$(MANWIDTH=80 man --warnings=w --manpath="$man" 3 "$function" 2>"$warnings") ||
            fail "man 3 $function: $(cat "$warnings")"
        [[ -s $warnings ]] && fail "man 3 $function: $(cat "$warnings")"
        grep -q "^   $function()$" <<<"$shown" || fail "man 3 $function does not describe it"
    done
    mapfile -t codes < <(sed -n 's/^#define \([A-Z0-9_]*\(_ERR\|_ERROR\)\|XBR_SUCCESS\) \([0-9]*\)$/\1 \3/p' "$header")
    [[ ${#codes[@]} -gt 0 ]] || fail "no Return codes in $header"
    for code in "${codes[@]}"; do
        grep -q "^       ${code% *} (${code#* })$" <<<"$page_text" ||
            fail "XbrPcScWin(3) does not list ${code% *} (${code#* })"
    done
    mapfile -t named_codes < <(grep -oE '\b[A-Z][A-Z0-9_]*_(ERR|ERROR)\b' <<<"$page_text" | sort -u)
    for named in "${named_codes[@]}"; do
        grep -q "^#define $named [0-9]*$" "$header" ||
            fail "XbrPcScWin(3) names $named, which the header does not define"
    done
    example=$(grep -oE '/[^ ]*/examples/[^ ]*\.c' <<<"$page_text" | head -n 1)
    [[ -n $example && -f $root/share/${example#*/share/} ]] ||
        fail "XbrPcScWin(3) points to the example \"$example\", which is not installed"
fi
[[ $failures -eq 0 ]] || exit 1
echo "man pages: $(find "$man" -name '*.[13].gz' | wc -l) pages render cleanly"
