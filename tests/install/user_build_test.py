#!/usr/bin/python3
"""A user's build from the source tree: plain cmake, as the README gives it,
on a machine without GoogleTest (hidden from find_package).  It must build
the six programs and nothing of the tests or benchmarks; asking for the
tests without GoogleTest, or for the benchmarks without the tests, must stop
the configure with a message.

Usage: user_build_test.py SOURCE_DIR CMAKE [Class.test ...]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = CMAKE = None
PROGRAMS = ["compile", "txlload", "txlreg", "txlsim", "txlsw", "txltest"]
NO_GTEST = "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"


def run(command, cwd=None, timeout=60):
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=timeout, cwd=cwd, env=dict(os.environ, LC_ALL="C"))


class UserBuild(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="txl_user_build_")
        self.build = os.path.join(self.dir, "b")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_builds_the_programs_without_googletest(self):
        out = run([CMAKE, "-S", SOURCE, "-B", self.build, NO_GTEST])
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        # Four jobs: the machine is shared with other builds.
        out = run([CMAKE, "--build", self.build, "--parallel", "4"], timeout=500)
        self.assertEqual(out.returncode, 0, out.stdout[-4000:] + out.stderr[-4000:])
        built = sorted(os.listdir(os.path.join(self.build, "bin")))
        for p in PROGRAMS:
            self.assertIn(p, built)
        self.assertEqual([b for b in built if b.endswith(("_test", "_bench"))], [])
        with open(os.path.join(self.dir, "prog.txl"), "w") as f:
            f.write("R[1] = 1\n")
        out = run([os.path.join(self.build, "bin", "compile"), "prog.txl"], cwd=self.dir)
        self.assertIn("Successful compile. Object length 15 words\n", out.stdout)

    def test_tests_or_benchmarks_asked_for_without_what_they_need(self):
        cases = [(["-DTXL_TESTS=ON", NO_GTEST], "GTest"),
                 (["-DTXL_BENCH=ON"], "TXL_BENCH=ON needs TXL_TESTS=ON")]
        for options, message in cases:
            with self.subTest(options=options):
                shutil.rmtree(self.build, ignore_errors=True)
                out = run([CMAKE, "-S", SOURCE, "-B", self.build] + options)
                self.assertNotEqual(out.returncode, 0, out.stdout)
                self.assertIn(message, out.stderr)


if __name__ == "__main__":
    SOURCE, CMAKE = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
