#!/usr/bin/python3
"""Checks the user's guide against the compiler.

usage: check_language.py COMPILE TXL_TABLES LANGUAGE_MD

1. Every fenced ```txl block is compiled, each in a fresh folder. The words
   after "txl" in the fence line say what is expected:
     (nothing)        a successful compile without warnings
     error=N          the compile fails with error N (the first error reported)
     warning=N        a successful compile that gives warning N
     file=NAME        not compiled: written as NAME for the blocks after it
                      (include files)
     switches="..."   extra command-line switches for the compile
2. The table of error messages holds every row of the compiler's message
   table and the errors past it, with exactly the compiler's text and a
   hint, and nothing else. An error past the table is made by compiling a
   program that gives it (PAST_TABLE), and its text read from the output.
   A row's example (its code spans are the lines of one program) must give
   that error first. Every error the compiler reports has an example, in
   the table or as an error=N block, unless its hint says "reserved" or it
   is one of NO_EXAMPLE.
3. Every reserved word of the compiler appears in the guide in a code span or
   a code block, so a new keyword cannot go undocumented.
4. Every link to a section of the guide (#anchor) names a heading that exists.
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

ERROR_HEADING = "## Error messages"

# Programs that give the errors numbered past the message table.
PAST_TABLE = {
    # A forward branch over more than 32 KB of code.
    101: "IF R[1] > 0 THEN\n" + "TRANSMIT HEX(R[1],4)\n" * 900 + "ENDIF\n",
    # A comment that the end of the text leaves open.
    102: "R[1] = 1 { never closed\n",
}


# Errors no short program can show.
NO_EXAMPLE = {
    37: "a warning, for code over 9998 bytes",
    38: "the machine out of memory",
    69: "the machine out of memory",
    90: "a fault in the compiler",
    101: "shown by PAST_TABLE",
}


def read_tables(tables):
    out = subprocess.run([tables], check=True, capture_output=True, text=True, timeout=30).stdout
    keywords, errors = [], {}
    for line in out.splitlines():
        kind, first, second = line.split("\t", 2)
        if kind == "keyword":
            keywords.append(first)
        elif kind == "error":
            errors[int(first)] = second
    return keywords, errors


def compile_text(compile_path, text, includes=None, switches=()):
    """Compiles `text` as example.txl in a fresh folder; the run's output."""
    with tempfile.TemporaryDirectory() as work:
        for name, body in (includes or {}).items():
            path = os.path.join(work, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(body)
        with open(os.path.join(work, "example.txl"), "w") as f:
            f.write(text)
        return subprocess.run([compile_path, "example.txl", *switches], cwd=work, capture_output=True,
                              text=True, stdin=subprocess.DEVNULL, timeout=30)


def past_table_errors(compile_path, failures):
    errors = {}
    for number, program in PAST_TABLE.items():
        output = compile_text(compile_path, program).stdout
        m = re.search(rf"^\S+\(\d+\) : error {number} (.*)$", output, re.M)
        if m:
            errors[number] = m.group(1)
        else:
            failures.append(f"the program for error {number} no longer gives it:\n{output}")
    return errors


def fenced_blocks(text):
    """(line number, info words, body) of every ``` block."""
    blocks, lines, i = [], text.split("\n"), 0
    while i < len(lines):
        m = re.match(r"^```(.*)$", lines[i])
        if not m:
            i += 1
            continue
        start, info, body = i + 1, m.group(1).strip(), []
        i += 1
        while i < len(lines) and lines[i] != "```":
            body.append(lines[i])
            i += 1
        if i == len(lines):
            raise SystemExit(f"language.md:{start}: code block is not closed")
        blocks.append((start, info, "\n".join(body) + "\n"))
        i += 1
    return blocks


def check_examples(compile_path, blocks, failures):
    includes = {}
    count = 0
    for line, info, body in blocks:
        words = shlex.split(info)
        if not words or words[0] != "txl":
            continue
        options = dict(w.split("=", 1) for w in words[1:])
        unknown = set(options) - {"error", "warning", "file", "switches"}
        if unknown:
            failures.append(f"language.md:{line}: unknown fence option {sorted(unknown)}")
            continue
        if "file" in options:
            includes[options["file"]] = body
            continue
        count += 1
        run = compile_text(compile_path, body, includes, shlex.split(options.get("switches", "")))
        output = run.stdout + run.stderr
        reported = re.findall(r"^\S+\(\d+\) : error (\d+) ", output, re.M)
        warnings = re.findall(r"^\S+\(\d+\) : warning (\d+) ", output, re.M)
        if "error" in options:
            if run.returncode == 0 or not reported or reported[0] != options["error"]:
                failures.append(f"language.md:{line}: expected error {options['error']}, got:\n{output}")
        elif run.returncode != 0 or "Successful compile" not in output:
            failures.append(f"language.md:{line}: example does not compile:\n{output}")
        elif warnings != ([options["warning"]] if "warning" in options else []):
            failures.append(f"language.md:{line}: expected warnings {options.get('warning')}, got:\n{output}")
    if count == 0:
        failures.append("language.md: no txl examples found")


def first_error(compile_path, program):
    """The number of the first error compiling `program` reports, or None."""
    output = compile_text(compile_path, program).stdout
    reported = re.findall(r"^\S+\(\d+\) : error (\d+) ", output, re.M)
    return (int(reported[0]) if reported else None), output


def table_cells(row):
    """The cells of a Markdown table row; an escaped \\| stays in its cell."""
    return [cell.strip() for cell in re.split(r"(?<!\\)\|", row.strip())[1:-1]]


def check_error_table(compile_path, text, errors, blocks, failures):
    if ERROR_HEADING not in text:
        failures.append(f"language.md: no '{ERROR_HEADING}' section")
        return
    section = text.split(ERROR_HEADING, 1)[1].split("\n## ", 1)[0]
    documented, examples, hints = {}, {}, {}
    for row in re.findall(r"^\| *\d+ *\|.*$", section, re.M):
        cells = table_cells(row)
        if len(cells) != 4 or not re.fullmatch(r"`[^`]*`", cells[1]):
            failures.append(f"error table row is not | No. | `Text` | Usual cause | Example |: {row}")
            continue
        number, message, hint = int(cells[0]), cells[1][1:-1], cells[2]
        if number in documented:
            failures.append(f"error {number} is listed twice")
        documented[number], hints[number] = message, hint
        if not hint:
            failures.append(f"error {number} has no hint")
        lines = re.findall(r"`([^`]*)`", cells[3])
        if lines:
            examples[number] = "\n".join(lines) + "\n"
    for number, message in errors.items():
        if number not in documented:
            failures.append(f"error {number} ({message!r}) is missing from the guide")
        elif documented[number] != message:
            failures.append(f"error {number}: the guide says {documented[number]!r}, the compiler {message!r}")
    for number in documented.keys() - errors.keys():
        failures.append(f"error {number} is in the guide but the compiler has no such error")
    for number, program in examples.items():
        got, output = first_error(compile_path, program)
        if got != number:
            failures.append(f"error {number}: its example {program!r} gives error {got}:\n{output}")
    in_blocks = set()
    for _, info, _ in blocks:
        m = re.match(r"^txl\b.*\berror=(\d+)", info)
        if m:
            in_blocks.add(int(m.group(1)))
    for number, hint in hints.items():
        reserved = hint == "reserved"
        shown = number in examples or number in in_blocks
        if reserved and shown:
            failures.append(f"error {number} is called reserved, but the guide has an example of it")
        elif not reserved and not shown and number not in NO_EXAMPLE:
            failures.append(f"error {number} has no example in the guide")


def check_keywords(text, keywords, failures):
    code = " ".join(re.findall(r"`([^`\n]+)`", text))
    code += " ".join(body for _, _, body in fenced_blocks(text))
    words = set(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", code.upper()))
    for word in keywords:
        if word not in words:
            failures.append(f"reserved word {word} does not appear in the guide's code")


def check_anchors(text, failures):
    prose = re.sub(r"^```.*?^```$", "", text, flags=re.M | re.S)
    anchors = set()
    for heading in re.findall(r"^#+ +(.+)$", prose, re.M):
        anchors.add(re.sub(r"[^a-z0-9 _-]", "", heading.lower()).replace(" ", "-"))
    for anchor in re.findall(r"\]\(#([^)]+)\)", prose):
        if anchor not in anchors:
            failures.append(f"link to #{anchor}, but no heading makes that anchor")


def main():
    compile_path, tables, guide = (os.path.abspath(a) for a in sys.argv[1:4])
    with open(guide) as f:
        text = f.read()
    keywords, errors = read_tables(tables)
    failures = []
    errors.update(past_table_errors(compile_path, failures))
    blocks = fenced_blocks(text)
    check_examples(compile_path, blocks, failures)
    check_error_table(compile_path, text, errors, blocks, failures)
    check_keywords(text, keywords, failures)
    check_anchors(text, failures)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
