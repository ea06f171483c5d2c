"""The README's first program, pasted as the README shows it: hello.txl from
its first block, then the five commands of the next block as one script.
Only the build folder and /tmp are pointed at this run's own, so that runs
side by side do not meet.  Usage: readme_first_program.py README BIN_DIR"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest


def first_program_blocks(readme):
    """The indented blocks of the README's first-program section."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("A first program"):]
    section = section[:section.index("\n## ")]
    blocks = re.findall(r"((?:^    .*\n|^\n)+)", section, re.M)
    return [re.sub(r"^    ", "", b, flags=re.M).strip("\n") + "\n" for b in blocks if b.strip()]


class ReadmeFirstProgram(unittest.TestCase):
    def test_the_five_commands_run_as_pasted(self):
        source, commands = first_program_blocks(README)[:2]
        self.assertIn("hello.txl", source.splitlines()[0])
        self.assertEqual(len(commands.splitlines()), 5, commands)
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "hello.txl"), "w") as f:
                f.write(source)
            # /tmp first: the build folder may itself lie under /tmp.
            script = commands.replace("/tmp/", work + "/").replace("build/bin/", BIN + "/")
            pid_file = os.path.join(work, "txlsim.pid")
            # Its own session, so that whatever the script leaves behind in it
            # (a txlsim started with "&") can be ended with it.
            # (Its output goes to a file: a process left behind keeps no pipe open.)
            out_path = os.path.join(work, "out")
            with open(out_path, "w") as out_file:
                script_run = subprocess.Popen(["bash", "-e", "-c", script], cwd=work, stdout=out_file,
                                              stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                              start_new_session=True)
            try:
                script_run.wait(timeout=30)
                with open(out_path) as f:
                    out = f.read()
                self.assertEqual(script_run.returncode, 0, out)
                self.assertIn("Starting program on channel 2", out)
                # The compile, txlsim's pid, ..., the status register with bit 15
                # (running) and the line-number register.
                self.assertRegex(out, r"Successful compile\..*\n\d+\n(?:.*\n)*32768\n\d+\n$")
                for _ in range(500):
                    if not os.path.exists(pid_file):
                        break
                    time.sleep(0.01)
                self.assertFalse(os.path.exists(pid_file), "txlsim ended and removed its pid file")
            finally:
                try:
                    os.killpg(script_run.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                script_run.wait()
                if os.path.exists(pid_file):  # the script stopped before its kill
                    with open(pid_file) as f:
                        os.kill(int(f.read()), signal.SIGTERM)


if __name__ == "__main__":
    README, BIN = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
