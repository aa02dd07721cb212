#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each one for
# the given number of seconds (default 60) from its seed corpus in fuzz/corpus/.
# Being a clang build of every library and the tool, it also checks the
# locking contracts (-Wthread-safety, see CMakeLists.txt): a breach fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
seconds=${1:-60}
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DORVELL_FUZZ=ON -DORVELL_GUI=OFF \
  -DBUILD_TESTING=OFF -DORVELL_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
shopt -s nullglob
for fuzzer in "$dir"/fuzz/*_fuzz; do
  name=$(basename "$fuzzer")
  corpus=fuzz/corpus/${name%_fuzz}
  work=$(mktemp -d)
  seeds=()
  [ -d "$corpus" ] && seeds=("$corpus")
  echo "== $name (${seconds}s)"
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "$work" "${seeds[@]}" 2>&1 | tail -n 12
  rm -rf "$work"
done
