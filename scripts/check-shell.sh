#!/usr/bin/env bash
# Fails when a shell script of ours draws a shellcheck finding (any severity).
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t candidates < <(git ls-files --cached --others --exclude-standard)
else
  mapfile -t candidates < <(find . -path ./build -prune -o -type f -print)
fi
# A shell script is a *.sh file or any file whose first line runs a shell.
files=()
for f in "${candidates[@]}"; do
  [ -f "$f" ] || continue
  if [[ $f == *.sh ]] || head -n 1 "$f" | grep -Eq '^#!.*[/ ](ba|da|)sh( |$)'; then
    files+=("$f")
  fi
done
if [ ${#files[@]} -eq 0 ]; then
  echo "shell style: no shell script found" >&2
  exit 1
fi
shellcheck --severity=style "${files[@]}"
echo "shell style: ${#files[@]} scripts checked"
