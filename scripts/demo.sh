#!/usr/bin/env bash
# The main job: converts the bundled sample library (examples/sample-library)
# into build/demo-library and shows the log and the files it wrote.
# Installs missing packages and builds first.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target orvell-convert
target=build/demo-library
rm -rf "$target"
echo "== orvell-convert list examples/sample-library"
build/app/orvell-convert list examples/sample-library
echo "== orvell-convert convert examples/sample-library $target"
status=0
build/app/orvell-convert convert examples/sample-library "$target" || status=$?
echo "== files written"
[ -d "$target" ] && find "$target" -type f | sort
for catalog in "$target"/book/*/book.json; do
  [ -f "$catalog" ] || continue
  echo "== orvell-convert inspect $catalog"
  build/app/orvell-convert inspect "$catalog"
done
exit $status
