#!/usr/bin/python3
"""imxmpp against a real Prosody, driven in pseudo-terminals.

Run beside a server from scripts/with-prosody.sh, with the path of the
imxmpp binary as the argument. Checks: a message typed in interactive mode
reaches a second account and its reply is printed, and a half-typed line
stays intact while a message arrives; /to, /presence and the subscription
commands as the other side sees them; a wrong password ends with the
documented message and exit code; stanza errors and stream errors shown
with their conditions; text from the network shown escaped, one line per
message; typed characters XML cannot carry replaced; --jid's resource
bound; the config file read, options winning over it; the usage errors and
notes; colours only on a terminal; --trace never shows the password or its
Base64 form, but shows the mechanism names; SCRAM by default, and
--mechanisms restricting the choice, with the offer named when nothing
allowed is offered; a signal or Ctrl-Z at the password prompt never
leaves the terminal's echo off; a server frozen with SIGSTOP ending the session with
the time-out and exit code 1; without --server, a dnsmasq of its own
publishing a dead SRV record first and the server second: imxmpp logs in,
and when every record is dead the error line names the last server tried.
Against a Prosody of its own: a killed server and a server shut down
reported with exit code 1, --reconnect coming back, and a certificate for
another domain named as what it must name.
"""
import base64
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import time
import unittest

IMXMPP = sys.argv.pop(1) if len(sys.argv) > 1 else "build/release/tools/imxmpp"
ENV = os.environ
TIMEOUT = 20


def command(jid, *extra):
    return [IMXMPP, "--jid", jid, "--server", "127.0.0.1", "--port", ENV["DEMO_PORT"],
            "--ca-file", ENV["DEMO_CA"], *extra]


class Terminal:
    """A program running in a pseudo-terminal of its own."""

    def __init__(self, args, password, colour=False, env=None):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            if env is not None:
                os.environ.clear()
                os.environ.update(env)
            if password is not None:
                os.environ["IMXMPP_PASSWORD"] = password
            if colour:
                os.environ.pop("NO_COLOR", None)
            else:
                os.environ["NO_COLOR"] = "1"
            os.execv(args[0], args)
        self.output = b""
        self.seen = 0
        self.code = None

    def expect(self, text, timeout=TIMEOUT):
        """Waits for `text` after what earlier calls have found."""
        wanted = text.encode() if isinstance(text, str) else text
        deadline = time.monotonic() + timeout
        while wanted not in self.output[self.seen:]:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                break
            ready, _, _ = select.select([self.fd], [], [], remaining)
            if ready:
                try:
                    self.output += os.read(self.fd, 4096)
                except OSError:
                    break
        at = self.output.find(wanted, self.seen)
        if at < 0:
            raise AssertionError(f"{text!r} did not appear in "
                                 f"{self.output[self.seen:].decode(errors='replace')!r}")
        self.seen = at + len(wanted)

    def type(self, line):
        os.write(self.fd, line.encode() + b"\n")

    def keys(self, data):
        os.write(self.fd, data.encode() if isinstance(data, str) else data)

    def lines(self):
        """The rows as the terminal would show them at the end, roughly:
        what follows the last clearing of each row."""
        rows = []
        for row in self.output.decode(errors="replace").split("\r\n"):
            rows.append(row.split("\r\x1b[K")[-1].split("\r")[-1])
        return rows

    def wait(self, timeout=TIMEOUT):
        """The exit code, once the program has ended by itself."""
        if self.code is not None:
            return self.code
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.drain()
                self.code = os.waitstatus_to_exitcode(status)
                return self.code
            self.drain(0.1)
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        raise AssertionError("the client did not end: "
                             + self.output.decode(errors="replace"))

    def drain(self, timeout=0):
        try:
            while True:
                ready, _, _ = select.select([self.fd], [], [], timeout)
                if not ready:
                    return
                data = os.read(self.fd, 4096)
                if not data:
                    return
                self.output += data
                timeout = 0
        except OSError:
            pass

    def finish(self):
        """Ends input (the client logs out) and returns the exit code."""
        if self.code is None:
            try:
                os.write(self.fd, b"\x04")
            except OSError:
                pass
        return self.wait()


# Runs its arguments as a shell runs a job in the foreground: in a process
# group of its own, given the terminal; exits as the job ended (128 and the
# signal's number for a job a signal ended).
JOB_RUNNER = """
import os, sys
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    while os.tcgetpgrp(0) != os.getpid():
        pass
    os.execv(sys.argv[1], sys.argv[1:])
os.setpgid(pid, pid)
os.tcsetpgrp(0, pid)
while True:
    _, status = os.waitpid(pid, os.WUNTRACED)
    if not os.WIFSTOPPED(status):
        code = os.waitstatus_to_exitcode(status)
        sys.exit(128 - code if code < 0 else code)
"""


def run(args, env=ENV, stdin=None):
    return subprocess.run(args, env=env, input=stdin, capture_output=True, text=True,
                          timeout=TIMEOUT)


def free_port(kind=socket.SOCK_STREAM):
    """A port of 127.0.0.1 the kernel chose, free again for the caller."""
    with socket.socket(socket.AF_INET, kind) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def free_dns_port():
    """A kernel-chosen port free for both TCP and UDP, as a DNS server
    listens on both."""
    for _ in range(100):
        port = free_port(socket.SOCK_STREAM)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            try:
                probe.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    raise AssertionError("no free port")


class Dnsmasq:
    """dnsmasq on 127.0.0.1 answering with the SRV records given, stopped by
    the PID it was started with."""

    def __init__(self, records):
        self.folder = tempfile.mkdtemp(prefix="imxmpp-dnsmasq-")
        self.port = free_dns_port()
        self.process = subprocess.Popen(
            [shutil.which("dnsmasq") or "/usr/sbin/dnsmasq", "--no-daemon",
             f"--port={self.port}", "--listen-address=127.0.0.1", "--bind-interfaces",
             "--no-resolv", "--no-hosts", f"--pid-file={self.folder}/dnsmasq.pid",
             "--local=/test/", *[f"--srv-host={record}" for record in records]],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + TIMEOUT
        while True:
            with socket.socket() as probe:
                if probe.connect_ex(("127.0.0.1", self.port)) == 0:
                    break
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.stop()
                raise AssertionError("dnsmasq did not start")
            time.sleep(0.05)

    def address(self):
        return f"127.0.0.1:{self.port}"

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(TIMEOUT)
        shutil.rmtree(self.folder, ignore_errors=True)




class Prosody:
    """A Prosody of a test's own on 127.0.0.1, with a CA, a certificate
    and one account, all in a temporary folder; stopped by the test."""

    DOMAIN = "own.test"
    # A host without TLS that takes PLAIN on it, as old servers do.
    OPEN_DOMAIN = "open.test"

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="imxmpp-prosody-")
        self.port = free_port()
        self.password = base64.b16encode(os.urandom(8)).decode().lower()
        self.jid = "alice@" + self.DOMAIN
        w = self.work
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=imxmpp test CA", "-keyout", f"{w}/ca.key",
                        "-out", f"{w}/ca.pem"], **quiet)
        subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes",
                        "-subj", f"/CN={self.DOMAIN}", "-keyout", f"{w}/server.key",
                        "-out", f"{w}/server.csr"], **quiet)
        with open(f"{w}/ext.cnf", "w") as ext:
            ext.write(f"subjectAltName=DNS:{self.DOMAIN}\n")
        subprocess.run(["openssl", "x509", "-req", "-in", f"{w}/server.csr", "-CA", f"{w}/ca.pem",
                        "-CAkey", f"{w}/ca.key", "-CAcreateserial", "-days", "2",
                        "-extfile", f"{w}/ext.cnf", "-out", f"{w}/server.pem"], **quiet)
        os.mkdir(f"{w}/data")
        self.config = f"{w}/prosody.cfg.lua"
        with open(self.config, "w") as config:
            config.write(f"""run_as_root = true
daemonize = false
pidfile = "{w}/prosody.pid"
data_path = "{w}/data"
log = {{ info = "{w}/prosody.log" }}
interfaces = {{ "127.0.0.1" }}
c2s_ports = {{ {self.port} }}
s2s_ports = {{ }}
http_ports = {{ }}
https_ports = {{ }}
component_ports = {{ }}
modules_enabled = {{ "roster"; "saslauth"; "tls"; "disco"; "ping"; "posix" }}
authentication = "internal_plain"
c2s_require_encryption = true
ssl = {{ key = "{w}/server.key"; certificate = "{w}/server.pem" }}
VirtualHost "{self.DOMAIN}"
VirtualHost "{self.OPEN_DOMAIN}"
  c2s_require_encryption = false
  allow_unencrypted_plain_auth = true
""")
        for domain in (self.DOMAIN, self.OPEN_DOMAIN):
            subprocess.run(["prosodyctl", "--config", self.config, "register", "alice", domain,
                            self.password], **quiet)
        self.process = None
        self.start()

    def start(self):
        self.process = subprocess.Popen(["prosody", "--config", self.config],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.1)
        raise AssertionError("Prosody did not start")

    def signal(self, number):
        self.process.send_signal(number)
        self.process.wait(timeout=TIMEOUT)
        self.process = None

    def stop(self):
        if self.process:
            self.signal(signal.SIGTERM)
        shutil.rmtree(self.work, ignore_errors=True)

    def command(self, *extra):
        return [IMXMPP, "--jid", self.jid, "--server", "127.0.0.1", "--port", str(self.port),
                "--ca-file", f"{self.work}/ca.pem", *extra]


class ImxmppTest(unittest.TestCase):
    def test_frozen_server_ends_the_session_with_the_timeout(self):
        demo, server = ENV["DEMO_JID"], int(ENV["DEMO_PROSODY_PID"])
        client = Terminal(command(demo, "--interactive", "--to", demo, "--keepalive", "1"),
                          ENV["IMXMPP_PASSWORD"])
        client.expect("state: ready")
        os.kill(server, signal.SIGSTOP)
        try:
            client.expect("NS_ERROR_NET_TIMEOUT (0x804b000e)")
            code = client.wait()
        finally:
            os.kill(server, signal.SIGCONT)
        self.assertEqual(1, code, client.output.decode(errors="replace"))

    def test_silent_server_ends_with_the_timeout_and_how_far_it_got(self):
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen()
        self.addCleanup(silent.close)
        result = run([IMXMPP, "--no-config", "--jid", ENV["DEMO_JID"], "--server", "127.0.0.1",
                      "--port", str(silent.getsockname()[1]), "--timeout", "1"])
        self.assertEqual(1, result.returncode, result.stderr)
        self.assertIn("imxmpp: no session after 1 second (--timeout), the last state connected: "
                      "NS_ERROR_NET_TIMEOUT (0x804b000e)", result.stderr)
        # A DNS server that never answers: no state at all yet.
        mute = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        mute.bind(("127.0.0.1", 0))
        self.addCleanup(mute.close)
        result = run([IMXMPP, "--no-config", "--jid", ENV["DEMO_JID"], "--dns-server",
                      f"127.0.0.1:{mute.getsockname()[1]}", "--timeout", "1"])
        self.assertEqual(1, result.returncode, result.stderr)
        self.assertIn("imxmpp: no session after 1 second (--timeout), while looking the server "
                      "up: NS_ERROR_NET_TIMEOUT", result.stderr)

    def test_ctrl_c_before_the_message_went_says_so(self):
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen()
        self.addCleanup(silent.close)
        client = subprocess.Popen(
            [IMXMPP, "--no-config", "--jid", ENV["DEMO_JID"], "--server", "127.0.0.1", "--port",
             str(silent.getsockname()[1]), "--to", ENV["DEMO_JID"], "--message", "hello"],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        silent.settimeout(TIMEOUT)
        connection, _ = silent.accept()
        self.addCleanup(connection.close)
        client.send_signal(signal.SIGINT)
        _, errors = client.communicate(timeout=TIMEOUT)
        self.assertEqual(1, client.returncode, errors)
        self.assertIn("imxmpp: stopped before the message was sent and the server took it",
                      errors)

    def test_interactive_message_reaches_a_second_account_and_the_reply_is_printed(self):
        demo, friend = ENV["DEMO_JID"], ENV["DEMO_FRIEND_JID"]
        receiver = Terminal(command(friend, "--interactive", "--to", demo),
                            ENV["DEMO_FRIEND_PASSWORD"])
        sender = Terminal(command(demo, "--interactive", "--to", friend),
                          ENV["IMXMPP_PASSWORD"])
        try:
            receiver.expect("state: ready")
            sender.expect("state: ready")
            sender.type("Wherefore art thou?")
            receiver.expect(f"message from {demo}/imxmpp-")
            receiver.expect("Wherefore art thou?")
            receiver.type("Here, on the balcony.")
            sender.expect(f"message from {friend}/imxmpp-")
            sender.expect("Here, on the balcony.")
            # Ctrl-Z gives the terminal back and takes it again when the
            # client goes on (here at once: the kernel does not stop an
            # orphaned process group); the line editor still works.
            sender.keys("\x1a")
            sender.type("Still here.")
            receiver.expect(": Still here.")
            # Up brings the line before back; Left and a key edit it.
            sender.keys("\x1b[A\x1b[D\x1b[D!\r")
            receiver.expect(": Still her!e.")
        finally:
            self.assertEqual(0, sender.finish())
            self.assertEqual(0, receiver.finish())

    def test_wrong_password_names_the_result_code(self):
        env = dict(ENV, IMXMPP_PASSWORD="not-the-password")
        result = subprocess.run(command(ENV["DEMO_JID"]), env=env, capture_output=True,
                                text=True, timeout=TIMEOUT)
        self.assertEqual(1, result.returncode)
        self.assertIn("IM_ERROR_AUTH_FAILED (0x807b0007): authentication failed", result.stderr)
        # What the server said comes with it.
        self.assertIn("(the server said not-authorized", result.stderr)
        self.assertEqual(1, len(result.stderr.strip().splitlines()))

    def test_legacy_login_on_a_plain_port_says_how_to_get_tls(self):
        result = run(command(ENV["DEMO_JID"], "--legacy", "--message", "hi", "--to",
                             ENV["DEMO_JID"]))
        self.assertEqual(1, result.returncode)
        self.assertIn("IM_ERROR_TLS_FAILED", result.stderr)
        self.assertIn("a --legacy login cannot start TLS on a plain stream: give --ssl",
                      result.stderr)
        self.assertEqual(1, len(result.stderr.strip().splitlines()))

    def test_trace_never_shows_the_password(self):
        demo, password = ENV["DEMO_JID"], ENV["IMXMPP_PASSWORD"]
        user = demo.split("@")[0]
        result = subprocess.run(command(demo, "--trace", "--to", demo, "--message", "traced"),
                                env=ENV, capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(0, result.returncode, result.stderr)
        shown = result.stdout + result.stderr
        self.assertIn("<auth ", shown)
        self.assertIn("[redacted]", shown)
        self.assertIn("<mechanism>SCRAM-SHA-1</mechanism>", shown)
        self.assertIn('mechanism="SCRAM-SHA-256">[redacted]</auth>', shown)
        for secret in (password, base64.b64encode(password.encode()).decode(),
                       base64.b64encode(f"\0{user}\0{password}".encode()).decode()):
            self.assertNotIn(secret, shown)


    def test_mechanisms_restrict_the_choice(self):
        demo = ENV["DEMO_JID"]
        result = subprocess.run(command(demo, "--trace", "--mechanisms", "PLAIN,DIGEST-MD5"),
                                env=ENV, capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertIn('mechanism="PLAIN">[redacted]</auth>', result.stdout)

    def test_no_allowed_mechanism_names_the_offer(self):
        result = subprocess.run(command(ENV["DEMO_JID"], "--mechanisms", "DIGEST-MD5"), env=ENV,
                                capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(1, result.returncode)
        lines = result.stderr.strip().splitlines()
        self.assertEqual(1, len(lines), result.stderr)
        self.assertIn("IM_ERROR_NO_MECHANISM (0x807b0010): ", lines[0])
        self.assertIn(": the server offers only ", lines[0])
        offered = lines[0].split("offers only ")[1].split(";")[0].split(", ")
        self.assertEqual({"PLAIN", "SCRAM-SHA-1", "SCRAM-SHA-256"}, set(offered))
        self.assertTrue(lines[0].endswith("; --mechanisms allows only DIGEST-MD5"), lines[0])

    def test_unknown_mechanism_is_a_usage_error(self):
        result = subprocess.run(command(ENV["DEMO_JID"], "--mechanisms", "SCRAM-SHA-1,MAGIC"),
                                env=ENV, capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(2, result.returncode)
        self.assertIn("imxmpp: unknown SASL mechanism MAGIC", result.stderr)

    def test_half_typed_line_stays_intact_while_a_message_arrives(self):
        demo, friend = ENV["DEMO_JID"], ENV["DEMO_FRIEND_JID"]
        typist = Terminal(command(demo, "--interactive", "--to", friend), ENV["IMXMPP_PASSWORD"])
        other = Terminal(command(friend, "--interactive", "--to", demo),
                         ENV["DEMO_FRIEND_PASSWORD"])
        try:
            typist.expect("state: ready")
            other.expect("state: ready")
            typist.keys("half a li")
            typist.expect("half a li")
            other.type("while you type")
            typist.expect(f"message from {friend}/imxmpp-")
            typist.expect("while you type")
            typist.expect("half a li")
            # The message has a row of its own, cleared first, and the
            # half-typed line is drawn again right below it.
            arrived = typist.output.split(b"\r\n")
            rows = [i for i, row in enumerate(arrived) if b"while you type" in row]
            self.assertEqual(1, len(rows), arrived)
            self.assertRegex(arrived[rows[0]], re.escape(f"\r\x1b[Kmessage from {friend}/".encode())
                             + rb"imxmpp-[a-z0-9]{6}: while you type$")
            self.assertTrue(arrived[rows[0] + 1].startswith(f"\r{friend}> half a li\x1b[K".encode()),
                            arrived[rows[0] + 1])
            typist.keys("ne\r")
            other.expect(f"message from {demo}/imxmpp-")
            other.expect(": half a line")
        finally:
            self.assertEqual(0, typist.finish())
            self.assertEqual(0, other.finish())

    def test_to_presence_and_subscriptions_as_the_other_side_sees_them(self):
        demo, friend = ENV["DEMO_JID"], ENV["DEMO_FRIEND_JID"]
        alice = Terminal(command(demo, "--interactive"), ENV["IMXMPP_PASSWORD"])
        bob = Terminal(command(friend, "--interactive"), ENV["DEMO_FRIEND_PASSWORD"])
        try:
            alice.expect("state: ready")
            bob.expect("state: ready")
            alice.type("nobody yet")
            alice.expect("nobody to send to: choose with /to JID")
            alice.type(f"/to {friend}")
            alice.expect(f"lines go to {friend} now")
            alice.type("found you")
            bob.expect(f"message from {demo}/imxmpp-")
            bob.expect(": found you")
            bob.type(f"/subscribe {demo}")
            alice.expect(f"presence: {friend} asks to see your presence: /approve {friend}")
            alice.type(f"/approve {friend}")
            bob.expect(f"presence: {demo} lets you see its presence")
            alice.type("/presence away at lunch")
            alice.expect("presence: you are away: at lunch")
            bob.expect(f"presence: {demo}/imxmpp-")
            bob.expect(" is away: at lunch")
            alice.type("/presence dnd")
            bob.expect(" is busy (do not disturb)")
            bob.type("/roster")
            bob.expect(f"roster: {demo}, subscription to (you see theirs), ")
            bob.expect("busy (do not disturb)")
            alice.type("/presence")
            bob.expect(" is available")
            alice.type("/help")
            alice.expect("/presence [available|away|dnd|xa] [text]")
            alice.type("/frobnicate")
            alice.expect("unknown command /frobnicate")
            self.assertEqual(0, alice.finish())
            bob.expect(f"presence: {demo}/imxmpp-")
            bob.expect(" is offline")
        finally:
            alice.finish()
            self.assertEqual(0, bob.finish())

    def test_stanza_error_is_shown_with_its_condition(self):
        nobody = "nobody@" + ENV["DEMO_DOMAIN"]
        result = run(command(ENV["DEMO_JID"], "--to", nobody, "--message", "anyone there?"))
        self.assertEqual(1, result.returncode, result.stdout + result.stderr)
        self.assertIn(f"imxmpp: message to {nobody} not delivered: service-unavailable",
                      result.stderr)

    def test_stanza_error_from_another_domain_is_awaited_and_shown(self):
        started = time.monotonic()
        result = run(command(ENV["DEMO_JID"], "--to", "bob@other.test", "--message", "hello?",
                             "--error-wait", "15"))
        self.assertEqual(1, result.returncode, result.stdout + result.stderr)
        self.assertIn("imxmpp: message to bob@other.test not delivered: remote-server-not-found",
                      result.stderr)
        self.assertLess(time.monotonic() - started, 15)

    def test_jid_resource_is_bound_and_the_replaced_session_shows_the_stream_error(self):
        laptop = ENV["DEMO_JID"] + "/laptop"
        first = Terminal(command(laptop, "--interactive"), ENV["IMXMPP_PASSWORD"])
        first.expect("bound resource: laptop")
        first.expect("state: ready")
        second = run(command(laptop, "--to", ENV["DEMO_JID"], "--message", "me again"))
        self.assertEqual(0, second.returncode, second.stderr)
        self.assertIn("bound resource: laptop\n", second.stdout)
        first.expect("imxmpp: the server ended the stream: conflict")
        self.assertEqual(1, first.wait())

    def test_default_resources_differ_so_a_second_run_replaces_nothing(self):
        first = Terminal(command(ENV["DEMO_JID"], "--interactive"), ENV["IMXMPP_PASSWORD"])
        first.expect("bound resource: imxmpp-")
        first.expect("state: ready")
        second = run(command(ENV["DEMO_JID"], "--to", ENV["DEMO_JID"], "--message", "again"))
        self.assertEqual(0, second.returncode, second.stderr)
        resources = re.findall(r"bound resource: (imxmpp-[a-z0-9]{6})\r?\n",
                               first.output.decode() + second.stdout)
        self.assertEqual(2, len(set(resources)), resources)
        self.assertEqual(0, first.finish())
        self.assertNotIn("conflict", first.output.decode())

    def test_text_from_the_network_is_shown_escaped_one_line_per_message(self):
        demo, friend = ENV["DEMO_JID"], ENV["DEMO_FRIEND_JID"]
        reader = Terminal(command(friend, "--interactive"), ENV["DEMO_FRIEND_PASSWORD"])
        try:
            reader.expect("state: ready")
            forged = "hi\nstate: ready\n\u009b31m red \u202eevil"
            sent = run(command(demo, "--to", friend, "--message", "-"), stdin=forged)
            self.assertEqual(0, sent.returncode, sent.stderr)
            reader.expect(f"message from {demo}/imxmpp-")
            reader.expect(": hi\r\n")
            reader.expect("  state: ready\r\n")
            reader.expect("  \\x9b31m red \\u202eevil\r\n")
        finally:
            self.assertEqual(0, reader.finish())
        shown = reader.output.decode()
        self.assertNotIn("\u009b", shown)
        self.assertNotIn("\u202e", shown)
        self.assertEqual(1, len([row for row in reader.lines() if row.startswith("state: ready")]))

    def test_typed_characters_xml_cannot_carry_are_replaced_and_said_once(self):
        demo = ENV["DEMO_JID"]
        result = run(command(demo, "--to", demo, "--to", demo, "--message", "up\x1b[A\x01"))
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual(2, result.stdout.count(f"message from {demo}/imxmpp-"), result.stdout)
        self.assertIn(": up\ufffd[A\ufffd\n", result.stdout)
        self.assertEqual(1, result.stderr.count("replaced by U+FFFD"), result.stderr)

    def test_config_file_is_read_and_options_win(self):
        with tempfile.TemporaryDirectory() as home:
            os.makedirs(f"{home}/imxmpp")
            with open(f"{home}/secret", "w") as secret:
                secret.write(ENV["IMXMPP_PASSWORD"] + "\r\n")
            with open(f"{home}/imxmpp/config", "w") as config:
                config.write(f"# the demo account\naccount = {ENV['DEMO_JID']}/desk\n"
                             f"server = 127.0.0.1\nport = 1\nca-file = {ENV['DEMO_CA']}\n"
                             f"password-command = cat {home}/secret\n")
            env = {k: v for k, v in ENV.items() if k != "IMXMPP_PASSWORD"}
            env["XDG_CONFIG_HOME"] = home
            result = run([IMXMPP, "--port", ENV["DEMO_PORT"], "--to", ENV["DEMO_JID"],
                          "--message", "configured"], env=env)
            self.assertEqual(0, result.returncode, result.stderr)
            self.assertIn("bound resource: desk\n", result.stdout)
            self.assertIn(": configured\n", result.stdout)
            # Without the command line's port, the config's is used.
            refused = run([IMXMPP], env=env)
            self.assertEqual(1, refused.returncode)
            # The error line names the server that refused.
            self.assertIn("NS_ERROR_CONNECTION_REFUSED", refused.stderr)
            self.assertIn("(127.0.0.1:1)\n", refused.stderr)
            with open(f"{home}/failing", "w") as failing:
                failing.write(f"account = {ENV['DEMO_JID']}\npassword-command = exit 3\n")
            failed = run([IMXMPP, "--config", f"{home}/failing"], env=env)
            self.assertEqual(2, failed.returncode)
            self.assertIn("imxmpp: the password-command failed (exit status 3)", failed.stderr)
            with open(f"{home}/imxmpp/config", "a") as config:
                config.write("colour = yes\n")
            wrong = run([IMXMPP], env=env)
            self.assertEqual(2, wrong.returncode)
            self.assertIn(f"imxmpp: {home}/imxmpp/config:7: unknown setting \"colour\"",
                          wrong.stderr)

    def test_lines_piped_in_before_the_login_are_sent_after_it(self):
        demo, friend = ENV["DEMO_JID"], ENV["DEMO_FRIEND_JID"]
        reader = Terminal(command(friend, "--interactive"), ENV["DEMO_FRIEND_PASSWORD"])
        try:
            reader.expect("state: ready")
            result = run(command(demo, "--interactive", "--to", friend),
                         stdin="early bird\n/presence away\n")
            self.assertEqual(0, result.returncode, result.stderr)
            self.assertIn("presence: you are away", result.stdout)
            self.assertNotIn("not connected", result.stderr)
            reader.expect(f"message from {demo}/imxmpp-")
            reader.expect(": early bird")
        finally:
            self.assertEqual(0, reader.finish())

    def test_crlf_password_file_gives_its_first_line(self):
        with tempfile.NamedTemporaryFile("w", suffix=".pw") as secret:
            secret.write(ENV["IMXMPP_PASSWORD"] + "\r\nsecond line\r\n")
            secret.flush()
            env = {k: v for k, v in ENV.items() if k != "IMXMPP_PASSWORD"}
            result = run(command(ENV["DEMO_JID"], "--password-file", secret.name), env=env)
        self.assertEqual(0, result.returncode, result.stderr)

    def test_the_password_prompt_never_leaves_the_echo_off(self):
        # The terminal is held here too, so that its mode can be read once
        # the program is gone.
        def start(under_a_shell=False, hang_up_ignored=False):
            master, slave = os.openpty()
            env = {key: value for key, value in ENV.items() if key != "IMXMPP_PASSWORD"}
            args = [IMXMPP, "--no-config", "--jid", "demo@demo.test"]
            if under_a_shell:
                # In a process group of its own in the foreground, below a
                # parent in the same session, as a shell runs a job: a
                # group that a stop signal may stop.
                args = [sys.executable, "-c", JOB_RUNNER, *args]
            def take_the_terminal():
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)
                if hang_up_ignored:
                    signal.signal(signal.SIGHUP, signal.SIG_IGN)
            child = subprocess.Popen(args, stdin=slave, stdout=slave, stderr=slave, env=env,
                                     start_new_session=True, preexec_fn=take_the_terminal)
            self.addCleanup(os.close, master)
            self.addCleanup(os.close, slave)
            self.addCleanup(lambda: child.poll() is None and child.kill())
            seen = b""
            deadline = time.monotonic() + TIMEOUT
            while b"password: " not in seen and time.monotonic() < deadline:
                if select.select([master], [], [], 0.2)[0]:
                    seen += os.read(master, 1024)
            self.assertIn(b"password: ", seen)
            return master, slave, child

        def echoing(slave):
            return bool(termios.tcgetattr(slave)[3] & termios.ECHO)

        # Ended by the signal, as a shell expects, with the echo back on.
        cases = [("Ctrl-C", signal.SIGINT, b"\x03"), ("Ctrl-\\", signal.SIGQUIT, b"\x1c"),
                 ("kill", signal.SIGTERM, None), ("hang-up", signal.SIGHUP, None)]
        for name, number, key in cases:
            with self.subTest(name):
                master, slave, child = start()
                self.assertFalse(echoing(slave))
                if key:
                    os.write(master, key)
                else:
                    child.send_signal(number)
                self.assertEqual(-number, child.wait(TIMEOUT))
                self.assertTrue(echoing(slave))

        with self.subTest("hang-up ignored, as under nohup"):
            master, slave, child = start(hang_up_ignored=True)
            child.send_signal(signal.SIGHUP)
            time.sleep(0.5)
            self.assertIsNone(child.poll())
            os.write(master, b"\x03")
            self.assertEqual(-signal.SIGINT, child.wait(TIMEOUT))
            self.assertTrue(echoing(slave))

        with self.subTest("Ctrl-Z, led by no shell"):
            # Nobody could resume it: not stopped, and still silent.
            master, slave, child = start()
            os.write(master, b"\x1a")
            time.sleep(0.5)
            self.assertIsNone(child.poll())
            self.assertFalse(echoing(slave))
            os.write(master, b"\x03")
            self.assertEqual(-signal.SIGINT, child.wait(TIMEOUT))
            self.assertTrue(echoing(slave))

        with self.subTest("Ctrl-Z under a shell"):
            # Echo while stopped, none again once it goes on.
            master, slave, runner = start(under_a_shell=True)
            children = f"/proc/{runner.pid}/task/{runner.pid}/children"
            with open(children) as listed:
                pid = int(listed.read().split()[0])

            def stopped():
                with open(f"/proc/{pid}/stat") as stat:
                    return stat.read().rsplit(")", 1)[1].split()[0] == "T"

            os.write(master, b"\x1a")
            deadline = time.monotonic() + TIMEOUT
            while not stopped() and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertTrue(stopped())
            self.assertTrue(echoing(slave))
            os.kill(pid, signal.SIGCONT)
            deadline = time.monotonic() + TIMEOUT
            while echoing(slave) and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertFalse(echoing(slave))
            os.write(master, b"\x03")
            self.assertEqual(128 + signal.SIGINT, runner.wait(TIMEOUT))
            self.assertTrue(echoing(slave))

    def test_usage_mistakes_are_named(self):
        long_domain = "a" * 3000 + ".test"
        empty = tempfile.NamedTemporaryFile()
        cases = [
            (["--config", "/nonexistent/imxmpp.conf", "--jid", "demo@demo.test"], 2,
             "imxmpp: cannot read the config file /nonexistent/imxmpp.conf"),
            (["--jid", f"demo@{long_domain}"], 2,
             'imxmpp: --jid: the domain "aaaa'),
            (["--jid", "demo@demo.test", "--to", "bob@", "--message", "x"], 2,
             'imxmpp: --to: "bob@" has nothing after'),
            (["--jid", "@demo.test"], 2, 'imxmpp: --jid: "@demo.test" has nothing before "@"'),
            (["--jid", "demo@demo.test", "--password", "x"], 2,
             "passwords are never taken from the command line"),
            (["--jid", "demo@demo.test", "--password=hunter2"], 2,
             "passwords are never taken from the command line"),
            # Another option's value is no option.
            (["--jid", "demo@demo.test", "--message", "--config"], 2, "--message needs --to"),
            (["--jid", "demo@demo.test", "--port", "0"], 2,
             "missing or bad value for --port (a number from 1 to 65535)"),
            # The --name=value form, as for every option that takes a value.
            (["--jid=demo@demo.test", "--timeout=0"], 2,
             "missing or bad value for --timeout (a number from 1 to 3600)"),
            # A value given apart stays whole, whatever it looks like.
            (["--jid", "demo@demo.test", "--message", "--timeout=0"], 2, "--message needs --to"),
            (["--jid", "demo@demo.test", "--password-file", empty.name], 2,
             f"the password file {empty.name} has nothing on its first line"),
            (["--jid", "demo@demo.test", "--message", "x"], 2, "--message needs --to"),
            (["--jid", "demo@demo.test", "--frob"], 2, "unknown option --frob"),
            # Found before the login, not taken later for the server's
            # refusal of TLS.
            (["--jid", "demo@demo.test", "--ca-file", "/nonexistent/ca.pem"], 2,
             "imxmpp: cannot read the CA file /nonexistent/ca.pem"),
            (["--jid", "demo@demo.test", "--ca-file", __file__], 2,
             "holds no PEM certificate"),
            # --port alone: the domain's own host, said so; demo.test is
            # in no DNS.
            (["--jid", ENV["DEMO_JID"], "--port", ENV["DEMO_PORT"]], 1,
             f"imxmpp: --port {ENV['DEMO_PORT']} applies to demo.test itself: connecting there "
             "directly, without looking up its SRV records"),
            # Said, and the account is checked as without it.
            (command(ENV["DEMO_JID"], "--to", ENV["DEMO_JID"])[1:], 0,
             "imxmpp: --to has no effect without --message or --interactive"),
        ]
        for args, code, text in cases:
            with self.subTest(args=args[:4]):
                result = run([IMXMPP, "--no-config", *args])
                self.assertEqual(code, result.returncode, result.stderr)
                self.assertIn(text, result.stderr)
                self.assertNotIn("hunter2", result.stderr)
                self.assertLess(len(result.stderr), 4000)
                if code == 2:
                    # The mistake first, at most with the usage line and
                    # where the options are: not buried under --help.
                    lines = result.stderr.splitlines()
                    self.assertIn(text, lines[0])
                    self.assertLessEqual(len(lines), 3, result.stderr)

    def test_no_tls_against_a_server_that_requires_it(self):
        result = run(command(ENV["DEMO_JID"], "--no-tls"))
        self.assertEqual(1, result.returncode)
        lines = result.stderr.strip().splitlines()
        self.assertEqual(1, len(lines), result.stderr)
        self.assertIn("imxmpp: the server requires encryption (STARTTLS), and --no-tls turned it "
                      "off", lines[0])
        self.assertNotIn("password", lines[0])

    def test_failures_an_option_bears_on_say_how(self):
        plain = [IMXMPP, "--jid", ENV["DEMO_JID"], "--server", "127.0.0.1", "--port",
                 ENV["DEMO_PORT"]]
        cases = [
            (plain, "NS_ERROR_TLS_CERT_UNTRUSTED", "give its certificate with --ca-file FILE"),
            (command(ENV["DEMO_JID"], "--ssl"), "NS_ERROR_TLS_HANDSHAKE_FAILED",
             "leave --ssl out for a port that starts plain and offers STARTTLS"),
            # Nothing answers DNS there.
            ([IMXMPP, "--jid", ENV["DEMO_JID"], "--dns-server", "127.0.0.1:1"],
             "NS_ERROR_UNKNOWN_HOST", "asked of the DNS server 127.0.0.1:1 (--dns-server)"),
        ]
        for args, code, hint in cases:
            with self.subTest(code=code):
                result = run(args)
                self.assertEqual(1, result.returncode, result.stderr)
                lines = result.stderr.strip().splitlines()
                self.assertEqual(1, len(lines), result.stderr)
                self.assertIn(code, lines[0])
                self.assertIn(hint, lines[0])

    def test_colours_only_on_a_terminal_and_never_with_no_color(self):
        demo = ENV["DEMO_JID"]
        for colour in (True, False):
            with self.subTest(colour=colour):
                shown = Terminal(command(demo, "--interactive", "--to", demo),
                                 ENV["IMXMPP_PASSWORD"], colour=colour)
                shown.expect("state: ready")
                shown.type("tinted")
                shown.expect("tinted")
                shown.expect("message from ")
                shown.expect("tinted")
                self.assertEqual(0, shown.finish())
                self.assertEqual(colour, b"\x1b[1;36m" in shown.output)
        piped = run(command(demo, "--to", demo, "--message", "plain"))
        self.assertEqual(0, piped.returncode, piped.stderr)
        self.assertNotIn("\x1b", piped.stdout + piped.stderr)

    def test_version_and_the_manual_agree_with_help(self):
        version = run([IMXMPP, "--version"])
        self.assertEqual(0, version.returncode)
        self.assertRegex(version.stdout, r"^imxmpp \d+\.\d+\.\d+\n$")
        help_text = run([IMXMPP, "--help"]).stdout
        manual_path = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                   "../../tools/imxmpp/imxmpp.1")
        with open(manual_path) as manual_file:
            manual = manual_file.read()
        in_help = set(re.findall(r"^  (--[a-z-]+)", help_text, re.M))
        in_manual = set(option.replace("\\-", "-") for option in
                        re.findall(r"^\.TP\n\\fB(\\-\\-(?:\\-|[a-z])+)", manual, re.M))
        self.assertGreater(len(in_help), 20)
        self.assertEqual(in_help, in_manual)
        commands_in_help = set(re.findall(r"^  (/[a-z]+)", help_text, re.M))
        commands_in_manual = set(re.findall(r"^\.TP\n\\fB(/[a-z]+)", manual, re.M))
        self.assertIn("/presence", commands_in_help)
        self.assertEqual(commands_in_help, commands_in_manual)


class OwnServerTest(unittest.TestCase):
    """Against a Prosody the test starts, kills and starts again."""

    def setUp(self):
        self.server = Prosody()

    def tearDown(self):
        self.server.stop()

    def test_killed_server_gives_an_error_line_and_exit_1(self):
        client = Terminal(self.server.command("--interactive"), self.server.password)
        client.expect("state: ready")
        self.server.signal(signal.SIGKILL)
        client.expect("imxmpp: the session ended: NS_ERROR_NET_")
        self.assertEqual(1, client.wait())

    def test_server_shutting_down_shows_the_stream_error(self):
        client = Terminal(self.server.command("--interactive", "--trace"), self.server.password)
        client.expect("state: ready")
        # Prosody, told to stop within a few milliseconds of its last
        # output to the client, sometimes closes with only TLS's
        # close_notify and no stream error (seen on the wire): the test
        # lets the session settle first, its presence back and a moment.
        client.expect("<<< <presence")
        time.sleep(0.5)
        self.server.signal(signal.SIGTERM)
        client.expect("imxmpp: the server ended the stream: system-shutdown")
        self.assertEqual(1, client.wait())

    def test_password_goes_unencrypted_only_when_asked_to(self):
        jid = "alice@" + Prosody.OPEN_DOMAIN
        base = [IMXMPP, "--no-config", "--jid", jid, "--server", "127.0.0.1", "--port",
                str(self.server.port), "--no-tls", "--mechanisms", "PLAIN", "--to", jid,
                "--message", "unencrypted"]
        env = dict(ENV, IMXMPP_PASSWORD=self.server.password)
        refused = run(base, env=env)
        self.assertEqual(1, refused.returncode, refused.stderr)
        lines = refused.stderr.strip().splitlines()
        self.assertEqual(1, len(lines), refused.stderr)
        self.assertIn("IM_ERROR_CLEARTEXT_PASSWORD", lines[0])
        self.assertIn("give --allow-cleartext-password", lines[0])
        self.assertNotIn(self.server.password, refused.stdout + refused.stderr)
        allowed = run(base + ["--allow-cleartext-password"], env=env)
        self.assertEqual(0, allowed.returncode, allowed.stderr)
        self.assertIn(f"message from {jid}/", allowed.stdout)
        self.assertIn("unencrypted", allowed.stdout)

    def test_certificate_for_another_domain_says_which_it_must_name(self):
        # The server's one certificate is for own.test, not for open.test.
        result = run([IMXMPP, "--no-config", "--jid", "alice@" + Prosody.OPEN_DOMAIN, "--server",
                      "127.0.0.1", "--port", str(self.server.port), "--ca-file",
                      f"{self.server.work}/ca.pem"],
                     env=dict(ENV, IMXMPP_PASSWORD=self.server.password))
        self.assertEqual(1, result.returncode, result.stderr)
        lines = result.stderr.strip().splitlines()
        self.assertEqual(1, len(lines), result.stderr)
        self.assertIn("NS_ERROR_TLS_CERT_NAME_MISMATCH", lines[0])
        self.assertIn("it must name open.test, the domain of --jid", lines[0])

    def test_presences_of_an_ended_session_are_not_shown_after_reconnecting(self):
        # A contact seen available in one session, gone while the client
        # was away: the next session never hears it leave, and must not
        # show it as still there.
        friend = "bob@" + Prosody.DOMAIN
        subprocess.run(["prosodyctl", "--config", self.server.config, "register", "bob",
                        Prosody.DOMAIN, self.server.password],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        alice = Terminal(self.server.command("--interactive", "--reconnect"),
                         self.server.password)
        bob_command = self.server.command("--interactive")
        bob_command[bob_command.index("--jid") + 1] = friend
        bob = Terminal(bob_command, self.server.password)
        try:
            alice.expect("state: ready")
            bob.expect("state: ready")
            alice.type(f"/subscribe {friend}")
            bob.expect(f"presence: {self.server.jid} asks to see your presence")
            bob.type(f"/approve {self.server.jid}")
            alice.expect(f"presence: {friend}/")
            alice.expect(" is available")
            alice.type("/roster")
            alice.expect(f"roster: {friend}, subscription to (you see theirs), ")
            alice.expect("available")
            self.server.signal(signal.SIGKILL)
            bob.wait()
            alice.expect("imxmpp: reconnecting in ")
            self.server.start()
            alice.expect("state: ready", timeout=30)
            alice.type("/roster")
            alice.expect(f"roster: {friend}, subscription to (you see theirs), ")
            alice.expect("\r\n")
            shown = alice.output[:alice.seen].decode(errors="replace").rsplit("\r\n", 2)[-2]
            self.assertTrue(shown.endswith(", offline"), shown)
        finally:
            alice.keys("\x03")
            alice.wait(timeout=5)

    def test_reconnect_backs_off_comes_back_and_stops_on_ctrl_c(self):
        client = Terminal(self.server.command("--interactive", "--reconnect"),
                          self.server.password)
        client.expect("state: ready")
        self.server.signal(signal.SIGKILL)
        client.expect("imxmpp: the session ended: NS_ERROR_NET_")
        client.expect("imxmpp: reconnecting in ")
        client.expect("(attempt 1, connecting to 127.0.0.1; Ctrl-C stops)")
        client.expect("NS_ERROR_CONNECTION_REFUSED")
        client.expect("(attempt 2, ")
        self.server.start()
        client.expect("state: ready", timeout=30)
        client.type("back again")
        client.expect("back again")
        self.server.signal(signal.SIGKILL)
        client.expect("imxmpp: reconnecting in ")
        client.keys("\x03")
        self.assertEqual(1, client.wait(timeout=5))
        # Without the line editor, Ctrl-C is the terminal's SIGINT.
        once = Terminal(self.server.command("--reconnect", "--to", self.server.jid,
                                            "--message", "x"), self.server.password)
        once.expect("NS_ERROR_CONNECTION_REFUSED")
        once.expect("imxmpp: reconnecting in ")
        once.keys("\x03")
        self.assertEqual(1, once.wait(timeout=5))


class ImxmppLookupTest(unittest.TestCase):
    """imxmpp without --server: the domain's SRV records, every one of them."""

    def lookup(self, ports, *extra):
        domain = ENV["DEMO_JID"].split("@")[1]
        records = [f"_xmpp-client._tcp.{domain},localhost,{port},{priority},0"
                   for priority, port in enumerate(ports)]
        dnsmasq = Dnsmasq(records)
        try:
            return subprocess.run(
                [IMXMPP, "--jid", ENV["DEMO_JID"], "--ca-file", ENV["DEMO_CA"],
                 "--dns-server", dnsmasq.address(), *extra],
                env=ENV, capture_output=True, text=True, timeout=TIMEOUT)
        finally:
            dnsmasq.stop()

    def test_dead_first_record_gives_way_to_the_server(self):
        dead = free_port(socket.SOCK_STREAM)
        result = self.lookup([dead, ENV["DEMO_PORT"]], "--to", ENV["DEMO_JID"],
                             "--message", "found you")
        self.assertEqual(0, result.returncode, result.stderr)

    def test_every_record_dead_names_the_last_server(self):
        dead = [free_port(socket.SOCK_STREAM), free_port(socket.SOCK_STREAM)]
        result = self.lookup(dead)
        self.assertEqual(1, result.returncode)
        lines = result.stderr.strip().splitlines()
        self.assertEqual(1, len(lines), result.stderr)
        self.assertIn("NS_ERROR_CONNECTION_REFUSED (0x804b000d)", lines[0])
        self.assertTrue(lines[0].endswith(f"(the last of 2 servers tried, localhost:{dead[1]})"),
                        lines[0])


if __name__ == "__main__":
    unittest.main()
