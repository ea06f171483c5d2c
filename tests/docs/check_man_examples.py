"""Runs the command lines of txlc(1)'s EXAMPLES section, in a copy of
examples/, with txlc standing for the compile program just built: each must
end with exit status 0.  Lines that need a module (txlload) are left out.

Usage: check_man_examples.py COMPILE MAN_PAGE EXAMPLES_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile


def example_lines(page):
    lines = open(page, encoding="utf-8").read().split("\n")
    start = lines.index("# EXAMPLES")
    for line in lines[start + 1:]:
        if line.startswith("# "):
            break
        if line.startswith("\t") and "txlload" not in line:
            yield line.strip()


def main():
    compile_program, page, examples = sys.argv[1:4]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        work = os.path.join(tmp, "examples")
        shutil.copytree(examples, work)
        bin_dir = os.path.join(tmp, "bin")
        os.mkdir(bin_dir)
        os.symlink(compile_program, os.path.join(bin_dir, "txlc"))
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
        lines = list(example_lines(page))
        for line in lines:
            r = subprocess.run(["/bin/sh", "-c", line], cwd=work, env=env, capture_output=True, text=True,
                               timeout=60)
            if r.returncode != 0:
                failures += 1
                print(f"FAILED ({r.returncode}): {line}\n{r.stdout}{r.stderr}")
    print(f"{len(lines) - failures} passed, {failures} failed")
    return 1 if failures or not lines else 0


if __name__ == "__main__":
    sys.exit(main())
