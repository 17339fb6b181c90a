#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what the project's .clang-format makes
# of it. Usage: tools/check-format.sh (from anywhere); clang-format -i FILE mends a file.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 1; }
bad=()
while IFS= read -r f; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done < <(git ls-files '*.cpp' '*.h')
if ((${#bad[@]})); then
  echo "check-format: not formatted: ${bad[*]}" >&2
  exit 1
fi
