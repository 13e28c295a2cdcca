#!/usr/bin/env bash
# Installs what building and testing Tolvek Tray needs on Debian 12.
# Idempotent and non-interactive; run as root or with sudo available.
#   scripts/install-deps.sh          everything (build, tests, Windows cross build)
#   scripts/install-deps.sh --run    only what building and running the program needs
set -euo pipefail

run_packages=(
  g++ cmake ninja-build pkg-config
  libsdbus-c++-dev libsystemd-dev libspng-dev libgtk-3-dev libxxhash-dev
)
test_packages=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  dbus-daemon xvfb xauth libxtst-dev weston
  chromium
  make dpkg-dev lintian appstream
  g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
  wine wine64 nsis
)

packages=("${run_packages[@]}")
if [[ "${1:-}" != "--run" ]]; then
  packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "install-deps: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
