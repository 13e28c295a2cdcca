#!/usr/bin/env bash
# Installs what building and testing Tolvek Tray needs on Debian 12.
# Idempotent and non-interactive; run as root or with sudo available.
#   scripts/install-deps.sh          everything (build, tests, Windows cross build)
#   scripts/install-deps.sh --run    only what building and running the program needs
set -euo pipefail

run_packages=(
  g++ cmake ninja-build pkg-config
  libsdbus-c++-dev libsystemd-dev libspng-dev libgtk-3-dev libxxhash-dev libmosquitto-dev
  nlohmann-json3-dev
)
test_packages=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  dbus-daemon xvfb xauth libxtst-dev weston
  mosquitto mosquitto-clients openssl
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

if [[ ${#missing[@]} -gt 0 ]]; then
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "install-deps: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
    sudo="sudo"
  fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Windows build's MQTT library: Debian's mosquitto source package, built
# by CMake as an external project (platform/windows/CMakeLists.txt). Fetched
# into build/deps with a source list of our own, leaving the system's apt
# configuration alone.
[[ "${1:-}" == "--run" ]] && exit 0
mosquitto_version=2.0.11
deps=$(cd "$(dirname "$0")/.." && pwd)/build/deps
[[ -f "$deps/mosquitto-$mosquitto_version/include/mosquitto.h" ]] && exit 0
apt_dir="$deps/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
{
  echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main"
  echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian-security bookworm-security main"
} > "$apt_dir/sources.list"
apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
)
echo "install-deps: fetching the mosquitto $mosquitto_version sources into $deps"
apt-get "${apt_options[@]}" update -qq
(cd "$deps" && apt-get "${apt_options[@]}" source -qq "mosquitto" >/dev/null 2>&1)
if [[ ! -f "$deps/mosquitto-$mosquitto_version/include/mosquitto.h" ]]; then
  echo "install-deps: Debian's mosquitto source package is not version $mosquitto_version" >&2
  exit 1
fi
