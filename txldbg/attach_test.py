#!/usr/bin/python3
"""txldbg --attach against a real txlsim --control, over a real Unix socket
in a temporary folder: a breakpoint in a program that runs in real time,
registers read and forced, Ctrl-C, detaching (the program runs on, as
txlreg sees over txlsim's --also-tcp front end), and the socket's refusals.

Usage: attach_test.py BIN_DIR
"""
import os
import select
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

BIN = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "build/bin")
TIMEOUT = 20  # seconds any one answer may take
PROMPT = b"(txldbg) "

COUNT = ("R[12] = 1\n"           # 1
         "LOOP:\n"               # 2
         "  GOSUB BUMP\n"        # 3
         "  DELAY 10\n"          # 4
         "  GOTO LOOP\n"         # 5
         "INCLUDE \"bump.txl\"\n")  # 6
BUMP = ("BUMP:\n"                     # 1
        "  R[10] = R[10] + R[12]\n"   # 2
        "  RETURN\n")                 # 3


def program(name):
    return os.path.join(BIN, name)


class Sim:
    """txlsim with a control socket, a program on channel 1 and Modbus TCP beside."""

    def __init__(self, folder, control, extra=()):
        self.proc = subprocess.Popen(
            [program("txlsim"), "--link", os.path.join(folder, "m"), "--control", control, "--also-tcp", "0",
             "--program", "1=" + os.path.join(folder, "count.txc"), *extra],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.where = self.proc.stdout.readline().decode().strip()
        self.tcp = self.proc.stdout.readline().decode().strip()
        assert self.tcp.startswith("127.0.0.1:"), (self.where, self.tcp, self.proc.stderr.read())

    def register(self, reg):
        r = subprocess.run([program("txlreg"), "--link", "tcp", "--tcp-port", self.tcp.split(":")[1], "read",
                            str(reg)], capture_output=True, text=True, timeout=TIMEOUT)
        assert r.returncode == 0, r.stderr
        return int(r.stdout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        status = self.proc.wait(TIMEOUT)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return status


class Debugger:
    """txldbg --attach over a pipe, one command at a time."""

    def __init__(self, folder, control, source="count.txl"):
        self.proc = subprocess.Popen([program("txldbg"), os.path.join(folder, source), "--attach", control],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.first = self.until_prompt()

    def until_prompt(self):
        out = b""
        deadline = time.monotonic() + TIMEOUT
        while not out.endswith(PROMPT):
            ready, _, _ = select.select([self.proc.stdout], [], [], max(0, deadline - time.monotonic()))
            chunk = os.read(self.proc.stdout.fileno(), 4096) if ready else b""
            if not chunk:
                return out.decode()  # it ended, or the time is up
            out += chunk
        return out[:-len(PROMPT)].decode()

    def send(self, line):
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()

    def do(self, line):
        self.send(line)
        return self.until_prompt()

    def wait(self):
        status = self.proc.wait(TIMEOUT)
        for pipe in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            pipe.close()
        return status


class Client:
    """A raw client of the control socket."""

    def __init__(self, path):
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.settimeout(TIMEOUT)
        self.socket.connect(path)
        self.file = self.socket.makefile("rwb")

    def line(self):
        return self.file.readline()

    def ask(self, line):
        self.file.write(line + b"\n")
        self.file.flush()
        return self.file.readline()

    def close(self):
        self.file.close()
        self.socket.close()


class Attach(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="txldbg-attach-")  # 0700, ours
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)  # also when setUp fails
        for name, text in (("count.txl", COUNT), ("bump.txl", BUMP)):
            with open(os.path.join(self.folder, name), "w") as f:
                f.write(text)
        r = subprocess.run([program("compile"), "count.txl", "-Mcount.lines"], cwd=self.folder, capture_output=True,
                           text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(os.path.join(self.folder, "count.lines")) as f:
            table = [row.split() for row in f]
        files = {row[1]: row[4] for row in table if row[0] == "file"}
        # The code offset of bump.txl's line 2 (line OFFSET LINE FILE FILE-LINE).
        self.bump_line_2 = next(int(row[1]) for row in table
                                if row[0] == "line" and files[row[3]] == "bump.txl" and row[4] == "2")
        self.control = os.path.join(self.folder, "ctl")

    def test_break_print_set_continue_pause_detach(self):
        sim = Sim(self.folder, self.control)
        try:
            mode = os.lstat(self.control).st_mode
            self.assertTrue(stat.S_ISSOCK(mode))
            self.assertEqual(stat.S_IMODE(mode), 0o600)
            dbg = Debugger(self.folder, self.control)
            self.assertEqual(dbg.first, "")
            self.assertEqual(dbg.do("break bump.txl:2"), "Breakpoint 1 at bump.txl:2\n")
            self.assertEqual(dbg.do("run"), "Breakpoint 1, bump.txl:2\n2\t  R[10] = R[10] + R[12]\n")
            self.assertEqual(dbg.do("backtrace"), "#0  bump.txl:2\n#1  count.txl:3\n")
            held = dbg.do("print R[10]")
            self.assertRegex(held, r"^R\[10\] = \d+\n$")
            before = int(held.split("= ")[1])
            time.sleep(0.3)  # held: the count stands still in real time
            self.assertEqual(sim.register(10), before)
            self.assertEqual(dbg.do("info channels").splitlines()[0], "* 1  stopped at bump.txl:2")

            # A second client is refused while the first is attached.
            c = Client(self.control)
            self.assertEqual(c.line(), b"error another debugger is attached to this txlsim\n")
            self.assertEqual(c.line(), b"")
            c.close()

            self.assertEqual(dbg.do("set R[12] = 7"), "")
            self.assertEqual(dbg.do("next"), "3\t  RETURN\n")
            self.assertEqual(dbg.do("print R[10]"), "R[10] = %d\n" % (before + 7))
            self.assertEqual(dbg.do("continue"), "Breakpoint 1, bump.txl:2\n2\t  R[10] = R[10] + R[12]\n")
            self.assertEqual(dbg.do("print R[10]"), "R[10] = %d\n" % (before + 7))
            self.assertEqual(dbg.do("delete"), "")

            # Ctrl-C while it runs pauses it (mostly in its DELAY).
            dbg.send("continue")
            time.sleep(0.5)
            dbg.proc.send_signal(signal.SIGINT)
            paused = dbg.until_prompt()
            self.assertRegex(paused, r"^Paused, (count|bump)\.txl:\d\n")
            counted = sim.register(10)
            self.assertGreater(counted, before + 7)

            self.assertEqual(dbg.do("detach"), "Detached from txlsim; its module runs on.\n")
            self.assertEqual(dbg.wait(), 0)
            # Detached: nothing holds it, it counts on by 7 every DELAY.
            first = sim.register(10)
            time.sleep(0.5)
            second = sim.register(10)
            self.assertGreater(second, first)
            self.assertEqual((second - first) % 7, 0)
        finally:
            self.assertEqual(sim.stop(), 0)
        self.assertFalse(os.path.lexists(self.control))  # the socket went with it

    def test_bad_lines_get_an_error_and_txlsim_goes_on(self):
        sim = Sim(self.folder, self.control)
        try:
            c = Client(self.control)
            self.assertEqual(c.line(), b"txlsim control 1\n")
            for line, reply in ((b"hello", b"error unknown request \"hello\"\n"),
                                (b"", b"error empty request\n"),
                                (b"\xff\x00\x1b[2J", b"error unknown request \"???[2J\"\n"),
                                (b"break 9 0", b"error bad break: channel \"9\" is not 1..4\n"),
                                (b"read 10 9999", b"error bad read: count \"9999\" is not 1..1000\n"),
                                (b"x" * (2 << 20), b"error line longer than 1048576 bytes\n"),
                                (b"unwatch 3", b"error no watch 3\n")):
                self.assertEqual(c.ask(line), reply, line[:40])
            self.assertRegex(c.ask(b"read 10 2"), rb"^ok \d+ \d+\n$")
            self.assertRegex(c.ask(b"status 1"), rb"^ok (running|delaying) 1 \d+ \d+ 0 ")
            # Leaving without a word detaches too: the channel held at a
            # breakpoint goes on and the breakpoint goes (the count below).
            self.assertEqual(c.ask(b"break 1 %d" % self.bump_line_2), b"ok\n")
            self.assertEqual(c.line().split()[:4], [b"event", b"breakpoint", b"1", b"%d" % self.bump_line_2])
            self.assertRegex(c.ask(b"status 1"), rb"^ok held 1 ")
            c.close()
            c = Client(self.control)
            self.assertEqual(c.line(), b"txlsim control 1\n")
            self.assertEqual(c.ask(b"detach"), b"ok\n")
            self.assertEqual(c.line(), b"")
            c.close()
            first = sim.register(10)
            time.sleep(0.3)
            self.assertGreater(sim.register(10), first)
        finally:
            self.assertEqual(sim.stop(), 0)

    def test_a_different_program_or_a_lost_txlsim_is_said(self):
        with open(os.path.join(self.folder, "other.txl"), "w") as f:
            f.write("R[10] = 5\nSTOP\n")
        sim = Sim(self.folder, self.control)
        try:
            r = subprocess.run([program("txldbg"), os.path.join(self.folder, "other.txl"), "--attach", self.control],
                               input="quit\n", capture_output=True, text=True, timeout=TIMEOUT)
            self.assertEqual(r.returncode, 1)
            self.assertIn("channel 1 of that txlsim holds another program than", r.stderr)
            dbg = Debugger(self.folder, self.control)
        finally:
            sim.stop()
        self.assertEqual(dbg.do("print R[10]"),
                         "Lost the connection to txlsim: txlsim closed the connection.\n")
        self.assertEqual(dbg.wait(), 1)

    def refused(self, control):
        r = subprocess.run([program("txlsim"), "--link", os.path.join(self.folder, "m2"), "--control", control],
                           capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stdout, "")  # never ready
        return r.stderr

    def test_paths_that_are_refused_and_a_stale_socket(self):
        shared = os.path.join(self.folder, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o777)
        self.assertIn("is writable by others", self.refused(os.path.join(shared, "ctl")))
        os.chmod(shared, 0o775)
        self.assertIn("is writable by others", self.refused(os.path.join(shared, "ctl")))
        with open(self.control, "w") as f:
            f.write("keep me")
        self.assertIn("already exists and is not a control socket of yours", self.refused(self.control))
        with open(self.control) as f:
            self.assertEqual(f.read(), "keep me")
        os.remove(self.control)
        os.symlink(os.path.join(self.folder, "count.txl"), self.control)
        self.assertIn("already exists and is not a control socket of yours", self.refused(self.control))
        os.remove(self.control)
        self.assertIn("longer than", self.refused(os.path.join(self.folder, "x" * 120)))

        # Left by a txlsim that died: taken over.  A live one is not.
        dead = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        dead.bind(self.control)
        dead.close()
        sim = Sim(self.folder, self.control)
        try:
            self.assertIn("is in use", self.refused(self.control))
            c = Client(self.control)
            self.assertEqual(c.line(), b"txlsim control 1\n")
            c.close()
            if os.geteuid() == 0 and shutil.which("setpriv"):
                # Another user: the socket's mode keeps them out; opened up
                # by hand, the peer check still does.
                as_nobody = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", sys.executable, "-c",
                             "import socket, sys; s = socket.socket(socket.AF_UNIX); s.settimeout(20)\n"
                             "try:\n s.connect(sys.argv[1])\nexcept OSError as e: print(e.errno); sys.exit()\n"
                             "print(s.makefile('rb').readline().decode().strip())", self.control]
                r = subprocess.run(as_nobody, capture_output=True, text=True, timeout=TIMEOUT)
                self.assertEqual(r.stdout.strip(), "13", r.stderr)  # EACCES
                os.chmod(self.folder, 0o755)
                os.chmod(self.control, 0o666)
                r = subprocess.run(as_nobody, capture_output=True, text=True, timeout=TIMEOUT)
                self.assertEqual(r.stdout.strip(), "error not permitted: txlsim runs as another user", r.stderr)
        finally:
            self.assertEqual(sim.stop(), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
