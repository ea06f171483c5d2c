#!/usr/bin/python3
"""The toolchain as a user gets it: installed with cmake --install into a
fresh prefix, and packed by cpack into a Debian package.

Every test installs into a temporary prefix of its own and runs the
programs from there, never from the build tree.  The txlsw run uses a
private tmux server, as the utility's end-to-end tests do.

Usage: install_test.py BUILD_DIR VERSION CMAKE CPACK SANITIZED [Class.test ...]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "utility"))
import txlsw_e2e as base  # noqa: E402

BUILD = VERSION = CMAKE = CPACK = None
SANITIZED = False
TIMEOUT = 60
PROGRAMS = ["txlc", "txlload", "txlsw", "txlreg", "txlsim", "txltest", "txldbg"]
DOCS = "share/doc/txl-toolchain/"
FILES = sorted(["bin/" + p for p in PROGRAMS] +
               ["share/man/man1/%s.1.gz" % p for p in PROGRAMS] +
               ["share/bash-completion/completions/" + p for p in PROGRAMS] +
               [DOCS + "copyright", DOCS + "README.md", DOCS + "CHANGELOG.md"] +
               [DOCS + d for d in ("language.md", "firmware.md", "firmware-network.md")] +
               ["share/vim/vimfiles/%s/txl.vim" % k for k in ("compiler", "ftdetect", "ftplugin", "syntax")] +
               ["share/vim/vimfiles/%s/txltest.vim" % k for k in ("ftdetect", "ftplugin", "syntax")] +
               ["share/nano/txl.nanorc", "share/nano/txltest.nanorc", DOCS + "editors/README.md"] +
               [DOCS + "editors/vscode/" + f for f in
                ("package.json", "language-configuration.json", "language-configuration-txltest.json",
                 "syntaxes/txl.tmLanguage.json", "syntaxes/txltest.tmLanguage.json", "txldbg-dap")])
COMPLETION = "/usr/share/bash-completion/bash_completion"


def run(command, env=None, cwd=None):
    environment = dict(os.environ, LC_ALL="C", MANPAGER="cat", MANWIDTH="80")
    environment.update(env or {})
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=TIMEOUT, env=environment, cwd=cwd)


def files_under(root):
    found = []
    for directory, _, names in os.walk(root):
        found += [os.path.relpath(os.path.join(directory, n), root) for n in names]
    return sorted(found)


def help_options(text):
    """The options a --help text lists: the first word of its option lines."""
    return sorted({m.group(1) for m in re.finditer(r"^ +(--?[A-Za-z?][A-Za-z-]*)", text, re.M)})


class Installed(unittest.TestCase):
    """A fresh install into a temporary prefix."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="txl_install_")
        self.prefix = os.path.join(self.dir, "prefix")
        out = run([CMAKE, "--install", BUILD, "--prefix", self.prefix])
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.runs = []

    def tearDown(self):
        for r in self.runs:
            r.close()
        shutil.rmtree(self.dir)

    def program(self, name):
        return os.path.join(self.prefix, "bin", name)

    def help_text(self, name):
        out = run([self.program(name), "--help"])
        self.assertEqual(out.returncode, 0, out.stderr)
        return out.stdout

    def test_installs_programs_pages_completion_and_docs(self):
        self.assertEqual(files_under(self.prefix), FILES)
        for name in PROGRAMS:
            self.assertTrue(os.access(self.program(name), os.X_OK), name)

    def test_every_program_answers_help_and_version(self):
        for name in PROGRAMS:
            for option in ("--help", "--version"):
                with self.subTest(program=name, option=option):
                    out = run([self.program(name), option])
                    self.assertEqual((out.returncode, out.stderr), (0, ""))
                    self.assertIn("--version", out.stdout) if option == "--help" else \
                        self.assertTrue(out.stdout.startswith("%s (TXL toolchain) %s\n" % (name, VERSION)), out.stdout)
                    if option == "--version":  # txlsim and txldbg link Unicorn (GPL-2), the others nothing of the kind
                        gpl = name in ("txlsim", "txldbg")
                        self.assertIn("GPL-2" if gpl else "Released under the MIT License.", out.stdout)
                        self.assertEqual("GPL" in out.stdout, gpl, out.stdout)
        # The short forms keep what they always did: the compiler's -? ends
        # with status 1, the loader's with 0; --help adds the long forms.
        for name, status in (("txlc", 1), ("txlload", 0)):
            for switch in ("-?", "-H", "/h"):
                out = run([self.program(name), switch])
                self.assertEqual(out.returncode, status, (name, switch))
                self.assertTrue(self.help_text(name).startswith(out.stdout), (name, switch))

    def test_usage_errors_name_the_problem_and_point_to_help(self):
        hint = "Try '%s --help' for more information.\n"
        cases = [
            (["txlreg", "--bogus"], 2, "txlreg: unknown option --bogus\n" + hint % "txlreg"),
            (["txlreg", "--port"], 2, "txlreg: missing value for --port\n" + hint % "txlreg"),
            (["txlreg", "--port", "COM1", "peek", "1"], 2, "txlreg: unknown command peek\n" + hint % "txlreg"),
            (["txlsim", "--baud", "fast"], 2, "txlsim: bad value for --baud: fast\n" + hint % "txlsim"),
            (["txlsim", "--verbose"], 2, "txlsim: unknown option --verbose\n" + hint % "txlsim"),
            (["txltest", "--bogus"], 2, "txltest: unknown option --bogus\n" + hint % "txltest"),
            (["txltest", "--junit"], 2, "txltest: missing value for --junit\n" + hint % "txltest"),
            (["txltest", "--limit", "soon", "x.test"], 2, "txltest: bad value for --limit: soon\n" + hint % "txltest"),
            (["txldbg", "--bogus"], 2, "txldbg: unknown option --bogus\n" + hint % "txldbg"),
            (["txldbg", "--channel", "5", "p.txl"], 2, "txldbg: bad value for --channel: 5\n" + hint % "txldbg"),
        ]
        for command, status, stderr in cases:
            with self.subTest(command=command):
                out = run([self.program(command[0])] + command[1:])
                self.assertEqual((out.returncode, out.stderr, out.stdout), (status, stderr, ""))
        # The compiler and the loader keep their own texts, on standard output.
        for command, last_line in ((["txlc", "-Q"], 'Unknown switch: "-Q"'),
                                   (["txlload", "1", "x", "COM1:", "-W"], 'Unrecognized switch: "-W"')):
            out = run([self.program(command[0])] + command[1:])
            self.assertEqual(out.returncode, 1)
            self.assertEqual(out.stdout.splitlines()[-1], last_line)

    def test_man_pages_show_without_warnings_and_name_every_option(self):
        for name in PROGRAMS:
            with self.subTest(program=name):
                page = os.path.join(self.prefix, "share", "man", "man1", name + ".1.gz")
                out = run(["man", "--warnings", "-l", page])
                self.assertEqual((out.returncode, out.stderr), (0, ""))
                self.assertIn(name + "(1)", out.stdout)
                for section in ("SYNOPSIS", "OPTIONS", "EXIT STATUS", "EXAMPLES"):
                    self.assertIn("\n" + section + "\n", out.stdout)
                text = out.stdout.replace("\u2010", "-")
                for option in help_options(self.help_text(name)):
                    self.assertRegex(text, r"(?<![\w-])%s(?![\w-])" % re.escape(option), option)
                self.assertIn(VERSION, text)

    def complete(self, *words, env=None):
        """The candidates the installed completion offers for the last word."""
        script = ('[ -r %s ] && . %s; . "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); '
                  'COMPREPLY=(); "_$1"; printf "%%s\\n" "${COMPREPLY[@]}"' % (COMPLETION, COMPLETION))
        path = os.path.join(self.prefix, "share", "bash-completion", "completions", words[0])
        out = run(["bash", "-c", script, "complete", path] + list(words), env=env, cwd=self.dir)
        self.assertEqual(out.returncode, 0, out.stderr)
        return out.stdout.split()

    def test_completion_offers_every_option_and_the_port_names(self):
        for name in PROGRAMS:
            with self.subTest(program=name):
                offered = self.complete(name, "-")
                for option in help_options(self.help_text(name)):
                    self.assertIn(option, offered)
        env = {"TXL_COM7": "/dev/null"}
        self.assertIn("COM7", self.complete("txlreg", "--port", "", env=env))
        self.assertIn("COM7", self.complete("txlload", "2", "pump.txc", "C", env=env))
        self.assertEqual(self.complete("txlload", "-A", ""), ["1", "2", "3", "4"])
        self.assertIn("/dev/null", self.complete("txlreg", "--port", "/dev/nu"))
        self.assertEqual(self.complete("txlreg", "--link", "r"), ["rtu"])
        self.assertEqual(self.complete("txlsim", "--protocol", "g"), ["gateway"])
        open(os.path.join(self.dir, "PUMP.TXL"), "w").close()
        open(os.path.join(self.dir, "PUMP.TXC"), "w").close()
        self.assertEqual(self.complete("txlc", "P"), ["PUMP.TXL"])
        self.assertEqual(self.complete("txlload", "1", "P"), ["PUMP.TXC"])

    def test_txlsw_compiles_through_the_installed_compiler(self):
        # bin is the installed folder, so txlsw runs from the prefix and
        # finds txlc beside itself; nothing named compile is there.
        work = os.path.join(self.dir, "work")
        os.mkdir(work)
        os.symlink(os.path.join(self.prefix, "bin"), os.path.join(work, "bin"))
        with open(os.path.join(work, "TXLSW.STP"), "wb") as f:
            f.write(base.setup_record())
        with open(os.path.join(work, "PUMP.TXL"), "w") as f:
            f.write("R[1] = 1\n")
        tui = base.Txlsw(work)
        self.runs.append(tui)
        tui.wait_for("Unable to establish link.")
        tui.keys("F10")
        tui.wait_for("Development")
        tui.keys("d", "r")
        tui.wait_for("File to read:")
        tui.type("PUMP")
        tui.keys("Enter")
        tui.wait_gone("File to read:")
        tui.keys("d", "c")
        tui.wait_for("Compiler version: 11Dec200")
        tui.wait_for("Successful compile. Download now?")
        # The object is the installed compiler's, byte for byte.
        alone = os.path.join(self.dir, "alone")
        os.mkdir(alone)
        shutil.copy(os.path.join(work, "PUMP.TXL"), alone)
        self.assertEqual(run([self.program("txlc"), "PUMP.TXL"], cwd=alone).returncode, 0)
        with open(os.path.join(work, "PUMP.TXC"), "rb") as f, open(os.path.join(alone, "PUMP.txc"), "rb") as g:
            self.assertEqual(f.read(), g.read())
        tui.keys("Escape")
        tui.wait_for("Development")
        tui.keys("q")
        tui.wait_for("TXLSW-EXIT 0")


class DebianPackage(unittest.TestCase):
    def setUp(self):
        if SANITIZED:
            self.skipTest("the package is made from a plain build")
        self.dir = tempfile.mkdtemp(prefix="txl_deb_")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_package_holds_the_install_and_its_programs_run(self):
        out = run([CPACK, "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", self.dir])
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        debs = [n for n in os.listdir(self.dir) if n.endswith(".deb")]
        self.assertEqual(len(debs), 1, debs)
        deb = os.path.join(self.dir, debs[0])
        self.assertRegex(debs[0], r"^txl-toolchain_%s_[a-z0-9]+\.deb$" % re.escape(VERSION))

        fields = {}
        for field in ("Package", "Version", "Depends", "Section", "Maintainer"):
            fields[field] = run(["dpkg-deb", "-f", deb, field]).stdout.strip()
        self.assertEqual(fields["Package"], "txl-toolchain")
        self.assertEqual(fields["Version"], VERSION)
        for library in ("libc6", "libstdc++6"):
            self.assertRegex(fields["Depends"], r"(^|, )%s( |,|$)" % re.escape(library))
        self.assertTrue(fields["Section"] and fields["Maintainer"], fields)

        listing = run(["dpkg-deb", "-c", deb]).stdout.splitlines()
        files = sorted(line.split()[-1] for line in listing if line.startswith("-"))
        self.assertEqual(files, ["./usr/" + f for f in FILES])

        root = os.path.join(self.dir, "root")
        self.assertEqual(run(["dpkg-deb", "-x", deb, root]).returncode, 0)
        for name in PROGRAMS:
            out = run([os.path.join(root, "usr", "bin", name), "--version"])
            self.assertEqual(out.returncode, 0, name)
            self.assertTrue(out.stdout.startswith("%s (TXL toolchain) %s\n" % (name, VERSION)), out.stdout)


if __name__ == "__main__":
    BUILD, VERSION, CMAKE, CPACK = (sys.argv.pop(1) for _ in range(4))
    SANITIZED = sys.argv.pop(1) not in ("0", "")
    base.TXLSW = os.path.join(BUILD, "bin", "txlsw")
    if shutil.which("tmux") is None:
        print("tmux is not installed")
        sys.exit(1)
    unittest.main(verbosity=2)
