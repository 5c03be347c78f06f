#!/usr/bin/python3
"""imxmpp against a real Prosody, driven in pseudo-terminals.

Run beside a server from scripts/with-prosody.sh, with the path of the
imxmpp binary as the argument. Checks: a message typed in interactive mode
reaches a second account and its reply is printed; a wrong password ends
with the documented message and exit code; --trace never shows the password
or its Base64 form, but shows the mechanism names; SCRAM by default, and
--mechanisms restricting the choice, with the offer named when nothing
allowed is offered.
"""
import base64
import os
import pty
import select
import subprocess
import sys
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

    def __init__(self, args, password):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.environ["IMXMPP_PASSWORD"] = password
            os.environ["NO_COLOR"] = "1"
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
            receiver.expect(f"message from {demo}/imxmpp-")
            receiver.expect("Wherefore art thou?")
            receiver.type("Here, on the balcony.")
            sender.expect(f"message from {friend}/imxmpp-")
            sender.expect("Here, on the balcony.")
        finally:
            self.assertEqual(0, sender.finish())
            self.assertEqual(0, receiver.finish())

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
        self.assertIn("IM_ERROR_NO_MECHANISM (0x807b0010): ", lines[0])
        self.assertIn(": the server offers only ", lines[0])
        offered = lines[0].split("offers only ")[1].split(";")[0].split(", ")
        self.assertEqual({"PLAIN", "SCRAM-SHA-1", "SCRAM-SHA-256"}, set(offered))
        self.assertTrue(lines[0].endswith("; this client supports DIGEST-MD5"), lines[0])

    def test_unknown_mechanism_is_a_usage_error(self):
        result = subprocess.run(command(ENV["DEMO_JID"], "--mechanisms", "SCRAM-SHA-1,MAGIC"),
                                env=ENV, capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(2, result.returncode)
        self.assertIn("imxmpp: unknown SASL mechanism MAGIC", result.stderr)


if __name__ == "__main__":
    unittest.main()
