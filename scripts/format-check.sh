#!/usr/bin/env bash
# Checks that every C++ file of the project is as clang-format (the project's
# .clang-format) writes it; prints the files that drift and fails on any.
#   scripts/format-check.sh          check
#   scripts/format-check.sh --fix    rewrite the files that drift
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run --Werror "${files[@]}" 2>/dev/null; then
  echo "Formatting drifts from .clang-format in:" >&2
  for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "  $f" >&2
  done
  echo "Run scripts/format-check.sh --fix" >&2
  exit 1
fi
echo "Formatting: ${#files[@]} files as .clang-format writes them"
