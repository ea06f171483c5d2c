#!/usr/bin/python3
"""End-to-end runs of txlsw's register viewer and CTS monitor against txlsim
on Modbus TCP (127.0.0.1), with txlreg changing and reading registers
behind txlsw's back.  txlsw runs in tmux through the utility's own driver;
txlsim is started and stopped by each test.

Usage: viewer_e2e.py TXLSW_BINARY TXLSIM_BINARY TXLREG_BINARY [Class.test ...]
"""
import os
import select
import struct
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "utility"))
sys.path.insert(0, os.path.join(HERE, "..", "linksetup"))
import txlsw_e2e as base  # noqa: E402
import linksetup_e2e as linksetup  # noqa: E402

TXLREG = None


def viewer_record(tcp_port, start=1, rows=20, identify=0, priority=0):
    data = bytearray(linksetup.record(connection_type=6, tcp_port=tcp_port, timeout=100))
    struct.pack_into("<5H", data, 90, priority, 0, rows, start, identify)
    return bytes(data)


class ViewerTest(base.TxlswTest):
    def setUp(self):
        super().setUp()
        self.sims = []

    def tearDown(self):
        # txlsw first: a program still running when its module ends looks
        # for the module again.
        for run in self.runs:
            run.close()
        for sim in self.sims:
            sim.stop()
        super().tearDown()

    sim = linksetup.LinkSetupTest.sim
    run_txlsw = linksetup.LinkSetupTest.run_txlsw
    connected = linksetup.LinkSetupTest.connected
    configure = linksetup.LinkSetupTest.configure

    def txlreg(self, sim, *args):
        out = subprocess.run([TXLREG, "--link", "tcp", "--tcp-port", str(sim.tcp_port()), "--route", "1",
                              "--timeout", "100"] + list(args),
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=base.TIMEOUT)
        self.assertEqual(out.returncode, 0, out.stderr)
        return out.stdout.split()

    def viewer(self, sim, **setup):
        run = self.run_txlsw(viewer_record(sim.tcp_port(), **setup), sim)
        self.menu(run, "u", "v")
        run.wait_for("REGSTR  HEX   UNSIGN  SIGNED         BINARY          STAT")
        return run

    def row(self, run, row):
        return run.screen()[row - 1][:58]

    def test_shows_changes_writes_each_radix_and_navigates(self):
        # Registers from 10 on: the module gives 1 and 2049 on meanings of their own.
        sim = self.sim("tcp", "--set", "12=4660")
        run = self.viewer(sim, start=10)
        run.wait_for("TXL4 Virtual Module")
        run.wait_for("    12  1234    4660    4660  0001 0010 0011 0100")
        self.assertEqual(run.at(9, 62, "Press F2 for Help"), "Press F2 for Help")
        # Changed behind the viewer's back: the next pass shows it.
        self.txlreg(sim, "write", "12", "0xABCD")
        run.wait_for("    12  ABCD   43981  -21555  1010 1011 1100 1101")

        # HEX on register 10: the digit replaces the text, ENTER writes it.
        run.type("3")
        run.keys("Enter")
        run.wait_for("    10  0003")
        self.assertEqual(self.txlreg(sim, "read", "10"), ["3"])
        run.keys("Right")
        run.type("65535")
        run.keys("Enter")
        run.wait_for("    10  FFFF")
        run.keys("Right")
        run.send_keys("-l", "--", "-2")  # "-2" alone would be an option
        run.keys("Enter")
        run.wait_for("    10  FFFE")
        self.assertEqual(self.txlreg(sim, "read", "10"), ["65534"])
        # BINARY on register 11 (holding 0): 1 sets the most significant bit.
        run.keys("Right", "Down")
        run.type("1")
        run.keys("Enter")
        run.wait_for("    11  8000")
        self.assertEqual(self.txlreg(sim, "read", "11"), ["32768"])
        # A value that does not fit is not written.
        run.keys("Left", "Left")
        run.type("70000")
        run.keys("Enter")
        self.assertEqual(self.txlreg(sim, "read", "11"), ["32768"])

        # REGSTR: 100 typed on row 7 appears on row 7.
        run.keys("Left", "Left", "Down")
        run.type("100")
        run.keys("Enter")
        run.wait_for("   100  0000")
        self.assertEqual(run.at(7, 1, "   100"), "   100")
        self.assertEqual(run.at(5, 1, "    98"), "    98")
        # Page Up from 3 gives 1.
        run.keys("Up", "Up")
        run.type("3")
        run.keys("Enter")
        run.wait_for("     3  0000")
        self.assertEqual(run.at(5, 1, "     3"), "     3")
        run.keys("PageUp")
        run.wait_for("    12  ABCD")
        self.assertEqual(run.at(5, 1, "     1"), "     1")
        # 8180 with 20 rows: 8173 to 8192, the cursor on 8180.
        run.type("8180")
        run.keys("Enter")
        run.wait_for("  8192")
        self.assertEqual(run.at(5, 1, "  8173"), "  8173")
        self.assertEqual(run.at(24, 1, "  8192"), "  8192")
        colours = run.colours()
        self.assertNotEqual(colours[11][2], colours[12][2], "the cursor's register number is bright")

        # F2 help, any key closes it.
        run.keys("F2")
        run.wait_for("REGISTER VIEWER HELP")
        run.keys("x")
        run.wait_gone("REGISTER VIEWER HELP")
        run.keys("Escape")
        run.wait_gone("REGSTR  HEX")
        self.quit(run)

    def test_status_column_and_priority(self):
        sim = self.sim("tcp", "--set", "8193=4660")
        run = self.viewer(sim, rows=3)
        run.wait_for("     1  0000       0       0  0000 0000 0000 0000    1234")
        self.assertEqual(run.screen()[7][:8].strip(), "", "only 3 rows")
        run.keys("Escape")
        run.wait_gone("REGSTR  HEX")
        self.quit(run)
        run = self.viewer(sim, rows=3, priority=1)
        run.wait_for("     3  0000       0       0  0000 0000 0000 0000")
        self.assertEqual(run.at(5, 54, "    "), "    ")
        run.keys("Escape")
        self.quit(run)

    def test_modbus_serial_link_shows_no_status_column(self):
        # Status registers asked for, but a Modbus RTU link has none to give.
        sim = self.sim("rtu", "--set", "8193=4660")
        run = self.connected(sim, 4, "Modbus RTU", 8)
        self.menu(run, "s", "r")
        run.wait_for("CONFIGURE REGISTER VIEWER")
        run.keys("Enter", "Space", "Enter", "Enter", "Enter", "Enter")
        run.wait_for("Write setup to startup file?")
        run.keys("n")
        run.wait_gone("CONFIGURE REGISTER VIEWER")
        self.menu(run, "u", "v")
        run.wait_for("     1  0000       0       0  0000 0000 0000 0000")
        self.assertEqual(run.at(5, 54, "    "), "    ")
        run.keys("Escape")
        run.wait_gone("REGSTR  HEX")
        self.quit(run)

    def test_an_80_by_24_terminal_runs_everything_but_the_bottom_help_line(self):
        self.write("GOOD.TXL", "R[1] = 1\n")
        sim = self.sim("tcp", "--set", "29=4660")
        run = self.run_txlsw(viewer_record(sim.tcp_port(), start=10), sim, rows=24)
        screen = run.wait_for("Development")
        self.assertNotIn("needs 80", run.text())
        self.assertEqual(screen[0][27:63], "TXL DEVELOPMENT AND UTILITY SOFTWARE")
        self.assertEqual(screen[23][:69], "Use highlighted initial capital letter or arrows and ENTER to select.")
        self.assertNotIn("Type F10", run.text())

        self.load(run, "GOOD")
        self.menu(run, "d", "c")
        run.wait_for("Successful compile. Download now?")
        run.keys("n")
        run.wait_gone("Download now?")
        self.assertTrue(os.path.exists(self.path("GOOD.TXC")))

        self.menu(run, "u", "v")
        run.wait_for("REGSTR  HEX   UNSIGN  SIGNED         BINARY          STAT")
        run.wait_for("    29  1234    4660    4660  0001 0010 0011 0100")
        self.assertEqual(run.screen()[23][:6], "    29")  # the 20th register row is the last row
        run.keys("Escape")
        run.wait_gone("REGSTR  HEX")
        self.quit(run)

        # A link error's box lies within the 24 rows.
        silent = self.sim("tcp", "--silent")
        run = self.run_txlsw(viewer_record(silent.tcp_port(), identify=1), silent, rows=24)
        self.menu(run, "u", "v")
        run.wait_for("Reply timeout", timeout=15)
        run.keys("Escape")
        run.wait_gone("REGSTR  HEX")
        self.quit(run)

    def test_unreachable_module_shows_error_and_escape_leaves(self):
        sim = self.sim("tcp", "--silent")
        run = self.viewer(sim, identify=1)
        run.wait_for("Reply timeout", timeout=15)
        screen = run.screen()
        self.assertEqual(screen[4][8:13], "ERROR")
        self.assertEqual(screen[23][8:13], "ERROR")
        run.keys("Escape")
        run.wait_gone("REGSTR  HEX")
        self.quit(run)

    def test_a_module_that_goes_away_is_found_again_when_it_is_back(self):
        # The module behind a Sy/Max port ends (a pulled adapter) and comes
        # back on the same path: the viewer reports the missing reply, and
        # after F10 shows the new module's values; no buffer runs out.
        link = self.path("module")
        sim = self.sim("symax", "--link", link)
        sim.where = link  # txlsw's COM30
        run = self.connected(sim)
        self.menu(run, "u", "v")
        run.wait_for("     1  0000       0       0  0000 0000 0000 0000")
        sim.stop()
        run.wait_for("Read reply timeout", timeout=15)
        self.sim("symax", "--link", link, "--set", "1=4660")
        back = "     1  1234    4660    4660  0001 0010 0011 0100"
        give_up = time.monotonic() + 15
        while back not in run.text() and time.monotonic() < give_up:
            self.assertNotIn("Buffer shortage", run.text())
            if "Read reply timeout" in run.text():
                run.keys("F10")  # acknowledged; a request still on its way may time out once more
            time.sleep(0.2)
        run.wait_for(back, timeout=1)
        run.keys("Escape")
        run.wait_gone("REGSTR  HEX")
        self.quit(run)

    def test_cts_monitor_on_off_and_err(self):
        sim = self.sim("tcp", "--cts", "5")
        run = self.run_txlsw(viewer_record(sim.tcp_port()), sim)
        self.menu(run, "u", "c")
        run.wait_for("CTS MONITOR")
        run.wait_for("Port 4 CTS OFF")
        self.assertEqual([run.at(9 + n, 39, "Port 1 CTS ON ")[11:] for n in range(1, 5)], ["ON ", "OFF", "ON ", "OFF"])
        self.assertEqual(run.at(14, 40, "Any key to exit"), "Any key to exit")
        run.keys("x")
        run.wait_gone("CTS MONITOR")
        self.quit(run)

        silent = self.sim("tcp", "--silent")
        run = self.run_txlsw(viewer_record(silent.tcp_port()), silent)
        self.menu(run, "u", "c")
        run.wait_for("Reply timeout", timeout=15)  # the identification cannot be read
        run.keys("F10")
        run.wait_for("Port 4 CTS ERR", timeout=15)
        run.keys("x")
        run.wait_gone("CTS MONITOR", timeout=15)
        self.quit(run)

    def read_peer(self, fd, count):
        """`count` bytes the terminal sent to the test's side of the pair."""
        data = b""
        while len(data) < count:
            ready, _, _ = select.select([fd], [], [], base.TIMEOUT)
            self.assertTrue(ready, "the terminal sent %r only" % data)
            data += os.read(fd, 64)
        return data

    def test_terminal_emulator_over_a_pseudo_terminal(self):
        master, slave = os.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        self.write("TXLSW.STP", base.setup_record())
        run = base.Txlsw(self.dir, env={"TXL_COM30": os.ttyname(slave)})
        self.runs.append(run)
        run.wait_for("Unable to establish link.")
        run.keys("F10")
        self.menu(run, "s", "t")
        run.wait_for("CONFIGURE TERMINAL EMULATOR")
        for _ in range(40):
            if run.at(7, 46, "COM30") == "COM30":
                break
            run.keys("Space")
        run.keys("Enter", "Enter", "Enter", "Enter", "Enter")
        run.wait_for("Write setup to startup file?")
        run.keys("n")
        self.menu(run, "u", "t")
        run.wait_for("CONFIGURE THIS COMPUTER")  # no module link: the link dialog first
        run.keys("Escape")
        run.wait_for("To send hex sequence, type INSERT key, enter hex codes, type ENTER.")
        self.assertIn("NOTE: The terminal emulator is using COM30", run.text())
        os.write(master, b"AB\r\n\x80")
        run.wait_for("AB<0D><0A>")
        run.wait_for("<80>")
        run.keys("IC")
        run.wait_for("Enter hex codes to send: ")
        run.type("41  42")
        run.keys("Enter")
        self.assertEqual(self.read_peer(master, 3), b"A\0B")
        run.keys("IC")
        run.type("4G1")
        run.keys("Enter")
        run.wait_for("Invalid character in hex sequence: 47")
        run.keys("C-c", "F1", "x")
        self.assertEqual(self.read_peer(master, 5), b"\x03\x1bOPx")
        run.keys("C-End")
        run.wait_gone("To send hex sequence")
        run.wait_for("Development")
        self.quit(run)


def load_tests(loader, tests, pattern):
    """Only this file's tests, not those of the driver's test class."""
    return unittest.TestSuite(ViewerTest(name) for name in ViewerTest.__dict__ if name.startswith("test_"))


def main():
    global TXLREG
    base.TXLSW = os.path.abspath(sys.argv.pop(1))
    linksetup.TXLSIM = os.path.abspath(sys.argv.pop(1))
    TXLREG = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
