#!/usr/bin/env bash
# Builds and runs every check: formatting; a release build (warnings are
# errors) with the unit tests, the integration tests against scripted
# servers on loopback and the tests against real peers (Prosody, ejabberd,
# tinyproxy, dnsmasq); and the unit and integration tests again with
# AddressSanitizer and UndefinedBehaviorSanitizer. Installs what it needs
# first.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake make g++ pkg-config clang-format git openssl libexpat1-dev libssl-dev
  libnspr4-dev libasio-dev libc-ares-dev libgtest-dev libgmock-dev
  prosody ejabberd tinyproxy dnsmasq-base)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc)

echo "== formatting"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DIM_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

echo "== release build and tests"
build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build/release --output-on-failure -j"$jobs"

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
build build/asan -DCMAKE_BUILD_TYPE=Debug -DIM_SANITIZE=address,undefined -DIM_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/asan --output-on-failure -j"$jobs" -LE peers
