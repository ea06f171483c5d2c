#!/usr/bin/python3
"""End-to-end runs of txlsw's link setup, identification and download
against txlsim.

txlsim is started by each test (its pseudo-terminal named to txlsw as COM30
through TXL_COM30, or its TCP port on 127.0.0.1) and stopped by its pid,
which makes it save the programs it received; those are compared with the
object files byte for byte.  txlsw runs in tmux as in the utility's own
end-to-end tests, whose driver this reuses.

Usage: linksetup_e2e.py TXLSW_BINARY TXLSIM_BINARY [Class.test ...]
"""
import os
import select
import shutil
import struct
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "utility"))
import txlsw_e2e as base  # noqa: E402

TXLSIM = None
EXAMPLES = os.path.join(HERE, "..", "..", "examples")
PORT = "COM30"

# Connection type, its text, txlsim's protocol, the fields of its form.
TYPES = [
    (1, "Sy/Max COM:", "symax", 8),
    (2, "Net-to-Net COM:", "symax", 8),
    (3, "Gateway COM:", "gateway", 6),
    (4, "Modbus RTU", "rtu", 8),
    (5, "Modbus ASCII", "ascii", 8),
    (6, "Modbus TCP", "tcp", 5),
]


def record(connection_type=0, tcp_port=502, timeout=100):
    """A setup record with route (and Modbus drop) 1 and a TCP host of 127.0.0.1."""
    data = bytearray(base.setup_record(connection_type=connection_type))
    struct.pack_into("<2H", data, 16, 1, 1)
    struct.pack_into("<2H", data, 102, timeout, tcp_port)
    data[106:148] = b"127.0.0.1".ljust(42, b"\0")
    return bytes(data)


def object_bytes(words):
    """An object file of the code `words`: each low byte first, then the
    CRC-16/MODBUS of the code (high byte first) high byte first."""
    crc = 0xFFFF
    for b in b"".join(struct.pack(">H", w) for w in words):
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return b"".join(struct.pack("<H", w) for w in words) + struct.pack(">H", crc)


class Sim:
    """One txlsim, stopped (and saving) by its pid."""

    def __init__(self, directory, protocol, *args):
        self.save = os.path.join(directory, "save-%s-%d" % (protocol, time.monotonic_ns()))
        os.mkdir(self.save)
        # The test objects are no programs: the module stores them, not runs them.
        command = [TXLSIM, "--protocol", protocol, "--save-dir", self.save, "--no-run"] + list(args)
        if protocol == "tcp":
            command += ["--tcp-port", "0"]
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        ready, _, _ = select.select([self.process.stdout], [], [], base.TIMEOUT)
        if not ready:
            self.stop()
            raise AssertionError("txlsim did not say where it listens")
        self.where = self.process.stdout.readline().decode().strip()

    def tcp_port(self):
        return int(self.where.rsplit(":", 1)[1])

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, 15)
            try:
                self.process.wait(timeout=base.TIMEOUT)
            except subprocess.TimeoutExpired:
                os.kill(self.process.pid, 9)
                self.process.wait(timeout=base.TIMEOUT)
        self.process.stdout.close()
        self.process.stderr.close()

    def saved(self, channel):
        path = os.path.join(self.save, "CH%d.TXC" % channel)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()


class LinkSetupTest(base.TxlswTest):
    def setUp(self):
        super().setUp()
        self.sims = []
        # With the real compiler beside txlsw, the example program is the
        # one compiled; otherwise the stand-in compiler's small object.
        self.example = None
        real = os.path.join(os.path.dirname(base.TXLSW), "compile")
        if os.path.exists(real) and os.path.exists(os.path.join(EXAMPLES, "pump.txl")):
            shutil.copy(real, os.path.join(self.dir, "bin", "compile"))
            shutil.copytree(EXAMPLES, self.dir, dirs_exist_ok=True)
            self.example = "PUMP"

    def tearDown(self):
        # txlsw first: a program still running when its module ends looks
        # for the module again.
        for run in self.runs:
            run.close()
        for sim in self.sims:
            sim.stop()
        super().tearDown()

    def sim(self, protocol="symax", *args):
        sim = Sim(self.dir, protocol, *args)
        self.sims.append(sim)
        return sim

    def run_txlsw(self, setup, sim, rows=25):
        """txlsw with the record `setup` and the sim's terminal as COM30."""
        self.write("TXLSW.STP", setup)
        env = {} if sim is None or sim.where.startswith("127.") else {"TXL_COM30": sim.where}
        run = base.Txlsw(self.dir, env=env, rows=rows)
        self.runs.append(run)
        return run

    def connected(self, sim, code=1, text="Sy/Max COM:", fields=8, tcp_port=502, timeout=100, changes={}):
        """txlsw started without a link, then configured to the sim."""
        run = self.run_txlsw(record(tcp_port=tcp_port, timeout=timeout), sim)
        run.wait_for("Unable to establish link.")
        run.keys("F10")
        self.configure(run, text, fields, code, serial=tcp_port == 502, changes=changes)
        return run

    def configure(self, run, type_text, fields, rights, serial=True, changes={}):
        """Setup > Sy/Max communications: `rights` presses of Right to the type,
        the port COM30 chosen, the keys of `changes` typed into the fields they
        index, every other value kept, and the record saved."""
        self.menu(run, "s", "s")
        run.wait_for("CONFIGURE THIS COMPUTER")
        run.keys(*["Right"] * rights)
        self.assertEqual(run.at(8, 46, type_text), type_text)
        run.keys("Enter")
        for _ in range(40):
            if not serial or run.at(9, 46, PORT) == PORT:
                break
            run.keys("Space")
        self.assertEqual(run.at(9, 46, PORT) if serial else PORT, PORT)
        for field in range(fields):
            run.keys(*changes.get(field, []), "Enter")
        run.wait_for("Write setup to startup file?")
        run.keys("y")
        run.wait_gone("CONFIGURE THIS COMPUTER")

    def download_form(self, run, title, *keys):
        run.wait_for(title)
        run.wait_for("Auto Start")
        run.keys(*(keys or ("Enter", "Enter", "Enter")))

    def download_done(self, run, title, last_line, timeout=base.TIMEOUT):
        """A finished download keeps its window, and its last line (row 16),
        until a key."""
        run.wait_for("Press any key", timeout=timeout)
        self.assertIn(title, run.text())
        self.assertEqual(run.at(16, 22, last_line), last_line)
        run.keys("Space")
        run.wait_gone(title)

    def compile_and_download(self, run):
        """Compiles the example (or a one-line source) and downloads it; the
        object's name."""
        name = self.example or "GOOD"
        if self.example is None:
            self.write(name + ".TXL", "R[1] = 1\n")
        self.load(run, name)
        self.menu(run, "d", "c")
        run.wait_for("Download now?")
        run.keys("y")
        self.download_form(run, "DOWNLOAD WORK FILE")
        with open(self.path(name + ".TXC"), "rb") as f:
            words = len(f.read()) // 2
        self.download_done(run, "DOWNLOAD WORK FILE", "%d words transmitted." % words)
        return name + ".TXC"

    def test_each_connection_type_configure_connect_identify_download(self):
        for code, text, protocol, fields in TYPES:
            with self.subTest(type=text):
                sim = self.sim(protocol)
                run = self.connected(sim, code, text, fields, sim.tcp_port() if protocol == "tcp" else 502)
                with open(self.path("TXLSW.STP"), "rb") as f:
                    self.assertEqual(struct.unpack_from("<H", f.read())[0], code)
                object_name = self.compile_and_download(run)
                self.assertEqual(run.at(2, 27, "TXL4 Virtual Module Port 1 "), "TXL4 Virtual Module Port 1 ")
                self.quit(run)
                sim.stop()
                with open(self.path(object_name), "rb") as f:
                    self.assertEqual(sim.saved(1), f.read())

    def registers(self, sim, first, count=1):
        """Registers read from the sim with txlreg once txlsw has let go of it."""
        txlreg = os.path.join(os.path.dirname(TXLSIM), "txlreg")
        out = subprocess.run([txlreg, "--port", sim.where, "read", str(first), str(count)],
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=base.TIMEOUT)
        self.assertEqual(out.returncode, 0, out.stderr)
        return [int(v) for v in out.stdout.split()]

    def test_download_refusals_and_auto_start(self):
        self.write("SMALL.TXC", object_bytes([0x4E71, 0x4E75, 0x1234]))
        for flags, warned in (((), False), (("--no-autostart",), True)):
            with self.subTest(flags=flags):
                sim = self.sim("symax", *flags)
                run = self.connected(sim)
                self.menu(run, "d", "l")
                run.wait_for("Not compiled, can't download.")
                run.keys("F10")
                self.write("BAD.TXL", "ERROR here\n")
                self.load(run, "BAD")
                self.menu(run, "d", "c")
                run.wait_for("1 errors and 0 warnings found.")
                run.keys("F10")
                self.menu(run, "d", "l")
                run.wait_for("Unresolved compiler errors, can't download.")
                run.keys("F10")

                self.menu(run, "u", "l")
                run.wait_for("File to load:")
                run.type("SMALL")
                run.keys("Enter")
                # Channel 3 (status register 6), Auto Start YES.
                self.download_form(run, "DOWNLOAD DISK FILE", "3", "Enter")
                self.assertEqual(run.at(12, 38, "6"), "6")
                run.keys("Enter", "Space", "Enter")
                if warned:
                    run.wait_for("WARNING: Module not equipped for Auto Start.")
                    run.keys("F10")
                self.download_done(run, "DOWNLOAD DISK FILE",
                                   "4 words transmitted." if warned else "Starting program on channel 3")
                self.quit(run)
                run.close()
                self.assertEqual(self.registers(sim, 1), [0 if warned else 4], "the run bit of channel 3")
                sim.stop()
                self.assertEqual(sim.saved(3), object_bytes([0x4E71, 0x4E75, 0x1234]))

    def test_crc_block_check_reaches_the_open_link(self):
        sim = self.sim("symax", "--crc")
        run = self.connected(sim, changes={4: ["Space"]})  # Error Check: CRC
        object_name = self.compile_and_download(run)
        self.quit(run)
        sim.stop()
        with open(self.path(object_name), "rb") as f:
            self.assertEqual(sim.saved(1), f.read())

    def test_precompiled_file_continues_into_the_next_channel_or_stops(self):
        words = [(i * 13 + 5) & 0xFFFF for i in range(5003)]
        big = object_bytes(words)
        self.write("BIG.TXC", big)
        sim = self.sim("symax")
        run = self.connected(sim)
        for answer in ("y", "n"):
            self.menu(run, "u", "l")
            run.wait_for("File to load:")
            run.type("BIG")
            run.keys("Enter")
            self.download_form(run, "DOWNLOAD DISK FILE")
            run.wait_for("Program full. Continue in channel 2?", timeout=60)
            run.keys(answer)
            if answer == "n":
                run.wait_for("Program code too long.  Load aborted.")
                run.keys("F10")
                run.wait_gone("DOWNLOAD DISK FILE", timeout=30)
            else:
                self.download_done(run, "DOWNLOAD DISK FILE", "5004 words transmitted.", timeout=60)
        self.quit(run)
        sim.stop()
        # The declined second download cleared channel 2 again before it
        # asked; the first filled channel 1 and went on into channel 2.
        self.assertEqual(sim.saved(1), big[:2 * 4999])

    def test_continuation_with_yes_loads_both_channels(self):
        words = [(i * 7 + 1) & 0xFFFF for i in range(5002)]
        big = object_bytes(words)
        self.write("BIG.TXC", big)
        sim = self.sim("symax")
        run = self.connected(sim)
        self.menu(run, "u", "l")
        run.wait_for("File to load:")
        run.type("BIG")
        run.keys("Enter")
        self.download_form(run, "DOWNLOAD DISK FILE")
        run.wait_for("Program full. Continue in channel 2?", timeout=60)
        run.keys("y")
        self.download_done(run, "DOWNLOAD DISK FILE", "5003 words transmitted.", timeout=60)
        self.quit(run)
        sim.stop()
        self.assertEqual(sim.saved(1), big[:2 * 4999])
        self.assertEqual(sim.saved(2), big[2 * 4999:])

    def test_module_without_flexible_status_registers(self):
        sim = self.sim("symax", "--no-flexible")
        run = self.connected(sim)
        self.write("SMALL.TXC", object_bytes([0x4E71, 0x4E75, 0x1234]))
        self.menu(run, "u", "l")
        run.wait_for("File to load:")
        run.type("NOSUCH")
        run.keys("Enter")
        run.wait_for('Can\'t open file "NOSUCH.TXC" for read.')
        run.keys("F10")
        self.write("PLAIN.TXC", b"R[1] = 1\r\n")  # a source, not an object
        run.type("PLAIN")
        run.keys("Enter")
        run.wait_for("PLAIN.TXC is not a compiled object")
        run.keys("F10")
        run.type("SMALL")
        run.keys("Enter")
        self.download_form(run, "DOWNLOAD DISK FILE", "Enter")
        run.type("10")
        run.keys("Enter", "Enter")
        run.wait_for("Module not equipped with flexible status registers. Continue?")
        run.keys("y")
        self.download_done(run, "DOWNLOAD DISK FILE", "4 words transmitted.")
        self.quit(run)
        sim.stop()
        self.assertEqual(sim.saved(1), object_bytes([0x4E71, 0x4E75, 0x1234]))

    def test_model_mismatch_box_and_a_plv_module(self):
        sim = self.sim("symax", "--name", "OTHER MODULE")
        run = self.connected(sim)
        self.menu(run, "u", "l")
        run.wait_for("Connected module is not an TXL")
        run.keys("Escape")
        run.wait_gone("Connected module is not an TXL")
        self.assertNotIn("DOWNLOAD DISK FILE", run.text())
        self.quit(run)
        sim.stop()

        sim = self.sim("symax", "--name", "PLV2 PROTO")
        run = self.connected(sim)
        self.menu(run, "u", "l")
        run.wait_for("File to load:")
        self.assertEqual(run.at(2, 31, "PLV2 PROTO Port 1 "), "PLV2 PROTO Port 1 ")
        run.keys("Escape")
        run.wait_gone("DOWNLOAD DISK FILE")
        self.quit(run)

    def test_escape_aborts_the_wait_for_a_silent_module(self):
        sim = self.sim("symax", "--silent")
        # A reply timeout of 100 s: only ESC can end the wait in time.
        run = self.connected(sim, timeout=10000)
        self.menu(run, "u", "l")
        time.sleep(0.5)
        spinner = run.at(1, 80, "x")
        self.assertIn(spinner, "|\\-/")
        run.keys("Escape")
        # The pushed-back ESC ends the link error box at once.
        run.wait_for("Development", timeout=5)
        self.assertNotIn("File to load:", run.text())
        self.quit(run)


def load_tests(loader, tests, pattern):
    """Only this file's tests, not the utility tests the driver is shared with."""
    names = [n for n in LinkSetupTest.__dict__ if n.startswith("test_")]
    return unittest.TestSuite(LinkSetupTest(n) for n in sorted(names))


if __name__ == "__main__":
    base.TXLSW = os.path.abspath(sys.argv.pop(1))
    TXLSIM = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
