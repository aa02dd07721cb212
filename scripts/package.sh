#!/usr/bin/env bash
# Builds the Debian package orvell-convert_<version>_<arch>.deb: a Release
# build of the tool alone (no tests, no benchmarks) in build-package/, packed by
# CPack. Installs missing packages first. Prints the package's path last.
#   scripts/package.sh
#   ORVELL_PACKAGE_DIR=build-x scripts/package.sh  another build folder
# Install it with: sudo apt install ./build-package/orvell-convert_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
dir=${ORVELL_PACKAGE_DIR:-build-package}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF -DORVELL_BENCH=OFF -DORVELL_GUI=ON -DORVELL_INSTALL=ON >/dev/null
cmake --build "$dir" -j "$(nproc)"
rm -f "$dir"/orvell-convert_*.deb
if ! (cd "$dir" && cpack -G DEB) >"$dir/cpack.log" 2>&1; then
  echo "package: cpack failed; the end of $dir/cpack.log:" >&2
  tail -n 30 "$dir/cpack.log" >&2
  exit 1
fi
ls "$dir"/orvell-convert_*.deb
