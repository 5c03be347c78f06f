"""Scripted TLS and TCP servers on the loopback for the Windows network tests.

A test program under Wine cannot make OpenSSL servers of its own, so its
ScriptedServer (tests/windows/net/ScriptedServer.cpp) asks this host, over
a control connection, to play the scripts on the Linux side of the shared
loopback. The host also makes the test CA and the server certificates that
TestCertificates hands out.

Control protocol, one line each way per item:
  client: "server ADDRESS TIMEOUT_MS", then per script "script" and its
          steps ("expect HEX", "send HEX", "trickle HEX", "starttls NAME",
          "close", "reset", "expectend", "ignoreuntilend"), then "go"
  host:   "port N", then "accepted N" per connection, "hello sni=NAME
          alpn=A,B" per TLS handshake (what the client's hello offered),
          "failure TEXT" per difference from the scripts, and "done" when
          all are played.
Closing the control connection stops that server.

It answers SRV queries on 127.0.0.1's DNS port as well, where that port is
free (DnsQuery's list of servers has addresses only): the records of
DNS_RECORDS below, "." for a domain that offers no service, a late answer
for SLOW_NAME, no such name for anything else. IM_TEST_DNS_SERVER tells the program where, or is unset.

Run as: script_host.py --run PROGRAM [ARGS...]; the program finds the host
in IM_SCRIPT_HOST_PORT and the certificates in IM_TEST_CERTIFICATES.
"""

import argparse
import datetime
import hashlib
import ipaddress
import os
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

DNS_PORT = 53
# SRV records by query name: (priority, weight, port, target).
DNS_RECORDS = {
    "_xmpp-client._tcp.example.test": [(5, 0, 5999, "xmpp.example.test")],
    "_xmpp-client._tcp.none.example.test": [(0, 0, 0, "")],
}

# Answered after SLOW_DELAY seconds: later than the test's lookup limit, but
# soon, since under 32-bit Wine a DnsQuery that still waits for its server
# makes Schannel's handshakes fail meanwhile.
SLOW_NAME = "_xmpp-client._tcp.slow.example.test"
SLOW_DELAY = 1.0

SERVER_NAME = "example.test"
OTHER_NAME = "other.test"


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def make_certificates(directory):
    now = datetime.datetime.now(datetime.timezone.utc)
    day = datetime.timedelta(days=1)

    def name(common):
        return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common)])

    def issue(subject_key, common, issuer_key, issuer_name, sans, ca=False,
              not_before=now - day, not_after=now + 2 * day, usage=None):
        builder = (x509.CertificateBuilder()
                   .subject_name(name(common))
                   .issuer_name(issuer_name or name(common))
                   .public_key(subject_key.public_key())
                   .serial_number(x509.random_serial_number())
                   .not_valid_before(not_before)
                   .not_valid_after(not_after)
                   .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
        if sans:
            builder = builder.add_extension(x509.SubjectAlternativeName(sans), critical=False)
        if usage:
            builder = builder.add_extension(x509.ExtendedKeyUsage(usage), critical=False)
        return builder.sign(issuer_key, hashes.SHA256())

    def pem(certificate):
        return certificate.public_bytes(serialization.Encoding.PEM)

    def key_pem(key):
        return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                 serialization.NoEncryption())

    loopback = [x509.IPAddress(ipaddress.ip_address("127.0.0.1")),
                x509.IPAddress(ipaddress.ip_address("::1"))]
    names = [x509.DNSName(SERVER_NAME)] + loopback

    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca = issue(ca_key, "imservice test CA", ca_key, None, None, ca=True, not_after=now + 3 * day)
    stranger_key = ec.generate_private_key(ec.SECP256R1())
    stranger = issue(stranger_key, "nobody's CA", stranger_key, None, None, ca=True)
    with open(os.path.join(directory, "ca.pem"), "wb") as out:
        out.write(pem(ca))

    identities = {
        "good": (names, ca_key, ca, {}),
        "subdomains": ([x509.DNSName("*." + SERVER_NAME)], ca_key, ca, {}),
        "expired": (names, ca_key, ca, {"not_before": now - 10 * day, "not_after": now - 5 * day}),
        "wrongName": ([x509.DNSName(OTHER_NAME)], ca_key, ca, {}),
        "selfSigned": (names, None, None, {}),
        "untrustedIssuer": (names, stranger_key, stranger, {}),
        # Good in every other way, but for clients only.
        "clientOnly": (names, ca_key, ca, {"usage": [ExtendedKeyUsageOID.CLIENT_AUTH]}),
    }
    for label, (sans, issuer_key, issuer, validity) in identities.items():
        key = ec.generate_private_key(ec.SECP256R1())
        certificate = issue(key, SERVER_NAME, issuer_key or key,
                            issuer.subject if issuer else None, sans, **validity)
        chain = pem(certificate) + (pem(issuer) if issuer else b"")
        base = os.path.join(directory, label)
        with open(base + ".chain.pem", "wb") as out:
            out.write(chain)
        with open(base + ".key.pem", "wb") as out:
            out.write(key_pem(key))
        der = certificate.public_bytes(serialization.Encoding.DER)
        with open(base + ".der", "wb") as out:
            out.write(der)
        # tls-server-end-point of a certificate signed with SHA-256.
        with open(base + ".sha256", "wb") as out:
            out.write(hashlib.sha256(der).digest())


class Connection:
    def __init__(self, sock):
        self.sock = sock
        self.tls = None
        self.pending = b""

    def stream(self):
        return self.tls or self.sock

    def read_some(self):
        return self.stream().recv(16384)

    def send(self, data):
        self.stream().sendall(data)


def client_hello(sock):
    """What the client's hello offers, "sni=NAME alpn=A,B", read from the
    first record without taking it from the socket."""
    data = b""
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        data = sock.recv(65536, socket.MSG_PEEK)
        if not data or (len(data) >= 5 and len(data) >= 5 + int.from_bytes(data[3:5], "big")):
            break
        time.sleep(0.005)
    sni, alpn = "", []
    try:
        body = data[5 + 4:5 + int.from_bytes(data[3:5], "big")]
        at = 2 + 32
        at += 1 + body[at]
        at += 2 + int.from_bytes(body[at:at + 2], "big")
        at += 1 + body[at]
        end = at + 2 + int.from_bytes(body[at:at + 2], "big")
        at += 2
        while at + 4 <= end:
            kind = int.from_bytes(body[at:at + 2], "big")
            length = int.from_bytes(body[at + 2:at + 4], "big")
            value = body[at + 4:at + 4 + length]
            if kind == 0 and len(value) > 5:
                sni = value[5:5 + int.from_bytes(value[3:5], "big")].decode(errors="replace")
            elif kind == 16:
                names = value[2:]
                while names:
                    alpn.append(names[1:1 + names[0]].decode(errors="replace"))
                    names = names[1 + names[0]:]
            at += 4 + length
    except IndexError:
        pass
    return "sni=%s alpn=%s" % (sni, ",".join(alpn))


def printable(data):
    shown = "".join(chr(b) if 0x20 <= b <= 0x7e else "." for b in data[:200])
    return '"' + shown + ('"...' if len(data) > 200 else '"')


def is_end(error):
    return isinstance(error, (ConnectionResetError, ssl.SSLEOFError, ssl.SSLZeroReturnError,
                              BrokenPipeError))


def play_step(conn, step, directory, tell):
    kind, argument = step
    if kind == "expect":
        while len(conn.pending) < len(argument):
            if not argument.startswith(conn.pending):
                return "expected %s, got %s" % (printable(argument), printable(conn.pending))
            try:
                data = conn.read_some()
            except (OSError, ssl.SSLError) as error:
                return "expected %s, got %s and then %s" % (
                    printable(argument), printable(conn.pending), error)
            if not data:
                return "expected %s, got %s and then the end" % (
                    printable(argument), printable(conn.pending))
            conn.pending += data
        if not conn.pending.startswith(argument):
            return "expected %s, got %s" % (printable(argument), printable(conn.pending))
        conn.pending = conn.pending[len(argument):]
        return None
    if kind in ("send", "trickle"):
        try:
            if kind == "send":
                conn.send(argument)
            else:
                for i in range(len(argument)):
                    conn.send(argument[i:i + 1])
                    time.sleep(0.001)
        except (OSError, ssl.SSLError) as error:
            return "send: %s" % error
        return None
    if kind == "starttls":
        if conn.pending:
            return "plain bytes before the handshake: " + printable(conn.pending)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        # "LABEL+askclient": asks for a client certificate, going on without.
        label, _, ask = argument.decode().partition("+")
        base = os.path.join(directory, label)
        context.load_cert_chain(base + ".chain.pem", base + ".key.pem")
        if ask == "askclient":
            context.verify_mode = ssl.CERT_OPTIONAL
            context.load_verify_locations(os.path.join(directory, "ca.pem"))
        # Chosen when offered; a client that offers others gets none.
        context.set_alpn_protocols(["xmpp-client"])
        tell("hello " + client_hello(conn.sock))
        try:
            conn.tls = context.wrap_socket(conn.sock, server_side=True)
        except (OSError, ssl.SSLError) as error:
            return "handshake: %s" % error
        # The plain socket is detached from here on.
        conn.sock = conn.tls
        return None
    if kind == "close":
        try:
            if conn.tls:
                conn.sock = conn.tls.unwrap()
                conn.tls = None
            else:
                conn.sock.shutdown(socket.SHUT_WR)
                while conn.sock.recv(16384):
                    pass
        except (OSError, ssl.SSLError):
            pass
        return None
    if kind == "reset":
        conn.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        conn.sock.close()
        return None
    if kind in ("expectend", "ignoreuntilend"):
        while True:
            if kind == "expectend" and conn.pending:
                return "expected the end, got " + printable(conn.pending)
            conn.pending = b""
            try:
                data = conn.read_some()
            except (OSError, ssl.SSLError) as error:
                return None if is_end(error) else "expected the end, got %s" % error
            if not data:
                return None
            conn.pending += data
    return "unknown step " + kind


class Server:
    def __init__(self, control, directory):
        self.control = control
        self.directory = directory
        self.lock = threading.Lock()

    def tell(self, line):
        with self.lock:
            try:
                self.control.sendall((line.replace("\n", " ") + "\n").encode())
            except OSError:
                pass

    def run(self):
        reader = self.control.makefile("rb")
        header = reader.readline().decode().split()
        address, timeout = header[1], int(header[2]) / 1000.0
        scripts = []
        for raw in reader:
            words = raw.decode().rstrip("\n").split(" ", 1)
            if words[0] == "go":
                break
            if words[0] == "script":
                scripts.append([])
                continue
            argument = words[1] if len(words) > 1 else ""
            if words[0] in ("expect", "send", "trickle"):
                argument = bytes.fromhex(argument)
            else:
                argument = argument.encode()
            scripts[-1].append((words[0], argument))
        family = socket.AF_INET6 if ":" in address else socket.AF_INET
        listener = socket.socket(family, socket.SOCK_STREAM)
        listener.bind((address, 0))
        listener.listen(8)
        self.tell("port %d" % listener.getsockname()[1])
        threading.Thread(target=self.serve, args=(listener, scripts, timeout), daemon=True).start()
        # The test lets go of its server by closing the control connection.
        while reader.read(4096):
            pass
        listener.close()

    def serve(self, listener, scripts, timeout):
        for index, script in enumerate(scripts):
            try:
                sock, _ = listener.accept()
            except OSError as error:
                self.tell("failure accept: %s" % error)
                break
            self.tell("accepted %d" % (index + 1))
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            conn = Connection(sock)
            finished = threading.Event()

            def watchdog(conn=conn, index=index, finished=finished):
                if not finished.wait(timeout):
                    self.tell("failure connection %d: script timed out" % index)
                    try:
                        conn.sock.shutdown(socket.SHUT_RDWR)
                    except OSError:
                        pass

            threading.Thread(target=watchdog, daemon=True).start()
            for number, step in enumerate(script):
                why = play_step(conn, step, self.directory, self.tell)
                if why:
                    if not finished.is_set():
                        self.tell("failure connection %d step %d: %s" % (index, number, why))
                    break
            finished.set()
            try:
                conn.sock.close()
            except OSError:
                pass
        self.tell("done")


def encode_name(name):
    labels = [label for label in name.split(".") if label]
    return b"".join(bytes([len(label)]) + label.encode() for label in labels) + b"\0"


def dns_answer(query):
    """The reply to one query, its names written out in full."""
    if len(query) < 12:
        return None
    ident, flags, count = struct.unpack("!HHH", query[:6])
    if flags & 0x8000 or count != 1:
        return None
    offset, labels = 12, []
    while offset < len(query) and query[offset]:
        length = query[offset]
        labels.append(query[offset + 1:offset + 1 + length].decode(errors="replace"))
        offset += 1 + length
    question = query[12:offset + 5]
    qtype = struct.unpack("!H", query[offset + 1:offset + 3])[0]
    name = ".".join(labels).lower()
    records = DNS_RECORDS.get(name) if qtype == 33 else None
    rcode = 0 if records is not None or name in DNS_RECORDS else 3
    answers = b""
    for priority, weight, port, target in records or []:
        data = struct.pack("!HHH", priority, weight, port) + encode_name(target)
        answers += encode_name(name) + struct.pack("!HHIH", 33, 1, 60, len(data)) + data
    header = struct.pack("!HHHHHH", ident, 0x8180 | rcode, 1, len(records or []), 0, 0)
    return header + question + answers


def serve_dns(sock):
    while True:
        try:
            query, peer = sock.recvfrom(4096)
        except OSError:
            return
        reply = dns_answer(query)
        if not reply:
            continue
        if query.lower().find(encode_name(SLOW_NAME)) >= 0:
            threading.Timer(SLOW_DELAY, sock.sendto, (reply, peer)).start()
        else:
            sock.sendto(reply, peer)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--run", nargs=argparse.REMAINDER, required=True)
    options = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="imservice-net-") as directory:
        make_certificates(directory)
        control = socket.socket()
        control.bind(("127.0.0.1", 0))
        control.listen(16)

        def accept():
            while True:
                try:
                    connection, _ = control.accept()
                except OSError:
                    return
                server = Server(connection, directory)
                threading.Thread(target=server.run, daemon=True).start()

        threading.Thread(target=accept, daemon=True).start()
        environment = dict(os.environ, IM_SCRIPT_HOST_PORT=str(control.getsockname()[1]),
                           IM_TEST_CERTIFICATES=wine_path(directory))
        dns = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            dns.bind(("127.0.0.1", DNS_PORT))
            threading.Thread(target=serve_dns, args=(dns,), daemon=True).start()
            environment["IM_TEST_DNS_SERVER"] = "127.0.0.1"
        except OSError as error:
            print("script host: no DNS server (%s); the lookup tests are skipped" % error)
        result = subprocess.run(options.run, env=environment, check=False)
        control.close()
        dns.close()
    return result.returncode


if __name__ == "__main__":
    sys.exit(main())
