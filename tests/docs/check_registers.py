#!/usr/bin/python3
"""Checks the guide's table of the module's own registers against the code.

usage: check_registers.py SOURCE_DIR

The table under "### Registers the module uses" in docs/language.md has the
columns register | name | meaning; a register is a number or first..last.
Every row named in EXPECTED must hold the numbers the headers give, and the
table must hold those rows and no others.
"""
import os
import re
import sys

HEADERS = ["download/download.h", "sim/register_store.h", "emu/module.h", "emu/network.h"]
TABLE_HEADING = "### Registers the module uses"


def header_constants(source_dir):
    """name -> value of every `inline constexpr int kName = N;` in HEADERS."""
    constants = {}
    for header in HEADERS:
        with open(os.path.join(source_dir, header)) as f:
            for name, value in re.findall(r"inline constexpr int (k\w+) = (\d+);", f.read()):
                if constants.get(name, int(value)) != int(value):
                    raise SystemExit(f"{name} differs between the headers")
                constants[name] = int(value)
    return constants


def expected_rows(k):
    """The (first, last) of every row, worked out from the headers' constants."""
    channels = k["kChannels"]
    return {
        "run bits": (k["kRunBitsRegister"], k["kRunBitsRegister"]),
        "status and line-number registers": (2 * 1, 2 * channels + 1),
        "network results": (k["kNetworkResultBase"] + 1, k["kNetworkResultBase"] + channels),
        "program-load channel": (k["kLoadChannelRegister"], k["kLoadChannelRegister"]),
        "program length": (k["kLengthRegister"], k["kLengthRegister"]),
        "program area": (k["kFirstCodeRegister"], k["kProgramLast"]),
        "fault registers": (k["kFaultRegisterBase"] + 1, k["kFaultRegisterBase"] + 2 * channels),
        "port flag": (k["kPortFlagRegister"], k["kPortFlagRegister"]),
        "module name": (k["kNameFirst"], k["kNameFirst"] + k["kNameChars"] // 2 - 1),
        "CTS bits": (k["kCtsRegister"], k["kCtsRegister"]),
        "identification and autostart": (k["kIdentRegister"], k["kIdentRegister"]),
        "status register locations": (k["kAutostartRegister"] + 1, k["kAutostartRegister"] + channels),
    }


def documented_rows(text):
    if TABLE_HEADING not in text:
        raise SystemExit(f"language.md: no '{TABLE_HEADING}' section")
    section = text.split(TABLE_HEADING, 1)[1].split("\n#", 1)[0]
    rows = {}
    for first, last, name in re.findall(r"^\| *(\d+)(?:\.\.(\d+))? *\| *([^|]*?) *\|", section, re.M):
        rows[name] = (int(first), int(last or first))
    return rows


def main():
    source_dir = os.path.abspath(sys.argv[1])
    with open(os.path.join(source_dir, "docs", "language.md")) as f:
        rows = documented_rows(f.read())
    k = header_constants(source_dir)
    failures = []
    # One register under two names in two headers.
    for a, b in (("kRunBitsRegister", "kRunRegister"), ("kLengthRegister", "kProgramFirst"),
                 ("kIdentRegister", "kAutostartRegister")):
        if k[a] != k[b]:
            failures.append(f"the headers disagree: {a} {k[a]}, {b} {k[b]}")
    if k["kEndCodeRegister"] != k["kProgramLast"] + 1:
        failures.append("the headers disagree on the end of the program area")
    expected = expected_rows(k)
    for name, span in expected.items():
        if name not in rows:
            failures.append(f"the register table has no row {name!r}")
        elif rows[name] != span:
            failures.append(f"register table row {name!r}: the guide says {rows[name]}, the code {span}")
    for name in rows.keys() - expected.keys():
        failures.append(f"register table row {name!r} is not known to this check")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
