#!/usr/bin/python3
"""Fails when a register number or module limit is spelled as a literal in
the code outside common/module_map.h.

usage: check_map_literals.py SOURCE_DIR

Comments and string and character literals are left out (a user's text
names its numbers), and so are unit tests, whose expected values spell them.
ALLOWED lists the places where one of the numbers means something else.
"""
import os
import re
import sys

FOLDERS = ["common", "compiler", "download", "emu", "link", "platform", "sim", "txltest", "ui", "utility"]
MAP = "common/module_map.h"
NUMBERS = ["121", "123", "125", "128", "2044", "2045", "2047", "2048", "2049", "2050", "2051", "4999", "5000",
           "7049", "7050", "8160", "8161", "8176", "8177", "8186", "8187", "8188", "8189", "8192", "16384",
           "0x9990"]
PATTERN = re.compile(r"(?<![\w.])(" + "|".join(re.escape(n) for n in NUMBERS) + r")(?![\w.])", re.I)
# (file, number): a number that means something else there.
ALLOWED = {
    ("compiler/lexer.cpp", "128"),         # the ASCII characters
    ("compiler/instructions.cpp", "128"),  # a byte's range
    ("link/nt_sio.h", "128"),              # a status code of the serial API
    ("platform/posix/process.cpp", "128"), # the shell's exit status of a signal
    ("platform/posix/serial.cpp", "128"),  # a buffer
    ("ui/field_format.cpp", "121"),        # the days before a month
}


def code_lines(text):
    """The lines of C++ source with comments and literals blanked."""
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    for line in text.split("\n"):
        line = re.sub(r'R"\((.*?)\)"', '""', line)
        line = re.sub(r'"(\\.|[^"\\])*"', '""', line)
        line = re.sub(r"'(\\.|[^'\\])*'", "''", line)
        yield line.split("//", 1)[0]


def main():
    source_dir = os.path.abspath(sys.argv[1])
    failures = []
    for folder in FOLDERS:
        for root, _, files in os.walk(os.path.join(source_dir, folder)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")) or name.endswith("_test.cpp"):
                    continue
                path = os.path.join(root, name)
                rel = os.path.relpath(path, source_dir)
                if rel == MAP:
                    continue
                with open(path) as f:
                    for number, line in enumerate(code_lines(f.read()), 1):
                        for m in PATTERN.finditer(line):
                            if (rel, m.group(1)) not in ALLOWED:
                                failures.append(f"{rel}:{number}: {m.group(1)} belongs in {MAP}: {line.strip()}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
