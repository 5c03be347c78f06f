"""The Windows module across processes, under Wine: imskype.exe and a host
built against the installed package, each in a process of its own, against
skype_standin.exe in another, on one Wine desktop.

Run inside xvfb-run with WINEPREFIX set:
  cross_process_test.py --build BUILD --installed PREFIX --host HOST.exe
      --objdump OBJDUMP

Every stand-in a case starts is stopped when the case ends, passed or not.
"""

import argparse
import os
import queue
import re
import subprocess
import sys
import threading
import time

# Long enough for a loaded machine; a passing case never waits this long.
LINE_TIMEOUT = 20
PROCESS_TIMEOUT = 60


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def windows_path(path):
    """The path as Wine's programs see it (drive Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# Every program started, so that none outlives the case that started it.
started_programs = []


class Program:
    """A Windows program under Wine, whose output is read line by line as
    it comes."""

    def __init__(self, exe, *args, env=None):
        started_programs.append(self)
        self.name = os.path.basename(exe)
        self.process = subprocess.Popen(
            ["wine", exe, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True, encoding="utf-8", errors="replace",
            env={**os.environ, **(env or {})})
        self.lines = []
        self.errors = []
        self._new = queue.Queue()
        self._readers = [
            threading.Thread(target=self._read, args=(self.process.stdout, self.lines)),
            threading.Thread(target=self._read, args=(self.process.stderr, self.errors)),
        ]
        for reader in self._readers:
            reader.start()

    def _read(self, stream, into):
        for line in stream:
            into.append(line.rstrip("\r\n"))
            self._new.put(None)
        stream.close()

    def wait_for(self, line, count=1, errors=False):
        """Waits until `line` has been printed `count` times, on standard
        error with `errors`."""
        lines = self.errors if errors else self.lines
        deadline = time.monotonic() + LINE_TIMEOUT
        while lines.count(line) < count:
            remaining = deadline - time.monotonic()
            if remaining <= 0 or (self.process.poll() is not None and self._drained()):
                raise Failure(f"{self.name} never printed {line!r}; it printed {self.lines}"
                              f" and on stderr {self.errors}")
            try:
                self._new.get(timeout=min(remaining, 0.1))
            except queue.Empty:
                pass

    def _drained(self):
        return not self._readers[0].is_alive()

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def finish(self):
        """Closes the program's input and gives its exit code."""
        if not self.process.stdin.closed:
            self.process.stdin.close()
        try:
            code = self.process.wait(timeout=PROCESS_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.kill()
            raise Failure(f"{self.name} did not end; it printed {self.lines}")
        for reader in self._readers:
            reader.join()
        return code


class StandIn(Program):
    """skype_standin.exe, stopped when the `with` block ends."""

    def __init__(self, build, *args):
        super().__init__(os.path.join(build, "skype_standin.exe"), *args)

    def __enter__(self):
        self.wait_for("ready")
        return self

    def __exit__(self, *exc):
        self.finish()


def run(exe, *args, env=None):
    """Runs a program to its end; gives its exit code, output lines and
    error lines."""
    program = Program(exe, *args, env=env)
    code = program.finish()
    return code, program.lines, program.errors


class Cases:
    def __init__(self, options):
        self.build = options.build
        self.installed = options.installed
        self.host = options.host
        self.objdump = options.objdump
        self.other_build = options.other_build
        self.imskype = os.path.join(options.installed, "bin", "imskype.exe")

    def test_exports(self):
        """The DLL exports NSGetModule, the names of result codes and the
        platform's host API only, as the Linux library does."""
        dll = os.path.join(self.installed, "bin", "imservice.dll")
        table = subprocess.run([self.objdump, "-p", dll], check=True, capture_output=True,
                               text=True).stdout
        names = re.findall(r"^\s*\[\s*\d+\] (\S+)$",
                           table.split("[Ordinal/Name Pointer] Table", 1)[-1], re.M)
        check("NSGetModule" in names, f"NSGetModule is not exported: {names}")
        host_api = re.compile(
            r"NSGetModule$|IM_Error(Name|Text)$|_Z\d+NS_|_Z\d+AppendUTF(8toUTF16|16toUTF8)"
            r"|_ZNK4nsID8ToString"
            r"|_Z(N|TI|TS|TV)\d+(nsComponentOverride|nsSupportsWeakReference|nsUTF8Decoder)")
        others = [name for name in names if not host_api.match(name)]
        check(not others, f"exported beyond the host API: {others}")

    def test_attach_and_one_command(self):
        with StandIn(self.build, "--notify", "CONNSTATUS ONLINE") as skype:
            code, lines, errors = run(self.imskype, "--command", "PING")
        check(code == 0, f"exit code {code}, stderr {errors}")
        check(lines == ["STATE PENDING", "STATE CONNECTED", "CONNSTATUS ONLINE", "PONG"],
              f"imskype printed {lines}")
        check("command PING" in skype.lines, f"the stand-in heard {skype.lines}")

    def test_commands_typed_on_standard_input(self):
        commands = ["PING", "GET CURRENTUSERHANDLE", "PROTOCOL 5", "NO SUCH COMMAND"]
        with StandIn(self.build) as skype:
            imskype = Program(self.imskype)
            imskype.wait_for("STATE CONNECTED")
            for command in commands:
                imskype.send(command)
            imskype.wait_for("ERROR 2 Unknown command")
            code = imskype.finish()
        check(code == 0, f"exit code {code}, stderr {imskype.errors}")
        check(imskype.lines[2:] == ["PONG", "CURRENTUSERHANDLE standin", "PROTOCOL 5",
                                    "ERROR 2 Unknown command"], f"imskype printed {imskype.lines}")
        heard = [line for line in skype.lines if line.startswith("command")]
        check(heard == ["command " + command for command in commands],
              f"the stand-in heard {heard}")

    def test_skype_does_not_let_the_host_attach(self):
        for answer, state, message in [
            ("refused", "STATE REFUSED", "Skype refused the attachment"),
            ("notavailable", "STATE NOTAVAILABLE", "Skype's API is not available"),
        ]:
            with StandIn(self.build, "--answer", answer) as skype:
                code, lines, errors = run(self.imskype, "--command", "PING")
            check(code == 1, f"{answer}: exit code {code}")
            check(lines == ["STATE PENDING", state], f"{answer}: imskype printed {lines}")
            check(any(message in error for error in errors), f"{answer}: stderr {errors}")
            check(not any(line.startswith("command") for line in skype.lines),
                  f"{answer}: the stand-in heard {skype.lines}")

    def test_no_skype_at_all(self):
        code, lines, errors = run(self.imskype, "--wait", "2", "--command", "PING")
        check(code == 1, f"exit code {code}")
        check(lines == [], f"imskype printed {lines}")
        check(errors == ["imskype: no Skype answered within 2 seconds"], f"stderr {errors}")

    def test_skype_goes_away_mid_session(self):
        with StandIn(self.build, "--vanish-on", "QUIT") as skype:
            imskype = Program(self.imskype, "--wait", "2")
            imskype.wait_for("STATE CONNECTED")
            imskype.send("PING")
            imskype.wait_for("PONG")
            imskype.send("QUIT")
            skype.wait_for("gone")
            no_reply = "imskype: no reply from Skype within 2 seconds"
            imskype.wait_for(no_reply, errors=True)
            # Skype's window is gone: the adapter's send fails and it
            # forgets Skype; imskype tells the user that nothing came back.
            imskype.send("PING")
            imskype.wait_for(no_reply, count=2, errors=True)
            code = imskype.finish()
        check(code == 0, f"exit code {code}")
        check(imskype.lines == ["STATE PENDING", "STATE CONNECTED", "PONG"],
              f"imskype printed {imskype.lines}")

    def test_two_hosts_attach_at_once(self):
        with StandIn(self.build) as skype:
            first = Program(self.imskype, "--command", "PING")
            second = Program(self.imskype, "--command", "GET CURRENTUSERHANDLE")
            results = [(first.finish(), first.lines), (second.finish(), second.lines)]
        for (code, lines), reply in zip(results, ["PONG", "CURRENTUSERHANDLE standin"]):
            check(code == 0, f"exit code {code} for {lines}")
            check(lines == ["STATE PENDING", "STATE CONNECTED", reply], f"a host printed {lines}")
        check(skype.lines.count("answered 0") == 2, f"the stand-in printed {skype.lines}")

    def test_a_stranger_is_not_heard(self):
        with StandIn(self.build) as skype, \
                StandIn(self.build, "--stranger", "FROM A STRANGER") as stranger:
            imskype = Program(self.imskype)
            imskype.wait_for("STATE CONNECTED")
            stranger.wait_for("stranger's text answered 0")
            imskype.send("PING")
            imskype.wait_for("PONG")
            code = imskype.finish()
        check(code == 0, f"exit code {code}")
        check("FROM A STRANGER" not in imskype.lines, f"imskype printed {imskype.lines}")
        check("command PING" in skype.lines, f"the stand-in heard {skype.lines}")

    def test_skype_starts_after_the_host(self):
        # The stranger only shows when imskype's first discovery has gone
        # out, with no Skype there to hear it.
        with StandIn(self.build, "--stranger", "EARLY") as probe:
            imskype = Program(self.imskype, "--wait", "10")
            probe.wait_for("discovery")
            with StandIn(self.build, "--announce"):
                imskype.wait_for("STATE CONNECTED")
                imskype.send("PING")
                imskype.wait_for("PONG")
                code = imskype.finish()
        check(code == 0, f"exit code {code}")
        check(imskype.lines == ["STATE AVAILABLE", "STATE PENDING", "STATE CONNECTED", "PONG"],
              f"imskype printed {imskype.lines}")
        # One broadcast for each Attach: the unanswered one is not repeated.
        check(probe.lines.count("discovery") == 2, f"the probe printed {probe.lines}")

    def test_skype_of_the_other_architecture(self):
        """A 32-bit host with a 64-bit Skype, or the other way round: the
        window handles and the copied data cross between them."""
        with StandIn(self.other_build) as skype:
            code, lines, errors = run(self.imskype, "--command", "PROTOCOL 8")
        check(code == 0, f"exit code {code}, stderr {errors}")
        check(lines == ["STATE PENDING", "STATE CONNECTED", "PROTOCOL 8"], f"imskype printed {lines}")
        check("command PROTOCOL 8" in skype.lines, f"the stand-in heard {skype.lines}")

    def test_a_host_built_against_the_installed_package(self):
        dll = os.path.join(self.installed, "bin", "imservice.dll")
        # The DLL is found on Wine's search path, as from the host's PATH.
        env = {"WINEPATH": windows_path(os.path.dirname(dll))}
        with StandIn(self.build):
            code, lines, errors = run(self.host, windows_path(dll), "PING", env=env)
        check(code == 0, f"exit code {code}, stderr {errors}")
        check(lines == [
            "module: NS_OK",
            "adapter through NSGetModule: NS_OK",
            "adapter by class ID: NS_OK",
            "XMPP socket by contract ID: NS_OK",
            "adapter by contract ID: NS_OK",
            "listener: NS_OK",
            "STATE PENDING",
            "STATE CONNECTED",
            "PONG",
        ], f"the host printed {lines}")

    def test_usage_mistakes_and_a_missing_module(self):
        for args, expected_code, expected_error in [
            (["--wait", "soon"], 2, "imskype: not a number of seconds: soon"),
            (["--wait", "0"], 2, "imskype: not a number of seconds: 0"),
            (["--command"], 2, "imskype: missing value for: --command"),
            (["--command", ""], 2, "imskype: empty command for: --command"),
            (["--verbose"], 2, "imskype: unknown option: --verbose"),
            (["--module", "Z:\\no\\such\\imservice.dll"], 1,
             "imskype: cannot load the module Z:\\no\\such\\imservice.dll: NS_ERROR_FAILURE"
             " (0x80004005)"),
        ]:
            code, lines, errors = run(self.imskype, *args)
            check(code == expected_code, f"{args}: exit code {code}")
            check(errors[:1] == [expected_error], f"{args}: stderr {errors}")
            check(lines == [], f"{args}: printed {lines}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the Windows build folder")
    parser.add_argument("--installed", required=True, help="where it was installed")
    parser.add_argument("--host", required=True, help="the host built against the package")
    parser.add_argument("--objdump", required=True, help="the toolchain's objdump")
    parser.add_argument("--other-build", required=True, help="the other architecture's Windows build")
    parser.add_argument("--arch", default="", help="named in the results")
    options = parser.parse_args()

    wine = {"keep_alive": start_wine()}
    try:
        return run_cases(options, wine)
    finally:
        stop_wine(wine["keep_alive"])


def start_wine():
    """A Wine server of this run's own, up and kept up.

    Wine's first program starts its background processes (services, the
    desktop), which inherit that program's output pipes and hold them open
    for as long as they run. An idle program of no interest, started first
    with no pipes of the driver's, keeps them running, and Wine's server
    with them, from the first case to the last. Wine's launcher now and then
    stalls for good while a server left by an earlier program winds down,
    so the server is ended first, and a start that does not finish in time
    is abandoned and tried again on a fresh server."""
    for attempt in range(3):
        subprocess.run(["wineserver", "-k"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            subprocess.run(["wineserver", "-w"], timeout=PROCESS_TIMEOUT)
        except subprocess.TimeoutExpired:
            pass
        keep_alive = subprocess.Popen(["wine", "cmd"], stdin=subprocess.PIPE,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # Returns once Wine is up.
            subprocess.run(["wine", "cmd", "/c", "exit"], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=PROCESS_TIMEOUT)
            return keep_alive
        except subprocess.TimeoutExpired:
            print(f"Wine did not start within {PROCESS_TIMEOUT} s (attempt {attempt + 1}); "
                  "starting a fresh Wine server", flush=True)
            keep_alive.kill()
            keep_alive.wait()
    raise SystemExit("Wine did not start")


def stop_wine(keep_alive):
    keep_alive.stdin.close()
    try:
        keep_alive.wait(timeout=PROCESS_TIMEOUT)
    except subprocess.TimeoutExpired:
        keep_alive.kill()
        keep_alive.wait()


def run_case(cases, name):
    """Runs one case; gives its failure, or None."""
    try:
        getattr(cases, name)()
        return None
    except Failure as failure:
        return failure
    finally:
        for program in started_programs:
            program.kill()
        started_programs.clear()


def run_cases(options, wine):
    cases = Cases(options)
    passed = failed = 0
    for name in sorted(vars(Cases)):
        if not name.startswith("test_"):
            continue
        label = f"{options.arch} {name[5:]}".strip()
        started = time.monotonic()
        failure = run_case(cases, name)
        if failure is not None:
            # A program that never started is Wine's launcher stalling, not
            # the case failing: the case is run once more on a fresh Wine
            # server, and says so.
            print(f"retry {label} on a fresh Wine server: {failure}", flush=True)
            stop_wine(wine["keep_alive"])
            wine["keep_alive"] = start_wine()
            failure = run_case(cases, name)
        if failure is not None:
            failed += 1
            print(f"FAIL {label}: {failure}", flush=True)
            continue
        passed += 1
        print(f"ok   {label} ({time.monotonic() - started:.1f} s)", flush=True)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
