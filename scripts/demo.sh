#!/usr/bin/env bash
# The main job: converts the bundled sample library (examples/sample-library)
# into <build>/demo-library and shows what came of it, about a screen: the
# log, the summary line, the library written (a tree) and one book's catalog
# read back. Installs missing packages and builds first, quietly: the build's
# output is shown only when it fails (it is kept in <build>/demo-build.log).
#   scripts/demo.sh                          build in build/
#   ORVELL_BUILD_DIR=build-x scripts/demo.sh another build folder
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
dir=${ORVELL_BUILD_DIR:-build}
mkdir -p "$dir"
build_log="$dir/demo-build.log"
if ! { cmake -S . -B "$dir" -G Ninja && cmake --build "$dir" -j "$(nproc)" --target orvell-convert; } \
  >"$build_log" 2>&1; then
  echo "demo: the build failed; its output (also in $build_log):" >&2
  cat "$build_log" >&2
  exit 1
fi
tool="$dir/app/orvell-convert"
source=examples/sample-library
target="$dir/demo-library"
rm -rf "$target"

echo "== orvell-convert convert $source $target"
status=0
"$tool" convert "$source" "$target" || status=$?
# The sample lacks one page on purpose: its book is incomplete, and convert
# says so with exit status 3. The demo itself succeeded.
case $status in
  0) echo "== every book complete (exit status 0)" ;;
  3) echo "== converted; a book lacks pages (exit status 3, as the sample is made)"; status=0 ;;
  *) echo "== convert failed (exit status $status)" ;;
esac

echo
echo "== the library written: $target"
if command -v tree >/dev/null; then
  tree --noreport -L 2 "$target"
else
  (cd "$target" && find . -maxdepth 2 | sort)
fi
# One book in full: 雾港灯塔 (book/60c7e7dc6085f0dc), or the first there is.
book="$target/book/60c7e7dc6085f0dc"
[ -d "$book" ] || book=$(find "$target/book" -mindepth 1 -maxdepth 1 -type d | sort | head -n 1)
if [ -n "$book" ] && [ -d "$book" ]; then
  echo
  echo "== one book: $book"
  (cd "$book" && ls -1)
  echo
  echo "== its catalog read back: orvell-convert inspect --info $book/book.json"
  # The description runs over several lines; its first is enough here.
  "$tool" inspect --info "$book/book.json" | cut -c 1-100
fi
exit $status
