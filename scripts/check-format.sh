#!/usr/bin/env bash
# Fails when a C or C++ file of ours differs from the .clang-format style. `--fix` rewrites them.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=(--dry-run --Werror)
[ "${1:-}" = "--fix" ] && mode=(-i)
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c')
else
  mapfile -t files < <(find common library engine database utility runner report tools tests bench packaging -name '*.cpp' -o -name '*.h' -o -name '*.c')
fi
[ ${#files[@]} -eq 0 ] && exit 0
clang-format "${mode[@]}" "${files[@]}"
echo "style: ${#files[@]} files checked"
