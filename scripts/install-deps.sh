#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, benchmark and
# fuzz. Idempotent: packages already present are left alone. Nothing is fetched
# from anywhere but the Debian archive.
set -euo pipefail

PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # core libraries
  libpcre2-dev libicu-dev libssl-dev libcli11-dev
  mdbtools mdbtools-dev libglib2.0-dev
  # window, fonts and headless display for the GUI tests and screenshots
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-noto-cjk fonts-wqy-microhei
  xvfb xauth x11-apps imagemagick
  # benchmark peers only (never linked into the tool)
  rapidjson-dev nlohmann-json3-dev libuchardet-dev uchardet html2text w3m time
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
