#!/usr/bin/python3
"""End-to-end runs of txlsw on an 80 x 25 tmux pane (or 80 x 24 when asked).

Each test copies txlsw into a fresh temporary directory beside a stand-in
compiler (fake_compile.py, installed as `compile`), starts it in its own
tmux server (a private socket, killed at the end), types with send-keys
and reads the screen with capture-pane.  Every wait has a timeout.

Usage: txlsw_e2e.py TXLSW_BINARY [Class.test ...]   (no test named: all of them)
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TXLSW = None
TIMEOUT = 10.0


def setup_record(connection_type=0, editor=b"EDIT.COM", trap_errors=0, viewer_rows=20, link_port=0):
    """A 148-byte setup record in the file layout."""
    words = [connection_type, link_port, 0, 13, 1, 0, 1, 0, 0] + [0] * 8 + [0, 0] + [0, 13, 1, 0, 0]
    head = struct.pack("<%dH" % len(words), *words)
    tail = struct.pack("<8H", 0, 1, viewer_rows, 1, 1, trap_errors, 500, 502)
    record = head + editor.ljust(42, b"\0") + tail + b"".ljust(42, b"\0")
    assert len(record) == 148
    return record


class Txlsw:
    """One txlsw run in a private tmux server.

    The server's socket lives in a fresh temporary directory, never under a
    name made of the process id: other runs on the machine, in other process
    namespaces, share /tmp and reuse the same ids, and a second run joining
    a server by name has its terminal closed when the first kills it.
    """

    # How the run starts the program copied into the test's bin/.
    PROGRAM = "./bin/txlsw"

    def __init__(self, directory, args=(), env=None, rows=25):
        self.rows = rows
        self.socket_dir = tempfile.mkdtemp(prefix="txlsw-tmux-")
        self.socket = os.path.join(self.socket_dir, "server")
        self.directory = directory
        environment = {"VISUAL": os.path.join(HERE, "fake_editor.sh"),
                       "FAKE_EDITOR_LOG": os.path.join(directory, "editor.log")}
        environment.update(env or {})
        exports = " ".join("%s='%s'" % item for item in environment.items())
        quoted = " ".join("'%s'" % a for a in args)
        command = "cd '%s' && env %s %s %s; echo TXLSW-EXIT $?; sleep 600" % (
            directory, exports, self.PROGRAM, quoted)
        self.tmux("new-session", "-d", "-x", "80", "-y", str(rows), command)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null"] + list(args),
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=TIMEOUT)

    def close(self):
        self.tmux("kill-server")
        shutil.rmtree(self.socket_dir, ignore_errors=True)

    def screen(self):
        """The rows of the pane, each padded to 80 columns."""
        out = self.tmux("capture-pane", "-p").stdout.split("\n")
        rows = [line.ljust(80) for line in out[:self.rows]]
        return rows + [" " * 80] * (self.rows - len(rows))

    def text(self):
        return "\n".join(self.screen())

    def wait_for(self, text, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.text():
                return self.screen()
            time.sleep(0.05)
        raise AssertionError("timed out waiting for %r; screen:\n%s" % (text, self.text()))

    def wait_gone(self, text, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text not in self.text():
                return
            time.sleep(0.05)
        raise AssertionError("%r stays on the screen:\n%s" % (text, self.text()))

    def send_keys(self, *args):
        """tmux send-keys, which must have been taken: a key tmux refused
        would look like a key the program lost."""
        out = self.tmux("send-keys", "-t", "0", *args)
        if out.returncode != 0:
            raise AssertionError("tmux send-keys %r failed: %s" % (args, out.stderr.strip()))

    def keys(self, *keys):
        """Sends each key on its own, so ESC is never read as a prefix."""
        for key in keys:
            self.send_keys(key)
            time.sleep(0.12)

    def type(self, text):
        self.send_keys("-l", text)
        time.sleep(0.12)

    def colours(self):
        """The foreground colour (SGR code) of every cell: 25 lists of 80."""
        out = self.tmux("capture-pane", "-p", "-e").stdout.split("\n")[:25]
        fg = "39"
        rows = []
        for line in out:
            cells = []
            i = 0
            while i < len(line):
                if line.startswith("\x1b[", i):
                    end = line.index("m", i)
                    for code in line[i + 2:end].split(";"):
                        if code in ("", "0", "39") or code.startswith(("3", "9")) and len(code) == 2:
                            fg = "39" if code in ("", "0") else code
                    i = end + 1
                else:
                    cells.append(fg)
                    i += 1
            rows.append((cells + [fg] * 80)[:80])
        return rows + [["39"] * 80] * (25 - len(rows))

    def at(self, row, column, text):
        """The text of the screen at 1-based (row, column)."""
        return self.screen()[row - 1][column - 1:column - 1 + len(text)]


class TxlswTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="txlsw_e2e_")
        os.mkdir(os.path.join(self.dir, "bin"))
        shutil.copy(TXLSW, os.path.join(self.dir, "bin", "txlsw"))
        shutil.copy(os.path.join(HERE, "fake_compile.py"), os.path.join(self.dir, "bin", "compile"))
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            run.close()
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb" if isinstance(data, bytes) else "w") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "r") as f:
            return f.read()

    def wait_read(self, name, expected, timeout=TIMEOUT):
        """Waits until the file holds `expected` (the editor runs while the
        program's screen stands still, so no screen text says it is done)."""
        deadline = time.monotonic() + timeout
        text = None
        while time.monotonic() < deadline:
            text = self.read(name) if os.path.exists(self.path(name)) else None
            if text == expected:
                return
            time.sleep(0.05)
        self.assertEqual(text, expected)

    def start(self, *args, setup=True):
        if setup:
            self.write("TXLSW.STP", setup_record())
        run = Txlsw(self.dir, args)
        self.runs.append(run)
        if setup:
            # Connection type None: the start-up connection fails at once.
            run.wait_for("Unable to establish link.")
            run.keys("F10")
        return run

    def quit(self, run):
        run.keys("q")
        run.wait_for("TXLSW-EXIT 0")
        self.assertFalse(os.path.exists(self.path("TXL$WORK.TXL")))
        self.assertFalse(os.path.exists(self.path("TXL$WORK.ERR")))

    def menu(self, run, *keys):
        run.wait_for("Development")
        run.keys(*keys)

    def load(self, run, name):
        self.menu(run, "d", "r")
        run.wait_for("File to read:")
        run.type(name)
        run.keys("Enter")
        run.wait_gone("File to read:")

    def test_start_without_setup_file_then_main_screen(self):
        run = self.start(setup=False)
        run.wait_for("Can't locate setup file.")
        run.keys("F10")
        screen = run.wait_for("CONFIGURE THIS COMPUTER")
        self.assertEqual(run.at(8, 46, "Sy/Max COM:"), "Sy/Max COM:")
        run.keys("Escape")
        run.wait_gone("CONFIGURE THIS COMPUTER")
        screen = run.wait_for("Development")

        def row(*cells):
            line = [" "] * 80
            for column, text in cells:
                line[column - 1:column - 1 + len(text)] = text
            return "".join(line)

        self.assertEqual(screen[0], row((28, "TXL DEVELOPMENT AND UTILITY SOFTWARE")))
        self.assertEqual(screen[1], row((2, "Veskaran R&D Corporation"), (70, "11Dec2003")))
        self.assertEqual(screen[3], row((1, "Development"), (29, "Utilities"), (55, "Setup"), (77, "Quit")))
        self.assertEqual(screen[23],
                         row((1, "Use highlighted initial capital letter or arrows and ENTER to select.")))
        self.assertEqual(screen[24], row((1, "Type F10 to clear error window.  Type ESC to exit.")))
        # The bright cells of the label table are drawn in bright yellow,
        # the normal ones in white.
        colours = run.colours()
        bright = [(1, 28, 36), (24, 5, 11), (24, 54, 5), (25, 6, 3), (25, 39, 3)]
        normal = [(2, 2, 24), (2, 70, 9), (24, 1, 4), (24, 17, 37), (25, 1, 5), (25, 10, 29), (25, 43, 8)]
        for r, c, n in bright:
            self.assertEqual(set(colours[r - 1][c - 1:c - 1 + n]), {"93"}, (r, c))
        for r, c, n in normal:
            self.assertTrue(set(colours[r - 1][c - 1:c - 1 + n]) <= {"37", "39"}, (r, c))
        self.quit(run)
        self.assertFalse(os.path.exists(self.path("TXLSW.STP")))  # written only on request

    def test_escape_on_the_bar_keeps_development_selected(self):
        run = self.start()
        self.menu(run, "Escape")
        run.keys("Enter")
        run.wait_for("Read source from disk")
        run.keys("Escape")
        run.wait_gone("Read source from disk")
        run.keys("Escape")
        self.quit(run)

    def test_garbled_setup_file(self):
        # Every byte 0xFF and texts without terminators: nothing overruns,
        # and the editor named is the only program started.
        record = bytearray(b"\xff" * 148)
        record[48:90] = b"X;touch pwned" + b"A" * 29
        record[100:102] = b"\0\0"  # Trap Errors YES, so that the boxes show
        self.write("TXLSW.STP", bytes(record) + b"trailing bytes")
        self.write("PUMP.TXL", "x\n")
        run = Txlsw(self.dir)
        self.runs.append(run)
        run.wait_for("Unable to establish link.")
        run.keys("F10")
        self.load(run, "PUMP")
        self.menu(run, "d", "d")
        run.wait_for("Can't access editor X;touch pwned" + "A" * 27)
        run.keys("F10")
        run.keys("q")
        run.wait_for("File edited, save it?")
        run.keys("n")
        run.wait_for("TXLSW-EXIT 0")
        self.assertFalse(os.path.exists(self.path("pwned")))

    def test_other_servers_under_a_process_id_name_leave_the_run_alone(self):
        # Another run with the same process id (another namespace, same
        # /tmp) starts and kills its server by name while this one runs.
        name = "txlsw-e2e-%d-1" % os.getpid()
        other = ["tmux", "-L", name, "-f", "/dev/null"]
        subprocess.run(other + ["new-session", "-d", "sleep 600"], stdin=subprocess.DEVNULL, check=True,
                       timeout=TIMEOUT)
        try:
            run = self.start()
        finally:
            subprocess.run(other + ["kill-server"], stdin=subprocess.DEVNULL, timeout=TIMEOUT)
        self.quit(run)

    def test_setup_dialogs_write_the_record(self):
        run = self.start()
        self.menu(run, "s", "r")
        run.wait_for("CONFIGURE REGISTER VIEWER")
        run.keys("Down", "Down")
        run.type("0")
        run.keys("Enter")
        run.wait_for("Register Viewer size must be >= 1")
        run.keys("F10")
        run.wait_gone("Register Viewer size")
        self.assertEqual(run.at(9, 48, "1."), "1.")  # edited again, corrected
        run.keys("Enter", "Enter", "Enter")
        run.wait_for("Write setup to startup file?")
        run.keys("y")
        run.wait_gone("CONFIGURE REGISTER VIEWER")
        with open(self.path("TXLSW.STP"), "rb") as f:
            record = f.read()
        self.assertEqual(record, setup_record()[:94] + b"\x01" + setup_record()[95:])

        self.menu(run, "s", "e")
        run.wait_for("CONFIGURE EDITOR PATH")
        run.keys("Escape")
        run.wait_for("Edit aborted by ESC. Modifications lost.")
        run.keys("F10")
        self.menu(run, "s", "e")
        run.wait_for("Text Editor Path")
        run.type("nano")
        run.keys("Enter")
        run.wait_for("Write setup to startup file?")
        run.keys("y")
        run.wait_gone("CONFIGURE EDITOR PATH")
        with open(self.path("TXLSW.STP"), "rb") as f:
            self.assertEqual(f.read()[48:90], b"NANO".ljust(42, b"\0"))
        self.quit(run)

    def test_saved_port_missing_opens_the_link_dialog(self):
        # No machine has 39 serial ports.
        self.write("TXLSW.STP", setup_record(connection_type=1, link_port=38))
        run = Txlsw(self.dir)
        self.runs.append(run)
        run.wait_for("The saved link is not in current choices.")
        run.keys("F10")
        run.wait_for("CONFIGURE THIS COMPUTER")
        run.keys("Escape")
        self.quit(run)

    def test_load_setup_from_file_keeps_the_startup_name(self):
        run = self.start()
        self.write("OTHER.STP", setup_record(viewer_rows=5))
        self.menu(run, "s", "l")
        run.wait_for("New setup file to load")
        run.type("MISSING")
        run.keys("Enter")
        run.wait_for("Can't locate setup file.")
        run.keys("F10")
        run.wait_for("CONFIGURE THIS COMPUTER")
        run.keys("Escape")
        run.wait_gone("CONFIGURE THIS COMPUTER")
        self.menu(run, "s", "l")
        run.wait_for("New setup file to load")
        run.type("OTHER")
        run.keys("Enter")
        run.wait_for("Unable to establish link.")
        run.keys("F10")
        self.menu(run, "s", "r")
        run.wait_for("CONFIGURE REGISTER VIEWER")
        self.assertEqual(run.at(9, 48, "5 "), "5 ")
        run.keys(*(["Enter"] * 5))
        run.wait_for("Write setup to startup file?")
        run.keys("y")
        run.wait_gone("CONFIGURE REGISTER VIEWER")
        with open(self.path("TXLSW.STP"), "rb") as f:
            self.assertEqual(f.read(), setup_record(viewer_rows=5))
        self.quit(run)

    def test_f1_prints_the_screen(self):
        run = self.start()
        self.menu(run, "F1")
        run.wait_for("PRINT SCREEN")
        run.keys("Enter")
        run.wait_for("Screen printed to file")
        self.assertEqual(run.at(12, 22, "LPT1:"), "LPT1:")
        run.keys("Enter")
        run.wait_gone("PRINT SCREEN")
        with open(self.path("LPT1:"), "rb") as f:
            dump = f.read()
        self.assertIn(b"TXL DEVELOPMENT AND UTILITY SOFTWARE", dump)
        self.assertTrue(dump.endswith(b"\f"))
        self.quit(run)

    def test_short_setup_file_is_unreadable(self):
        self.write("TXLSW.STP", setup_record()[:100])
        run = Txlsw(self.dir)
        self.runs.append(run)
        run.wait_for("Can't read setup file. Use SETUP to change it")
        run.keys("F10")
        run.wait_for("CONFIGURE THIS COMPUTER")
        run.keys("Escape")
        self.quit(run)

    def test_recover_session_and_quit_with_unsaved_edit(self):
        self.write("TXL$WORK.TXL", "R[1] = 2\n")
        run = self.start()
        run.wait_for("Old work file found. Recover session?")
        run.keys("y")
        run.wait_for("File name")
        self.assertEqual(run.at(11, 22, "File name"), "File name")
        run.type("pump")
        self.assertEqual(run.at(11, 32, "PUMP...."), "PUMP....")
        run.keys("Enter")
        run.keys("q")
        run.wait_for("File edited, save it?")
        run.keys("y")
        run.wait_for("File to write:")
        run.keys("Escape")  # abandoning the save asks again
        run.wait_for("File edited, save it?")
        run.keys("y")
        run.wait_for("File to write:")
        run.type("PUMP")
        run.keys("Enter")
        run.wait_for("TXLSW-EXIT 0")
        self.assertEqual(self.read("PUMP.TXL"), "R[1] = 2\n")
        self.assertFalse(os.path.exists(self.path("TXL$WORK.TXL")))

    def test_old_work_file_declined_is_removed(self):
        self.write("TXL$WORK.TXL", "old\n")
        self.write("TXL$WORK.ERR", "old\n")
        run = self.start()
        run.wait_for("Old work file found. Recover session?")
        run.keys("n")
        run.wait_for("Development")
        self.assertFalse(os.path.exists(self.path("TXL$WORK.TXL")))
        self.assertFalse(os.path.exists(self.path("TXL$WORK.ERR")))
        self.quit(run)

    def test_compile_with_errors_warnings_and_success(self):
        self.write("bad.txl", "R[1] = 1\nERROR here\nERROR again\n")
        self.write("GOOD.TXL", "R[1] = 1\n")
        self.write("WARN.TXL", "WARN one\nWARN two\n")
        self.write("NOBAN.TXL", "NOBANNER\n")
        run = self.start()

        self.load(run, "BAD")  # found as bad.txl
        self.menu(run, "d", "c")
        run.wait_for("2 errors and 0 warnings found.")
        self.assertEqual(run.at(10, 10, "Compiler version: 11Dec200 "), "Compiler version: 11Dec200 ")
        self.assertEqual(run.at(11, 10, "2 errors detected. No object generated."),
                         "2 errors detected. No object generated.")
        run.keys("F10")
        run.wait_gone("errors and")

        self.load(run, "GOOD")
        self.menu(run, "d", "c")
        run.wait_for("Successful compile. Download now?")
        self.assertEqual(run.at(11, 10, "Successful compile. Object length 3 words"),
                         "Successful compile. Object length 3 words")
        run.keys("n")
        run.wait_gone("Download now?")
        self.assertTrue(os.path.exists(self.path("GOOD.TXC")))

        self.load(run, "WARN")
        self.menu(run, "d", "c")
        run.wait_for("37 Object code too large for a single channel")
        run.keys("F10")
        time.sleep(0.3)
        run.wait_for("37 Object code too large for a single channel")  # the second warning
        run.keys("F10")
        run.wait_for("Compiled with warnings. Download now?")
        run.keys("n")

        self.load(run, "NOBAN")
        self.menu(run, "d", "c")
        run.wait_for("Unable to spawn TXL compiler.")
        run.keys("F10")
        self.quit(run)

    def test_with_the_real_compiler(self):
        real = os.path.join(os.path.dirname(TXLSW), "compile")
        if not os.path.exists(real):
            self.skipTest("no compile beside txlsw")
        shutil.copy(real, os.path.join(self.dir, "bin", "compile"))
        self.write("PUMP.TXL", "R[1] = 1\n")
        run = self.start()
        self.load(run, "PUMP")
        self.menu(run, "d", "c")
        run.wait_for("Compiler version: 11Dec200")
        screen = run.text()
        self.assertTrue("Download now?" in screen or "errors and" in screen, screen)
        run.keys("Escape")
        self.quit(run)

    def test_view_errors_opens_the_first_error_at_its_line(self):
        # An editor named vi takes "+LINE"; the stand-in logs what it got.
        vi = self.path("vi")
        os.symlink(os.path.join(HERE, "fake_editor.sh"), vi)
        self.write("INC.TXL", "R[1] = 1\nR[2] = 2\nR[3] = 3\n")
        self.write("PUMP.TXL", "R[1] = 1\nERROR@INC.TXL:3\nERROR\n")
        self.write("TXLSW.STP", setup_record())
        run = Txlsw(self.dir, env={"VISUAL": vi})
        self.runs.append(run)
        run.wait_for("Unable to establish link.")
        run.keys("F10")
        self.load(run, "PUMP")
        self.menu(run, "d", "c")
        run.wait_for("2 errors and 0 warnings found.")
        run.keys("F10")
        self.menu(run, "d", "v")
        run.wait_for("Development")
        # The included file, at its own line, edited in place.
        self.wait_read("editor.log", "+3 INC.TXL\n")
        self.assertEqual(self.read("INC.TXL"), "R[1] = 1\nR[2] = 2\nR[3] = 3\nR[1] = 1\n")
        self.assertEqual(self.read("TXL$WORK.ERR").count(": error "), 2)  # the capture as it was
        self.assertFalse(os.path.exists(self.path("TXL$WORK.LOC")))

        # An error in the program itself opens the work copy, which then counts as edited.
        self.write("PUMP.TXL", "R[1] = 1\n\nERROR\n")
        self.load(run, "PUMP")
        self.menu(run, "d", "c")
        run.wait_for("1 errors and 0 warnings found.")
        run.keys("F10")
        self.menu(run, "d", "v")
        run.wait_for("Development")
        self.wait_read("editor.log", "+3 INC.TXL\n+3 TXL$WORK.TXL\n")
        run.keys("q")
        run.wait_for("File edited, save it?")
        run.keys("n")
        run.wait_for("TXLSW-EXIT 0")

    def test_compile_without_source_from_command_line(self):
        run = self.start("DC/R")
        run.wait_for("No source code. Use READ or EDIT.")
        run.keys("F10")
        self.quit(run)

    def test_edit_and_view_errors_with_stand_in_editor(self):
        # A compiler without -G: the error view shows the captured output.
        self.write("PUMP.TXL", "ERROR\nNOGNU\n")
        run = self.start()
        self.menu(run, "d", "v")
        run.wait_for("No error file. COMPILE first.")
        run.keys("F10")
        self.load(run, "PUMP")
        self.menu(run, "d", "c")
        run.wait_for("1 errors and 0 warnings found.")
        run.keys("F10")
        self.menu(run, "d", "v")
        run.wait_for("Development")
        self.menu(run, "d", "d")
        run.wait_for("Development")
        self.wait_read("editor.log", "TXL$WORK.ERR\nTXL$WORK.TXL\n")
        run.keys("q")
        run.wait_for("File edited, save it?")
        run.keys("y")
        run.wait_for("File to write:")
        run.type("PUMP2")
        run.keys("Enter")
        run.wait_for("TXLSW-EXIT 0")
        self.assertEqual(self.read("PUMP2.TXL"), "ERROR\nNOGNU\nR[1] = 1\n")
        self.assertEqual(self.read("PUMP.TXL"), "ERROR\nNOGNU\n")

    def test_edit_without_a_loaded_file_creates_one(self):
        self.write("KEEP.TXL", "keep\n")
        self.write("OLD.TXL", "old\n")
        run = self.start()
        self.menu(run, "d", "d")
        run.wait_for("No file loaded. Create new file?")
        run.keys("y")
        run.wait_for("File to create:")
        run.type("KEEP")
        run.keys("Enter")
        run.wait_for("File exists. Overwrite?")
        run.keys("n")  # picks again
        run.wait_for("File to create:")
        run.type("OLD")
        run.keys("Enter")
        run.wait_for("File exists. Overwrite?")
        run.keys("y")
        run.wait_gone("File to create:")
        run.wait_for("Development")
        self.wait_read("editor.log", "TXL$WORK.TXL\n")
        self.assertFalse(os.path.exists(self.path("OLD.TXL")))
        self.assertEqual(self.read("KEEP.TXL"), "keep\n")
        # A compile that succeeds offers the download, which needs a link.
        self.menu(run, "d", "c")
        run.wait_for("Successful compile. Download now?")
        run.keys("y")
        run.wait_for("CONFIGURE THIS COMPUTER")
        run.keys("Escape")
        run.wait_gone("CONFIGURE THIS COMPUTER")
        run.keys("q")
        run.wait_for("File edited, save it?")
        run.keys("y")
        run.wait_for("File to write:")
        run.keys("Enter")  # the listing's first file: KEEP
        run.wait_for("File exists, overwrite it?")
        run.keys("n")
        run.type("OLD")
        run.keys("Enter")
        run.wait_for("TXLSW-EXIT 0")
        self.assertEqual(self.read("OLD.TXL"), "R[1] = 1\n")
        self.assertEqual(self.read("KEEP.TXL"), "keep\n")

    def test_missing_editor_is_reported(self):
        self.write("PUMP.TXL", "x\n")
        self.write("TXLSW.STP", setup_record(editor=b"NOSUCHED"))
        run = Txlsw(self.dir)
        self.runs.append(run)
        run.wait_for("Unable to establish link.")
        run.keys("F10")
        self.load(run, "PUMP")
        self.menu(run, "d", "d")
        run.wait_for("Can't access editor NOSUCHED")
        run.keys("F10")
        run.keys("q")
        run.wait_for("File edited, save it?")
        run.keys("n")
        run.wait_for("TXLSW-EXIT 0")

    def test_print_120_lines_makes_three_pages(self):
        self.write("LONG.TXL", "".join("line %d\n" % i for i in range(1, 121)))
        run = self.start()
        self.load(run, "LONG")
        self.menu(run, "d", "s")
        run.wait_for("Output file:")
        self.assertEqual(run.at(12, 22, "SYS$PRINT_"), "SYS$PRINT_")
        run.keys("Enter")
        run.wait_gone("Output file:")
        printed = self.read("SYS$PRINT")
        pages = printed.split("\f")
        self.assertEqual(len(pages), 4)
        self.assertEqual(pages[3], "")
        self.assertEqual([p.count("\n") for p in pages[:3]], [58, 58, 10])
        header = pages[1].split("\n")[0]
        self.assertRegex(header, r"^ *\d\d/\w\w\w/\d\d \d\d:\d\d {15}    LONG {24}Page 2$")
        self.assertEqual(len(header), 15 + 15 + 8 + 24 + 6)
        self.quit(run)

    def test_delete_source_and_object(self):
        for name in ("PUMP.TXL", "PUMP.TXC", "OBJ.TXC", "KEEP.TXL"):
            self.write(name, "x\n")
        run = self.start()
        self.menu(run, "d")
        run.wait_for("Read source from disk")
        run.keys(*(["Down"] * 8), "Enter")
        run.wait_for("File to delete:")
        for name in ("PUMP", "OBJ", "NONE"):
            run.type(name)
            run.keys("Enter")
        run.wait_for('Can\'t find file "NONE"')
        run.keys("F10")
        run.keys("Escape")
        run.wait_gone("File to delete:")
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.endswith((".TXL", ".TXC"))), ["KEEP.TXL"])
        self.quit(run)

    def test_refuses_to_run_without_a_terminal(self):
        """Standard input or output not a terminal: no escape codes into a pipe."""
        for stdin in (subprocess.DEVNULL, None):
            if stdin is None and not os.isatty(0):
                continue
            out = subprocess.run([TXLSW], cwd=self.dir, stdin=stdin, capture_output=True, timeout=TIMEOUT)
            self.assertEqual(out.returncode, 1)
            self.assertEqual(out.stdout, b"")
            self.assertEqual(out.stderr, b"txlsw needs a terminal\n")
        self.assertFalse(os.path.exists(self.path("TXLSW.STP")))


def main():
    global TXLSW
    TXLSW = os.path.abspath(sys.argv.pop(1))
    if shutil.which("tmux") is None:
        print("tmux is not installed")
        sys.exit(1)
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
