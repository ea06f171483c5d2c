#!/usr/bin/python3
"""txlsw.exe under wine in a tmux pane: wine's console on the pane's
terminal is the Win32 console the program draws on and reads keys from.

The test's bin/ holds txlsw.exe and compile.exe, so txlsw.exe starts the
compiler beside it through CreateProcessW; txlsim's pseudo-terminal is the
wine COM port COM41 (a link in the prefix's dosdevices, listed in the
registry's serial ports so that the link dialog offers it), and the
download is compared with the object byte for byte.  The driver is the
utility's own (tests/utility/txlsw_e2e.py) with its link-setup helpers.

The first key a console program reads under wine arrives only once wine
has tried and failed to start its desktop for the keyboard (a few seconds
without a display), so the first wait is a long one.

Usage: txlsw_wine_e2e.py WINDOWS_BIN TXLSIM_BINARY WINE_RUN [Class.test ...]
"""
import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "utility"))
sys.path.insert(0, os.path.join(HERE, "..", "linksetup"))
import txlsw_e2e as base  # noqa: E402
import linksetup_e2e as linksetup  # noqa: E402

WINDOWS_BIN = None
WINE_RUN = None
COM = 41
FIRST_KEY_TIMEOUT = 60.0


class WineTxlsw(base.Txlsw):
    PROGRAM = "wine ./bin/txlsw.exe"


class TxlswWineTest(unittest.TestCase):
    # The helpers of the utility's and the link setup's runs, not their tests.
    path = base.TxlswTest.path
    write = base.TxlswTest.write
    quit = base.TxlswTest.quit
    menu = base.TxlswTest.menu
    load = base.TxlswTest.load
    sim = linksetup.LinkSetupTest.sim
    configure = linksetup.LinkSetupTest.configure
    download_form = linksetup.LinkSetupTest.download_form
    download_done = linksetup.LinkSetupTest.download_done
    compile_and_download = linksetup.LinkSetupTest.compile_and_download

    def setUp(self):
        base.TxlswTest.setUp(self)
        self.sims = []
        self.example = None  # compile_and_download's one-line source
        for program in ("txlsw.exe", "compile.exe", "txl_append_line.exe"):
            shutil.copy(os.path.join(WINDOWS_BIN, program), os.path.join(self.dir, "bin", program))
        self.prefix = os.environ["TXL_WINEPREFIX"]
        self.link = None

    def tearDown(self):
        for sim in self.sims:
            sim.stop()
        if self.link is not None:
            os.remove(self.link)
        base.TxlswTest.tearDown(self)

    def wine_com_port(self, device):
        """COM41 linked to `device` and listed among the machine's serial
        ports.  ctest runs the tests side by side in one prefix: only one
        test may use the port."""
        self.link = os.path.join(self.prefix, "dosdevices", "com%d" % COM)
        if os.path.lexists(self.link):
            os.remove(self.link)
        os.symlink(device, self.link)
        out = subprocess.run([WINE_RUN, "reg", "add", r"HKLM\HARDWARE\DEVICEMAP\SERIALCOMM", "/v",
                              "TxlTest%d" % COM, "/d", "COM%d" % COM, "/f"],
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)

    def start_wine(self):
        self.write("TXLSW.STP", linksetup.record())
        editor = "Z:" + os.path.join(self.dir, "bin", "txl_append_line.exe")
        run = WineTxlsw(self.dir, env={"WINEPREFIX": self.prefix, "WINEDEBUG": "-all", "VISUAL": editor})
        self.runs.append(run)
        run.wait_for("Unable to establish link.", timeout=FIRST_KEY_TIMEOUT)
        run.keys("F10")
        run.wait_gone("Unable to establish link.", timeout=FIRST_KEY_TIMEOUT)
        return run

    def test_main_screen_compile_and_download_into_txlsim(self):
        sim = self.sim("symax")
        self.wine_com_port(sim.where)
        run = self.start_wine()
        screen = run.wait_for("Development")
        self.assertEqual(screen[0].strip(), "TXL DEVELOPMENT AND UTILITY SOFTWARE")
        self.assertEqual(screen[3].split(), ["Development", "Utilities", "Setup", "Quit"])
        self.assertEqual(screen[24].strip(), "Type F10 to clear error window.  Type ESC to exit.")

        linksetup.PORT = "COM%d" % COM
        self.configure(run, "Sy/Max COM:", 8, 1)
        object_name = self.compile_and_download(run)
        self.assertEqual(run.at(2, 27, "TXL4 Virtual Module Port 1 "), "TXL4 Virtual Module Port 1 ")
        self.quit(run)
        sim.stop()
        with open(self.path(object_name), "rb") as f:
            self.assertEqual(sim.saved(1), f.read())

    def test_the_editor_gets_the_console_and_its_keys(self):
        # The stand-in editor reads a line from the console and appends it:
        # the keys typed while it runs reach it, none taken by txlsw.exe.
        self.write("GOOD.TXL", "R[1] = 1\n")
        run = self.start_wine()
        self.load(run, "GOOD")
        self.menu(run, "d", "d")
        run.wait_gone("Development")  # the console as it was before txlsw.exe
        run.type("R[2] = 2")
        run.keys("Enter")
        screen = run.wait_for("Development")
        self.assertEqual(screen[0].strip(), "TXL DEVELOPMENT AND UTILITY SOFTWARE")
        run.keys("q")
        run.wait_for("File edited, save it?")
        run.keys("y")
        run.wait_for("File to write:")
        run.keys("Enter")  # under its own name
        run.wait_for("File exists, overwrite it?")
        run.keys("y")
        run.wait_for("TXLSW-EXIT 0")
        with open(self.path("GOOD.TXL")) as f:
            self.assertEqual(f.read().replace("\r", ""), "R[1] = 1\nR[2] = 2\n")


if __name__ == "__main__":
    WINDOWS_BIN = os.path.abspath(sys.argv.pop(1))
    linksetup.TXLSIM = os.path.abspath(sys.argv.pop(1))
    WINE_RUN = os.path.abspath(sys.argv.pop(1))
    base.TXLSW = os.path.join(WINDOWS_BIN, "txlsw.exe")
    unittest.main(verbosity=2)
