#!/usr/bin/python3
"""Checks the editor support under editors/ against the compiler.

usage: check_editors.py COMPILE TXL_TABLES EDITORS_DIR

- vim and nano: the reserved words of their keyword lists are exactly the
  compiler's keyword table, no more and no fewer.
- VS Code: package.json and the TextMate grammar are valid JSON, the grammar
  the package names exists, every keyword is matched as a whole word by a
  keyword-like rule of the grammar (and a plain name is not), and the
  problem matchers read the compiler's -G lines into the right fields, both
  sample lines of every form and what the compiler writes for a few faulty
  programs (every line taken by exactly one matcher).
"""
import json
import os
import re
import subprocess
import sys
import tempfile

# Scopes of the grammar's reserved-word rules.
KEYWORD_SCOPES = ("keyword.", "support.", "constant.language.")


def compiler_keywords(tables):
    out = subprocess.run([tables], check=True, capture_output=True, text=True, timeout=30).stdout
    return {line.split("\t")[1] for line in out.splitlines() if line.startswith("keyword\t")}


def compare(what, found, keywords, failures):
    for word in sorted(keywords - found):
        failures.append(f"{what}: keyword {word} is missing")
    for word in sorted(found - keywords):
        failures.append(f"{what}: {word} is not a keyword of the compiler")


def vim_keywords(path):
    words = set()
    with open(path) as f:
        for line in f:
            m = re.match(r"\s*syn(?:tax)?\s+keyword\s+(\w+)\s+(.*)", line)
            if m and "contained" not in m.group(2).split():
                words.update(w.upper() for w in m.group(2).split())
    return words


def nano_keywords(path):
    words = set()
    with open(path) as f:
        for line in f:
            if re.match(r"\s*i?color\b", line):
                for group in re.findall(r"\\<\(([A-Za-z0-9_|]+)\)\\>", line):
                    words.update(w.upper() for w in group.split("|"))
    return words


def grammar_rules(node):
    """Every rule with a "match" regex and a name, anywhere in the grammar."""
    if isinstance(node, dict):
        if "match" in node and "name" in node:
            yield node["name"], node["match"]
        for value in node.values():
            yield from grammar_rules(value)
    elif isinstance(node, list):
        for value in node:
            yield from grammar_rules(value)


# Faulty programs (with their include files) whose -G lines the problem
# matchers must read: an error in an included file, a construct left open,
# an error without a number.
G_PROGRAMS = [
    {"main.txl": "R[1] = 1\nINCLUDE inc/defs.txl\n", "inc/defs.txl": "DEFINE A = 1\nDEFINE B 2\n"},
    {"main.txl": "R[1] = 1\nIF R[1] > 0 THEN\n  REPEAT\n  R[2] = 1\n"},
    {"main.txl": "GOTO A\nB: STOP\nA: STOP\n"},
]


def compiler_g_lines(compile_path):
    lines = []
    for files in G_PROGRAMS:
        with tempfile.TemporaryDirectory() as work:
            for name, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
                with open(os.path.join(work, name), "w") as f:
                    f.write(text)
            run = subprocess.run([compile_path, "-G", "main.txl"], cwd=work, capture_output=True, text=True,
                                 stdin=subprocess.DEVNULL, timeout=30)
            lines += run.stderr.splitlines()
    return lines


def check_vscode(folder, compile_path, keywords, failures):
    with open(os.path.join(folder, "package.json")) as f:
        package = json.load(f)
    contributes = package["contributes"]
    grammars = contributes["grammars"]
    if not grammars:
        failures.append("vscode: package.json names no grammar")
        return
    with open(os.path.join(folder, grammars[0]["path"])) as f:
        grammar = json.load(f)
    if grammar.get("scopeName") != grammars[0]["scopeName"]:
        failures.append("vscode: the grammar's scopeName differs from package.json's")
    if not os.path.exists(os.path.join(folder, contributes["languages"][0]["configuration"])):
        failures.append("vscode: the language configuration file is missing")

    # The grammar keeps to regex syntax that Oniguruma and Python read alike.
    rules = [(name, re.compile(match)) for name, match in grammar_rules(grammar)
             if name.startswith(KEYWORD_SCOPES)]
    for word in sorted(keywords):
        for spelling in (word, word.lower()):
            if not any(r.fullmatch(spelling) for _, r in rules):
                failures.append(f"vscode grammar: keyword {spelling} is not matched")
    for name in ("PUMP", "LOOP_1", "GOTOX", "XGOTO"):
        for scope, r in rules:
            if r.fullmatch(name):
                failures.append(f"vscode grammar: the name {name} is taken for a keyword ({scope})")

    # The problem matchers against -G lines, as the compiler writes them.
    matchers = {m["name"]: m for m in contributes["problemMatchers"]}
    cases = [
        ("include/plant.txl:3:15: error 70: Missing = in macro definition",
         {"file": "include/plant.txl", "line": "3", "column": "15", "severity": "error", "code": "70",
          "message": "Missing = in macro definition"}),
        ("prog.txl:12:1: warning 37: Object code too large for a single channel",
         {"file": "prog.txl", "line": "12", "column": "1", "severity": "warning", "code": "37",
          "message": "Object code too large for a single channel"}),
        ("prog.txl:4:1: note: this IF has no ENDIF",
         {"file": "prog.txl", "line": "4", "column": "1", "message": "this IF has no ENDIF"}),
        ("prog.txl:2: note: included from here",
         {"file": "prog.txl", "line": "2", "column": None, "message": "included from here"}),
        ("prog.txl:451: warning 37: Object code too large for a single channel",
         {"file": "prog.txl", "line": "451", "column": None, "severity": "warning", "code": "37",
          "message": "Object code too large for a single channel"}),
        ('lab.txl:2: error: Label "B" is unreachable.',
         {"file": "lab.txl", "line": "2", "column": None, "severity": "error", "code": None,
          "message": 'Label "B" is unreachable.'}),
        ('m.txl:2:6: error: Macro "A" expands into itself',
         {"file": "m.txl", "line": "2", "column": "6", "severity": "error", "code": None,
          "message": 'Macro "A" expands into itself'}),
        ("prog.txl(3) : error 70 Missing = in macro definition", None),
    ]
    for line, expected in cases:
        hits = []
        for name, matcher in matchers.items():
            pattern = matcher["pattern"]
            m = re.match(pattern["regexp"], line)
            if m:
                hits.append({field: m.group(pattern[field]) for field in
                             ("file", "line", "column", "severity", "code", "message") if field in pattern})
        if expected is None and hits:
            failures.append(f"vscode problem matcher takes the default form: {line!r}")
        elif expected is not None and hits != [expected]:
            failures.append(f"vscode problem matcher reads {line!r} as {hits}, expected {expected}")
    g_lines = compiler_g_lines(compile_path)
    if len(g_lines) < 5:
        failures.append(f"the compiler's -G output is not there: {g_lines}")
    for line in g_lines:
        hits = [name for name, matcher in matchers.items() if re.match(matcher["pattern"]["regexp"], line)]
        if len(hits) != 1:
            failures.append(f"vscode problem matchers {hits} take the compiler's line {line!r}")


def main():
    compile_path, tables, editors = (os.path.abspath(a) for a in sys.argv[1:4])
    keywords = compiler_keywords(tables)
    failures = []
    compare("vim syntax", vim_keywords(os.path.join(editors, "vim", "syntax", "txl.vim")), keywords, failures)
    compare("nano syntax", nano_keywords(os.path.join(editors, "nano", "txl.nanorc")), keywords, failures)
    check_vscode(os.path.join(editors, "vscode"), compile_path, keywords, failures)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
