#!/usr/bin/env bash
# The tests that run the import on several threads, built with ThreadSanitizer
# in build-tsan/: the import and the command line (import_test, cli_test,
# which also runs the tool built the same way), the window (gui_test) and the
# text library's save locks (text_test). Any report fails the run.
#   scripts/tsan.sh            ORVELL_BUILD_DIR=other-dir scripts/tsan.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

dir=${ORVELL_BUILD_DIR:-build-tsan}
cmake -S . -B "$dir" -G Ninja -DORVELL_SANITIZE=thread -DORVELL_BENCH=OFF \
  -DORVELL_INSTALL=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(import_test cli_test gui_test text_test)
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"

# Reports go to files: while the database reader runs, standard error points
# at the file that collects libmdb's warnings, where a report would be lost.
# The tests also run the tool as another user, who may not enter the
# checkout: the suppressions and the reports live in a scratch folder any
# user can read and write into.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 1777 "$scratch"
cp scripts/tsan.supp "$scratch/tsan.supp"
chmod 644 "$scratch/tsan.supp"
reports="$scratch/tsan-report"
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$scratch/tsan.supp:log_path=$reports}
export QT_QPA_PLATFORM=offscreen
# GLib's slice allocator (libmdb allocates through GLib) hands memory from
# one thread's magazine to another without synchronisation the sanitizer can
# see; plain malloc instead.
export G_SLICE=always-malloc
status=0
for t in "${targets[@]}"; do
  binary=$(find "$dir" -name "$t" -type f -perm -u+x | head -n 1)
  echo "== $t" >&2
  "$binary" --gtest_brief=1 || status=1
done
for report in "$reports".*; do
  [ -e "$report" ] || continue
  cat "$report" >&2
  status=1
done
exit $status
