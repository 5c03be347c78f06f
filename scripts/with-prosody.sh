#!/usr/bin/env bash
# Runs a command beside a Prosody server on 127.0.0.1 with a generated CA and
# certificate and a demo account, all in a temporary folder, and stops the
# server afterwards. The command finds the server in DEMO_DOMAIN, DEMO_PORT,
# DEMO_CA (the CA file to trust), DEMO_JID and IMXMPP_PASSWORD, a second
# account in DEMO_FRIEND_JID and DEMO_FRIEND_PASSWORD, and the server's
# process in DEMO_PROSODY_PID (for a test that freezes it and lets it go on).
set -euo pipefail

work=$(mktemp -d)
prosody_pid=""
cleanup() {
  if [ -n "$prosody_pid" ]; then
    kill "$prosody_pid" 2>/dev/null || true
    # Prosody 0.12 can fail in its own shutdown (seen with a client whose
    # TLS handshake had just failed) and then never exits: 5 seconds, then
    # it is killed.
    for _ in $(seq 50); do
      kill -0 "$prosody_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$prosody_pid" 2>/dev/null || true
    wait "$prosody_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

domain=demo.test
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=imservice demo CA" \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=$domain" \
  -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:%s\n' "$domain" >"$work/ext.cnf"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
  -CAcreateserial -days 2 -extfile "$work/ext.cnf" -out "$work/server.pem" 2>/dev/null

mkdir -p "$work/data"
cat >"$work/prosody.cfg.lua" <<CONFIG
run_as_root = true
daemonize = false
pidfile = "$work/prosody.pid"
data_path = "$work/data"
log = { info = "$work/prosody.log" }
interfaces = { "127.0.0.1" }
c2s_ports = { $port }
s2s_ports = { }
http_ports = { }
https_ports = { }
component_ports = { }
modules_enabled = { "roster"; "saslauth"; "tls"; "disco"; "ping"; "posix" }
authentication = "internal_plain"
c2s_require_encryption = true
ssl = { key = "$work/server.key"; certificate = "$work/server.pem" }
VirtualHost "$domain"
CONFIG
password=$(openssl rand -hex 12)
prosodyctl --config "$work/prosody.cfg.lua" register demo "$domain" "$password" >/dev/null
friend_password=$(openssl rand -hex 12)
prosodyctl --config "$work/prosody.cfg.lua" register friend "$domain" "$friend_password" >/dev/null
prosody --config "$work/prosody.cfg.lua" >"$work/prosody.out" 2>&1 &
prosody_pid=$!
listening=""
for _ in $(seq 50); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    listening=yes
    break
  fi
  sleep 0.2
done
if [ -z "$listening" ]; then
  echo "Prosody did not start listening on 127.0.0.1:$port; it said:"
  cat "$work/prosody.out" "$work/prosody.log" 2>/dev/null || true
  exit 1
fi
echo "Prosody for $domain is listening on 127.0.0.1:$port"

DEMO_DOMAIN=$domain DEMO_PORT=$port DEMO_CA=$work/ca.pem DEMO_JID=demo@$domain \
  IMXMPP_PASSWORD=$password DEMO_FRIEND_JID=friend@$domain DEMO_FRIEND_PASSWORD=$friend_password \
  DEMO_PROSODY_PID=$prosody_pid "$@"
