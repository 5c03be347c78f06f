"""The XMPP socket of imservice.dll under Wine against a real Prosody on the
Linux side of the shared loopback: xmpp_login.exe logs in with STARTTLS and
SASL (PLAIN as the original contract chooses, SCRAM-SHA-1 and SCRAM-SHA-256
where the owner asks for them), sends a message to its own address and sees
it come back, and does the same with TLS from the first byte on Prosody's
direct TLS port; a wrong
password ends with IM_ERROR_AUTH_FAILED; against a virtual host whose
certificate names another domain, the connection ends with
NS_ERROR_TLS_CERT_NAME_MISMATCH before any credential is sent.

Run with WINEPREFIX set:
  xmpp_login_test.py --build BUILD
Prosody runs as root on 127.0.0.1 with a port the kernel chose, everything
in a temporary folder, and is stopped when the test ends.
"""

import argparse
import os
import socket
import subprocess
import sys
import tempfile
import time

DOMAIN = "demo.test"
MISMATCH_DOMAIN = "mismatch.test"
TIMEOUT = 60


def windows_path(path):
    """The path as Wine's programs see it (drive Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_certificates(work):
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
            "-subj", "/CN=imservice Windows test CA",
            "-keyout", f"{work}/ca.key", "-out", f"{work}/ca.pem")
    # The mismatch host's certificate is the CA's own, but for another name.
    for label, name in (("demo", DOMAIN), ("wrong", "wrong.test")):
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={name}",
                "-keyout", f"{work}/{label}.key", "-out", f"{work}/{label}.csr")
        with open(f"{work}/{label}.cnf", "w") as ext:
            ext.write(f"subjectAltName=DNS:{name}\n")
        openssl("x509", "-req", "-in", f"{work}/{label}.csr", "-CA", f"{work}/ca.pem",
                "-CAkey", f"{work}/ca.key", "-CAcreateserial", "-days", "2",
                "-extfile", f"{work}/{label}.cnf", "-out", f"{work}/{label}.pem")


def write_config(work, port, tls_port):
    os.makedirs(f"{work}/data", exist_ok=True)
    config = f"""run_as_root = true
daemonize = false
pidfile = "{work}/prosody.pid"
data_path = "{work}/data"
log = {{ info = "{work}/prosody.log" }}
interfaces = {{ "127.0.0.1" }}
c2s_ports = {{ {port} }}
c2s_direct_tls_ports = {{ {tls_port} }}
s2s_ports = {{ }}
http_ports = {{ }}
https_ports = {{ }}
component_ports = {{ }}
modules_enabled = {{ "roster"; "saslauth"; "tls"; "disco"; "ping"; "posix" }}
authentication = "internal_plain"
c2s_require_encryption = true
ssl = {{ key = "{work}/demo.key"; certificate = "{work}/demo.pem" }}
VirtualHost "{DOMAIN}"
  ssl = {{ key = "{work}/demo.key"; certificate = "{work}/demo.pem" }}
VirtualHost "{MISMATCH_DOMAIN}"
  ssl = {{ key = "{work}/wrong.key"; certificate = "{work}/wrong.pem" }}
"""
    path = f"{work}/prosody.cfg.lua"
    with open(path, "w") as out:
        out.write(config)
    return path


def wait_for_port(port):
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.2)
    raise RuntimeError("Prosody did not start listening")


def run_login(build, work, port, jid, password, *extra):
    exe = os.path.join(build, "xmpp_login.exe")
    args = ["wine", exe, "--jid", jid, "--server", "127.0.0.1", "--port", str(port),
            "--ca", windows_path(f"{work}/ca.pem"), *extra]
    env = dict(os.environ, IMXMPP_PASSWORD=password)
    result = subprocess.run(args, env=env, capture_output=True, text=True, timeout=TIMEOUT,
                            check=False)
    return result.returncode, result.stdout + result.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    options = parser.parse_args()

    failures = []
    with tempfile.TemporaryDirectory(prefix="imservice-prosody-") as work:
        make_certificates(work)
        port, tls_port = free_port(), free_port()
        config = write_config(work, port, tls_port)
        password = os.urandom(12).hex()
        subprocess.run(["prosodyctl", "--config", config, "register", "demo", DOMAIN, password],
                       check=True, stdout=subprocess.DEVNULL)
        server = subprocess.Popen(["prosody", "--config", config], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            wait_for_port(port)
            cases = [
                ("STARTTLS, SASL and a message to self", f"demo@{DOMAIN}", password, port, [],
                 ["auth with PLAIN", "logged in, TLS by STARTTLS, server 127.0.0.1",
                  "message came back"]),
                ("SCRAM-SHA-256 where the owner asks for it", f"demo@{DOMAIN}", password, port,
                 ["--mechanisms", "SCRAM-SHA-256"],
                 ["auth with SCRAM-SHA-256", "message came back"]),
                ("SCRAM-SHA-1 where the owner asks for it", f"demo@{DOMAIN}", password, port,
                 ["--mechanisms", "SCRAM-SHA-1"], ["auth with SCRAM-SHA-1", "message came back"]),
                ("TLS from the first byte", f"demo@{DOMAIN}", password, tls_port,
                 ["--ssl", "yes"],
                 ["logged in, TLS from the first byte, server 127.0.0.1", "message came back"]),
                ("a wrong password refused", f"demo@{DOMAIN}", "wrong-" + password, port,
                 ["--expect-error", "IM_ERROR_AUTH_FAILED"], ["refused as expected"]),
                ("a certificate for another name refused", f"demo@{MISMATCH_DOMAIN}", password,
                 port, ["--expect-error", "NS_ERROR_TLS_CERT_NAME_MISMATCH"],
                 ["refused as expected"]),
            ]
            for name, jid, secret, server_port, extra, expected in cases:
                code, output = run_login(options.build, work, server_port, jid, secret, *extra)
                missing = [line for line in expected if line not in output]
                if code != 0 or missing:
                    failures.append(name)
                    print(f"FAILED {name} (exit {code}):\n{output}")
                else:
                    print(f"ok {name}")
                if secret in output:
                    failures.append(f"{name}: the password was printed")
        finally:
            server.terminate()
            server.wait(timeout=20)
    failed = len({failure.split(":")[0] for failure in failures})
    print(f"{len(cases) - failed} passed, {failed} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
