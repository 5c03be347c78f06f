#!/usr/bin/env bash
# The main job, end to end on this machine: builds imxmpp, starts Prosody on
# 127.0.0.1 with a generated CA, certificate and demo account in a temporary
# folder, logs in over STARTTLS and SASL, sends a message to the account
# itself, shows it coming back, logs out and stops the server.
#
# The package installation and the build print one line each; what they say
# goes to build/demo.log, and the output of a step that fails is shown.
set -euo pipefail
cd "$(dirname "$0")/.."

mkdir -p build
log=build/demo.log
: >"$log"

# Runs "$@" as one step described by $1, its output appended to the log.
step() {
  local what=$1
  shift
  local output
  output=$(mktemp)
  printf '%s ... ' "$what"
  local started=$SECONDS
  if "$@" >"$output" 2>&1; then
    cat "$output" >>"$log"
    rm -f "$output"
    echo "done ($((SECONDS - started)) s)"
  else
    local status=$?
    cat "$output" >>"$log"
    echo "failed (exit status $status); its output:"
    cat "$output"
    rm -f "$output"
    echo "The whole log: $log"
    exit 1
  fi
}

install_packages() {
  apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"
}

# What the build needs (the client layer's ICU and Libidn2 too: it is
# configured with the rest), and the server.
packages=(cmake make g++ pkg-config openssl python3 prosody libexpat1-dev libssl-dev libnspr4-dev
  libidn-dev libasio-dev libc-ares-dev libgtest-dev libgmock-dev libicu-dev libidn2-dev)
mapfile -t missing < <(scripts/missing-packages.sh "${packages[@]}")
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "These Debian packages are missing: ${missing[*]}"
    echo "Install them (or run this script as root, which installs them) and try again."
    exit 1
  fi
  step "Installing ${#missing[@]} Debian packages (${missing[*]})" install_packages "${missing[@]}"
fi

step "Configuring the build in build/demo" cmake -S . -B build/demo \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIM_BUILD_TESTS=OFF -DIM_BUILD_BENCH=OFF
step "Building imxmpp" cmake --build build/demo -j"$(nproc)" --target imxmpp

echo
echo "== imxmpp: log in over STARTTLS and SASL, send a message to the account itself,"
echo "== see it come back, log out"
# shellcheck disable=SC2016
scripts/with-prosody.sh bash -c 'build/demo/tools/imxmpp --jid "$DEMO_JID" \
  --server 127.0.0.1 --port "$DEMO_PORT" --ca-file "$DEMO_CA" \
  --to "$DEMO_JID" --message "Hello from imxmpp"'
echo "== done"
