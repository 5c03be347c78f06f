#!/usr/bin/python3
"""imxmpp against a real Prosody, driven in pseudo-terminals.

Run beside a server from scripts/with-prosody.sh, with the path of the
imxmpp binary as the argument. Checks: a message typed in interactive mode
reaches a second account and its reply is printed; a wrong password ends
with the documented message and exit code; --trace never shows the password
or its Base64 form, but shows the mechanism names; SCRAM by default, and
--mechanisms restricting the choice, with the offer named when nothing
allowed is offered; a server frozen with SIGSTOP ending the session with
the time-out and exit code 1; without --server, a dnsmasq of its own
publishing a dead SRV record first and the server second: imxmpp logs in,
and when every record is dead the error line names the last server tried.
"""
import base64
import os
import pty
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import sys
import time
import unittest

IMXMPP = sys.argv.pop(1) if len(sys.argv) > 1 else "build/release/tools/imxmpp"
ENV = os.environ
TIMEOUT = 20


def command(jid, *extra):
    return [IMXMPP, "--jid", jid, "--server", "127.0.0.1", "--port", ENV["DEMO_PORT"],
            "--ca-file", ENV["DEMO_CA"], *extra]


def free_port(kind):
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


class Terminal:
    """A program running in a pseudo-terminal of its own."""

    def __init__(self, args, password):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.environ["IMXMPP_PASSWORD"] = password
            os.execv(args[0], args)
        self.output = b""

    def expect(self, text, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while text.encode() not in self.output:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError(f"{text!r} did not appear in {self.output.decode(errors='replace')!r}")
            ready, _, _ = select.select([self.fd], [], [], remaining)
            if ready:
                try:
                    self.output += os.read(self.fd, 4096)
                except OSError:
                    break
        if text.encode() not in self.output:
            raise AssertionError(f"{text!r} did not appear in {self.output.decode(errors='replace')!r}")

    def type(self, line):
        os.write(self.fd, line.encode() + b"\n")

    def exit_code(self):
        """Waits for the program to end on its own, keeping what it printed."""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return os.waitstatus_to_exitcode(status)
            try:
                ready, _, _ = select.select([self.fd], [], [], 0.1)
                if ready:
                    self.output += os.read(self.fd, 4096)
            except OSError:
                pass
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        raise AssertionError("the client did not end")

    def finish(self):
        os.write(self.fd, b"\x04")  # end of input: the client logs out
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return os.waitstatus_to_exitcode(status)
            try:
                ready, _, _ = select.select([self.fd], [], [], 0.1)
                if ready:
                    self.output += os.read(self.fd, 4096)
            except OSError:
                pass
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        raise AssertionError("the client did not end after end of input")


class ImxmppTest(unittest.TestCase):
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
            receiver.expect(f"message from {demo}/imxmpp: Wherefore art thou?")
            receiver.type("Here, on the balcony.")
            sender.expect(f"message from {friend}/imxmpp: Here, on the balcony.")
        finally:
            self.assertEqual(0, sender.finish())
            self.assertEqual(0, receiver.finish())

    def test_frozen_server_ends_the_session_with_the_timeout(self):
        demo, server = ENV["DEMO_JID"], int(ENV["DEMO_PROSODY_PID"])
        client = Terminal(command(demo, "--interactive", "--to", demo, "--keepalive", "1"),
                          ENV["IMXMPP_PASSWORD"])
        client.expect("state: ready")
        os.kill(server, signal.SIGSTOP)
        try:
            client.expect("NS_ERROR_NET_TIMEOUT (0x804b000e)")
            code = client.exit_code()
        finally:
            os.kill(server, signal.SIGCONT)
        self.assertEqual(1, code, client.output.decode(errors="replace"))

    def test_wrong_password_names_the_result_code(self):
        env = dict(ENV, IMXMPP_PASSWORD="not-the-password")
        result = subprocess.run(command(ENV["DEMO_JID"]), env=env, capture_output=True,
                                text=True, timeout=TIMEOUT)
        self.assertEqual(1, result.returncode)
        self.assertIn("IM_ERROR_AUTH_FAILED (0x807b0007): authentication failed", result.stderr)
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
        self.assertIn("IM_ERROR_NO_MECHANISM (0x807b0010): no usable SASL mechanism: "
                      "the server offers only ", lines[0])
        offered = lines[0].split("offers only ")[1].split(";")[0].split(", ")
        self.assertEqual({"PLAIN", "SCRAM-SHA-1", "SCRAM-SHA-256"}, set(offered))
        self.assertTrue(lines[0].endswith("; this client supports DIGEST-MD5"), lines[0])

    def test_unknown_mechanism_is_a_usage_error(self):
        result = subprocess.run(command(ENV["DEMO_JID"], "--mechanisms", "SCRAM-SHA-1,MAGIC"),
                                env=ENV, capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(2, result.returncode)
        self.assertIn("imxmpp: unknown SASL mechanism MAGIC", result.stderr)


@unittest.skipUnless(shutil.which("dnsmasq") or os.path.exists("/usr/sbin/dnsmasq"),
                     "dnsmasq is not installed")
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
