#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, benchmark,
# fuzz and package. Idempotent: packages already present are left alone, and
# then nothing is printed. Otherwise it prints one line before and one after;
# apt's own output goes to build/install-deps.log and only its tail is shown,
# when the install fails. Nothing is fetched from anywhere but the Debian
# archive.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config g++ clang libclang-rt-14-dev clang-format
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # core libraries
  libpcre2-dev libicu-dev libssl-dev libcli11-dev
  mdbtools mdbtools-dev libglib2.0-dev
  # window, fonts and headless display for the GUI tests and screenshots
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-noto-cjk fonts-wqy-microhei
  qt6-translations-l10n xvfb xauth x11-apps imagemagick
  # the command line's translations and completion, the demo's view of a library
  gettext bash-completion tree
  # benchmark peers only (never linked into the tool)
  rapidjson-dev nlohmann-json3-dev libuchardet-dev uchardet html2text w3m time
  # the Debian package: manual page, icon, desktop entry and metainfo checks
  help2man librsvg2-bin desktop-file-utils appstream dpkg-dev file
  groff-base man-db lintian
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
log=build/install-deps.log
mkdir -p build
echo "install-deps: installing ${missing[*]} (apt's output in $log)" >&2
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
if ! { $SUDO apt-get update -qq &&
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  echo "install-deps: apt-get failed; the end of $log:" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
echo "install-deps: installed ${#missing[@]} packages" >&2
