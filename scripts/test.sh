#!/usr/bin/env bash
# Builds the project and runs every test. Installs missing packages first.
#   scripts/test.sh                 plain build in build/
#   ORVELL_SANITIZE=1 scripts/test.sh   AddressSanitizer + UBSan build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

if [ "${ORVELL_SANITIZE:-0}" = 1 ]; then
  dir=${ORVELL_BUILD_DIR:-build-asan}
  flags=(-DORVELL_SANITIZE=ON -DORVELL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug)
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
else
  dir=${ORVELL_BUILD_DIR:-build}
  flags=()
fi
jobs=$(nproc)
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
