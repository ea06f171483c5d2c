#!/usr/bin/python3
"""Checks the guide's table of the module's own registers against the map.

usage: check_registers.py TXL_TABLES LANGUAGE_MD

The table under "### Registers the module uses" in docs/language.md has the
columns register | name | meaning; a register is a number or first..last.
Its rows must be those of common/module_map.h's kRegisterTable (which
txl_tables prints as "register <first> <last> <name>"), in the same order.
"""
import re
import subprocess
import sys

TABLE_HEADING = "### Registers the module uses"


def map_rows(txl_tables):
    out = subprocess.run([txl_tables], check=True, capture_output=True, text=True).stdout
    return [(name, (int(first), int(last)))
            for kind, first, last, name in (line.split("\t") for line in out.splitlines() if line.startswith("register\t"))]


def documented_rows(text):
    if TABLE_HEADING not in text:
        raise SystemExit(f"language.md: no '{TABLE_HEADING}' section")
    section = text.split(TABLE_HEADING, 1)[1].split("\n#", 1)[0]
    return [(name, (int(first), int(last or first)))
            for first, last, name in re.findall(r"^\| *(\d+)(?:\.\.(\d+))? *\| *([^|]*?) *\|", section, re.M)]


def main():
    expected = map_rows(sys.argv[1])
    with open(sys.argv[2]) as f:
        rows = documented_rows(f.read())
    failures = []
    documented = dict(rows)
    known = dict(expected)
    for name, span in expected:
        if name not in documented:
            failures.append(f"the register table has no row {name!r}")
        elif documented[name] != span:
            failures.append(f"register table row {name!r}: the guide says {documented[name]}, the map {span}")
    for name, _ in rows:
        if name not in known:
            failures.append(f"register table row {name!r} is not in the module map")
    if not failures and [n for n, _ in rows] != [n for n, _ in expected]:
        failures.append("the register table's rows are not in the map's order")
    if not expected:
        failures.append("txl_tables printed no register rows")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
