#!/usr/bin/env bash
# The Return codes the header promises for each function (its @retval lines, from which the
# man page is written) are the codes its definition can give, no more and no fewer.
# Usage: return_codes.sh SOURCE_DIR
set -euo pipefail
library=$1/library
header=$library/XbrPcScWin.h
mapfile -t codes < <(sed -n '/^\/\* Return codes/,/^\/\* Fixed sizes/ s/^#define \([A-Z0-9_]*\) [0-9]*$/\1/p' "$header")
[[ ${#codes[@]} -gt 0 ]] || { echo "FAILED: no Return codes in $header" >&2; exit 1; }
code_pattern="\\b($(IFS='|'; echo "${codes[*]}"))\\b"

# "Function code code ..." for each function the header documents with @retval.
promised=$(awk '
    /^\/\*\*$/ { retvals = ""; next }
    /@retval / { for (i = 1; i <= NF; ++i) if ($i == "@retval") retvals = retvals " " $(i + 1) }
    /^XBR_API / && match($0, /XBR_CALL [A-Za-z_]+\(/) {
        print substr($0, RSTART + 9, RLENGTH - 10) retvals
        retvals = ""
    }' "$header")
[[ -n $promised ]] || { echo "FAILED: no @retval lines in $header" >&2; exit 1; }

failures=0
while read -r function promised_codes; do
    body=$(awk -v name="$function" '
        $0 ~ "^XBR_API .*XBR_CALL " name "\\(" { inside = 1 }
        inside { print }
        inside && /^}/ { exit }' "$library"/*.cpp)
    if [[ -z $body ]]; then
        echo "FAILED: $function is not defined in $library" >&2
        failures=$((failures + 1))
        continue
    fi
    given=$({ grep -oE "$code_pattern" <<<"$body" || true; } | sort -u | xargs)
    promised_sorted=$(xargs -n 1 <<<"$promised_codes" | sort -u | xargs)
    if [[ $given != "$promised_sorted" ]]; then
        echo "FAILED: $function gives $given but the header promises $promised_sorted" >&2
        failures=$((failures + 1))
    else
        echo "$function: ${given:-no Return code}"
    fi
done <<<"$promised"
[[ $failures -eq 0 ]]
