#!/usr/bin/env bash
# The man pages are the one home of the programs' exit statuses and environment: what they
# say there must be what the code does. Every environment variable the programs' code reads
# is in the ENVIRONMENT of the page of each program that reads it (the library's in its
# page), and qel-bench-run(1) gives exactly the exit statuses of runner/ExitStatus.h, in
# the order of precedence the code applies.
# Usage: man_facts.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
pages=$2/packaging
failures=0
fail() {
    echo "FAILED: $*" >&2
    failures=$((failures + 1))
}

rendered() {  # page file
    MANWIDTH=200 man -l "$1" 2>/dev/null
}
section() {  # name, rendered page on stdin: the section's text on one line
    sed -n "/^$1\$/,/^[A-Z]/{/^[A-Z]/d;p}" | tr -s ' \n' '  '
}
# Each page rendered once.
declare -A text_of=()
for page in "$pages"/man/*.1.gz "$pages"/man3/XbrPcScWin.3.gz; do
    name=${page##*/}
    text_of[${name%.gz}]=$(rendered "$page")
done
page_section() {  # program, section
    [[ -n ${text_of[$1.1]:-} ]] || {
        fail "no page $1(1) in $pages/man"
        return
    }
    section "$2" <<<"${text_of[$1.1]}"
}

# Which pages speak for the code of each folder.
pages_of() {  # source file, relative
    case $1 in
        utility/*) echo QelPcScTest ;;
        runner/*) echo qel-bench-run ;;
        report/*) echo qel-bench-report ;;
        # The engine and the record database are the window's and the runner's alike (the
        # report reads the database's settings through the same code, but keeps no spool).
        engine/* | database/*) echo QelPcScTest qel-bench-run ;;
        tools/virtual_card/*) echo qel-virtual-card ;;
        tools/list_readers/*) echo qel-list-readers ;;
        tools/bench_layout/*) echo qel-bench-layout ;;
        library/*) echo XbrPcScWin.3 ;;
        *) echo "?" ;;
    esac
}
# Variables every program has and no page explains.
standard=" HOME TMPDIR PATH "

cd "$source_dir"
code_dirs=(engine runner report database utility library tools common)
checked=0
while IFS=: read -r file _ call; do
    argument=${call#*(}
    argument=${argument%)}
    names=()
    if [[ $argument =~ ^\"([A-Za-z0-9_]+)\"$ ]]; then
        names=("${BASH_REMATCH[1]}")
    elif [[ $argument =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]] &&
        value=$(grep -rhoE "(\b$argument\b *= *|#define $argument )\"[A-Za-z0-9_]+\"" \
            "${code_dirs[@]}" | head -n 1) && [[ -n $value ]]; then
        value=${value##* }
        value=${value#\"}
        names=("${value%\"}")
    else
        # Read through a parameter: the names are the upper-case words the file spells out.
        mapfile -t names < <(grep -oE '"[A-Z][A-Z0-9]*_?[A-Z0-9_]{2,}"' "$file" | tr -d '"' |
            sort -u)
        [[ ${#names[@]} -gt 0 ]] || fail "$file: cannot tell which variable $call reads"
    fi
    read -r -a owners <<<"$(pages_of "$file")"
    # database/'s files that the report uses too: their variables are on its page as well.
    case $file in
        database/DatabaseTarget.cpp | database/PasswordFile.cpp) owners+=(qel-bench-report) ;;
    esac
    for name in "${names[@]}"; do
        [[ $standard == *" $name "* ]] && continue
        for owner in "${owners[@]}"; do
            if [[ $owner == "?" ]]; then
                fail "$file reads $name, but no page is known for $file"
            elif [[ $owner == *.3 ]]; then
                grep -qw "$name" <<<"${text_of[$owner]:-}" ||
                    fail "$file reads $name, which $owner does not name"
            else
                page_section "$owner" ENVIRONMENT | grep -qw "$name" ||
                    fail "$file reads $name, which the ENVIRONMENT of $owner(1) does not name"
            fi
            checked=$((checked + 1))
        done
    done
done < <(grep -rnoE --include='*.cpp' --include='*.h' --include='*.c' \
    '\b(std::getenv|getenv|qgetenv|qEnvironmentVariable(IsSet|IsEmpty)?)\([^()]*\)' \
    "${code_dirs[@]}")
[[ $checked -ge 10 ]] || fail "only $checked variables found in the code: the search is broken"

# The bench script: the variables it takes from its caller (read with a default and never
# set by the script itself, or a program's path that find_program looks up).
script=scripts/vbench.sh
mapfile -t script_names < <({
    grep -oE '\$\{[A-Z][A-Z0-9_]*:?[-?+]' "$script" | sed -E 's/^\$\{([A-Z0-9_]*).*/\1/'
    grep -oE '^[a-z_]+\(\) \{ find_program [A-Z][A-Z0-9_]*' "$script" | awk '{ print $NF }'
} | sort -u)
vbench_environment=$(page_section qel-vbench ENVIRONMENT)
for name in "${script_names[@]}"; do
    [[ $standard == *" $name "* ]] && continue
    grep -qE "^[[:space:]]*(local |readonly |export )?$name=" "$script" && continue
    grep -qw "$name" <<<"$vbench_environment" ||
        fail "$script reads $name, which the ENVIRONMENT of qel-vbench(1) does not name"
done

# The runner's exit statuses and their precedence.
header=runner/ExitStatus.h
declare -A value_of=()
while read -r name value; do
    value_of[$name]=$value
done < <(sed -nE 's/^ *(kExit[A-Za-z]+) = ([0-9]+),.*/\1 \2/p' "$header")
[[ ${#value_of[@]} -gt 0 ]] || fail "no exit statuses in $header"
exit_text=$(sed -n '/^EXIT STATUS$/,/^[A-Z]/p' <<<"${text_of[qel-bench-run.1]:-}")
documented=$(grep -oE '^ {7}[0-9]+ ' <<<"$exit_text" | tr -d ' ' | sort -n | xargs)
code=$(printf '%s\n' "${value_of[@]}" | sort -n | xargs)
[[ $documented == "$code" ]] ||
    fail "qel-bench-run(1) gives the exit statuses \"$documented\", $header \"$code\""
precedence=$(sed -n '/kExitPrecedence{/,/};/p' "$header" | grep -oE 'kExit[A-Za-z]+' |
    while read -r name; do echo "${value_of[$name]:-}"; done | grep . | grep -vx 0 | paste -sd, | sed 's/,/, /g')
grep -q "first of $precedence wins" <<<"$(tr -s ' \n' '  ' <<<"$exit_text")" ||
    fail "qel-bench-run(1) does not give the precedence of $header: \"first of $precedence wins\""

[[ $failures -eq 0 ]] || exit 1
echo "man facts: $checked variable readings, ${#script_names[@]} names of $script, $code exit statuses"
