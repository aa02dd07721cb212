#!/usr/bin/env bash
# The main job: converts the bundled sample library (examples/sample-library)
# into <build>/demo-library and shows the log and the files it wrote.
# Installs missing packages and builds first.
#   scripts/demo.sh                          build in build/
#   ORVELL_BUILD_DIR=build-x scripts/demo.sh another build folder
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
dir=${ORVELL_BUILD_DIR:-build}
cmake -S . -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" -j "$(nproc)" --target orvell-convert
tool="$dir/app/orvell-convert"
target="$dir/demo-library"
rm -rf "$target"
echo "== orvell-convert list examples/sample-library"
"$tool" list examples/sample-library
echo "== orvell-convert convert examples/sample-library $target"
status=0
"$tool" convert examples/sample-library "$target" || status=$?
echo "== files written"
[ -d "$target" ] && (cd "$target" && find . -type f -printf '%8s  %p\n' | sort -k2)
for catalog in "$target"/book/*/book.json; do
  [ -f "$catalog" ] || continue
  echo "== orvell-convert inspect $catalog"
  "$tool" inspect "$catalog"
done
first=$(find "$target" -name '2-*.txt' | sort | head -n 1)
if [ -n "$first" ]; then
  echo "== $first"
  cat "$first"
  echo
fi
exit $status
