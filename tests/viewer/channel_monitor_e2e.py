#!/usr/bin/python3
"""End-to-end run of txlsw's channel monitor against txlsim running two
compiled programs, one of which faults (division by zero), over Modbus TCP
on 127.0.0.1.  txlsw runs in tmux through the utility's own driver; txlsim is
started and stopped (by its pid) by the test.

Usage: channel_monitor_e2e.py TXLSW_BINARY TXLSIM_BINARY COMPILE_BINARY [Class.test ...]
"""
import os
import select
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "utility"))
sys.path.insert(0, os.path.join(HERE, "..", "linksetup"))
import txlsw_e2e as base  # noqa: E402
import linksetup_e2e as linksetup  # noqa: E402

TXLSIM = None
COMPILE = None

# Channel 1 runs and waits for ever on line 4 (a line that does not move, so
# every screen read shows it); channel 2 divides by zero on line 2.
PROGRAM_A = "R[20] = 0\nR[21] = 1\nR[22] = 2\nWAIT\n"
PROGRAM_B = "R[30] = 0\nR[31] = 5 / R[30]\nSTOP\n"


class ChannelMonitorTest(base.TxlswTest):
    def setUp(self):
        super().setUp()
        self.sim = None

    def tearDown(self):
        if self.sim is not None and self.sim.poll() is None:
            self.sim.terminate()
            try:
                self.sim.wait(timeout=base.TIMEOUT)
            except subprocess.TimeoutExpired:
                self.sim.kill()
                self.sim.wait(timeout=base.TIMEOUT)
        if self.sim is not None:
            self.sim.stdout.close()
        super().tearDown()

    def compile(self, name, text):
        self.write(name + ".TXL", text)
        out = subprocess.run([COMPILE, name + ".TXL", "-O" + name + ".TXC"], cwd=self.dir,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=base.TIMEOUT)
        self.assertIn("Successful compile.", out.stdout)

    def start_sim(self, *args):
        self.sim = subprocess.Popen([TXLSIM, "--protocol", "tcp", "--tcp-port", "0"] + list(args), cwd=self.dir,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        ready, _, _ = select.select([self.sim.stdout], [], [], base.TIMEOUT)
        self.assertTrue(ready, "txlsim did not say where it listens")
        return int(self.sim.stdout.readline().decode().strip().rsplit(":", 1)[1])

    def rows(self, run, first, expected):
        """Waits until the screen's rows from `first` (1-based) read `expected`
        (blanks at the end ignored): a pass draws row by row."""
        deadline = time.monotonic() + base.TIMEOUT
        while True:
            got = [row.rstrip() for row in run.screen()[first - 1:first - 1 + len(expected)]]
            if got == expected or time.monotonic() > deadline:
                self.assertEqual(got, expected)
                return
            time.sleep(0.05)

    def test_two_channels_one_faulted_with_the_work_file(self):
        self.compile("A", PROGRAM_A)
        self.compile("B", PROGRAM_B)
        port = self.start_sim("--program", "1=A.TXC", "--program", "2=B.TXC")
        self.write("TXLSW.STP", linksetup.record(connection_type=6, tcp_port=port, timeout=100))
        run = base.Txlsw(self.dir)
        self.runs.append(run)
        self.load(run, "B")
        self.menu(run, "u", "h")
        run.wait_for("CHANNEL  STATE     STATUS REG    LINE   FAULT")
        run.wait_for("TXL4 Virtual Module")
        # Channel 1 runs, waiting on line 4; channel 2 stopped with fault 5
        # at line 2; 3 and 4 hold nothing.  Status registers 2, 4, 6, 8.
        # The work file is B: channel 1's line is past its end.
        self.rows(run, 5, ["   1     RUNNING   8000     2       4",
                           "   2     HALTED    0000     4       0   5 division by zero at line 2",
                           "   3     HALTED    0000     6       0",
                           "   4     HALTED    0000     8       0",
                           "",
                           "Channel 1 in the work file B.TXL",
                           "Line 4 is past the end of the work file",
                           ""])
        # Channel 2's fault line is marked in its text.
        run.keys("Down")
        self.rows(run, 10, ["Channel 2 in the work file B.TXL",
                            "    1   R[30] = 0", "    2 > R[31] = 5 / R[30]", "    3   STOP", ""])
        colours = run.colours()
        self.assertNotEqual(colours[11][8], colours[10][8], "the line is bright")
        run.keys("Escape")
        run.wait_gone("CHANNEL  STATE")
        self.quit(run)

    def test_a_moved_status_register_then_a_module_that_goes_away(self):
        # Channel 1's status register moved to 100 (flexible status
        # registers): its state and line come from 100 and 101.  No work
        # file: no source view.
        self.compile("A", PROGRAM_A)
        port = self.start_sim("--set", "8189=100", "--program", "1=A.TXC")
        self.write("TXLSW.STP", linksetup.record(connection_type=6, tcp_port=port, timeout=100))
        run = base.Txlsw(self.dir)
        self.runs.append(run)
        self.menu(run, "u", "h")
        self.rows(run, 5, ["   1     RUNNING   8000   100       4"])
        self.rows(run, 10, ["No work file: read a source to see its lines here."])
        self.sim.terminate()
        self.sim.wait(timeout=base.TIMEOUT)
        run.wait_for("ERROR\u2550")  # the ERROR box, drawn after the rows
        self.rows(run, 5, ["   1     ERROR", "   2     ERROR", "   3     ERROR", "   4     ERROR"])
        run.keys("Escape")
        run.wait_gone("CHANNEL  STATE")
        self.quit(run)


def load_tests(loader, tests, pattern):
    """Only this file's tests, not those of the driver's test class."""
    return unittest.TestSuite(ChannelMonitorTest(name) for name in ChannelMonitorTest.__dict__
                              if name.startswith("test_"))


def main():
    global TXLSIM, COMPILE
    base.TXLSW = os.path.abspath(sys.argv.pop(1))
    TXLSIM = os.path.abspath(sys.argv.pop(1))
    COMPILE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
