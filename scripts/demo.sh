#!/usr/bin/env bash
# The main job, end to end on this machine: builds imxmpp, starts Prosody on
# 127.0.0.1 with a generated CA, certificate and demo account in a temporary
# folder, logs in over STARTTLS and SASL, sends a message to the account
# itself, shows it coming back, logs out and stops the server.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake make g++ pkg-config openssl python3 prosody libexpat1-dev libssl-dev libnspr4-dev
  libidn-dev libidn2-dev libicu-dev libasio-dev libc-ares-dev libgtest-dev libgmock-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIM_BUILD_TESTS=OFF \
  -DIM_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target imxmpp

echo "== imxmpp: log in over STARTTLS and SASL, send a message to the account itself,"
echo "== see it come back, log out"
# shellcheck disable=SC2016
scripts/with-prosody.sh bash -c 'build/release/tools/imxmpp --jid "$DEMO_JID" \
  --server 127.0.0.1 --port "$DEMO_PORT" --ca-file "$DEMO_CA" \
  --to "$DEMO_JID" --message "Hello from imxmpp"'
echo "== done"
