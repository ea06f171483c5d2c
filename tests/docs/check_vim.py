#!/usr/bin/python3
"""Checks the vim support under editors/vim in a real vim (vim -es).

usage: check_vim.py COMPILE EDITORS_VIM

- filetype detection: .txl and .TXL files get the filetype txl, and the
  filetype plugin sets { } as the comment form;
- syntax: the highlight group at chosen places of a sample program;
- compiler file: ":compiler txl" reads the -G diagnostics into the quickfix
  list (file, line, column, type, number, text) and skips the default form,
  for sample lines of every form and for the compiler's own output for an
  error in an included file.
"""
import os
import subprocess
import sys
import tempfile

SAMPLE = """{ sample: a comment
  over two lines }
START:  R[10] = X1F + 12.5E-1
        TRANSMIT "A""B\\0D\\n":HEX(R[1],VARIABLE):"\\x02"
        IF R[1].3 AND CTS THEN SET BAUD 9600 PARITY EVEN
        goto start
DEFINE N = 5
"""

# (line, text, nth occurrence on the line, offset into it, expected group)
SYNTAX_CASES = [
    (1, "sample", 0, 0, "txlComment"),
    (2, "lines", 0, 0, "txlComment"),
    (3, "START", 0, 0, "txlLabel"),
    (3, "R[", 0, 0, "txlRegister"),
    (3, "X1F", 0, 0, "txlNumber"),
    (3, "12.5E-1", 0, 4, "txlNumber"),
    (4, "TRANSMIT", 0, 0, "txlStatement"),
    (4, '"A', 0, 1, "txlString"),
    (4, '""', 0, 0, "txlEscape"),
    (4, "\\0D", 0, 2, "txlEscape"),
    (4, "HEX", 0, 0, "txlFormat"),
    (4, "VARIABLE", 0, 0, "txlFormat"),
    # "\x02" is the escape \x (the letter x) and then the plain characters 02.
    (4, "\\x02", 0, 1, "txlEscape"),
    (4, "\\x02", 0, 2, "txlString"),
    (5, "IF", 0, 0, "txlConditional"),
    (5, "AND", 0, 0, "txlOperator"),
    (5, "CTS", 0, 0, "txlIntrinsic"),
    (5, "BAUD", 0, 0, "txlSetting"),
    (5, "9600", 0, 0, "txlNumber"),
    (5, "EVEN", 0, 0, "txlConstant"),
    (6, "goto", 0, 0, "txlStatement"),
    (6, "start", 0, 0, ""),
    (7, "DEFINE", 0, 0, "txlPreProc"),
]

# Each form of the -G lines: with and without a column, with and without a
# number; the default form's lines are no entries.
QUICKFIX_LINES = [
    "include/plant.txl:3:15: error 70: Missing = in macro definition",
    "prog.txl:2: note: included from here",
    "prog.txl:451: warning 37: Object code too large for a single channel",
    "prog.txl:9:1: error 61: Missing ENDIF",
    "prog.txl:4:1: note: this IF has no ENDIF",
    "m.txl:2:6: error: Macro \"A\" expands into itself",
    "lab.txl:2: error: Label \"B\" is unreachable.",
    "prog.txl(3) : error 70 Missing = in macro definition",
    "DEFINE N 5",
]
QUICKFIX_EXPECTED = [
    "include/plant.txl|3|15|e|70|Missing = in macro definition",
    "prog.txl|2|0|n|-1|included from here",
    "prog.txl|451|0|w|37|Object code too large for a single channel",
    "prog.txl|9|1|e|61|Missing ENDIF",
    "prog.txl|4|1|n|-1|this IF has no ENDIF",
    'm.txl|2|6|e|-1|Macro "A" expands into itself',
    'lab.txl|2|0|e|-1|Label "B" is unreachable.',
]


def vim_string(text):
    return "'" + text.replace("'", "''") + "'"


def run_vim(work, editors_vim, script_lines):
    script = os.path.join(work, "check.vim")
    with open(script, "w") as f:
        f.write("\n".join(script_lines) + "\n")
    run = subprocess.run(["vim", "-N", "-u", "NONE", "-i", "NONE", "-n", "-es", "-S", script],
                         cwd=work, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=60,
                         env=dict(os.environ, HOME=work))
    out = os.path.join(work, "out.txt")
    if not os.path.exists(out):
        raise SystemExit(f"vim wrote no results (status {run.returncode}):\n{run.stdout}{run.stderr}")
    with open(out) as f:
        return f.read().splitlines()


def quickfix_script(lines):
    return [
        "compiler! txl",  # global, which :cgetexpr reads; :make reads the local one
        "cgetexpr [" + ", ".join(vim_string(l) for l in lines) + "]",
        "for e in getqflist()",
        "  if e.valid",
        "    call add(g:out, printf('%s|%d|%d|%s|%d|%s', bufname(e.bufnr), e.lnum, e.col, e.type, e.nr, e.text))",
        "  endif",
        "endfor",
    ]


def compiler_g_lines(compile_path, work):
    """The -G lines of the compiler for an error in an included file."""
    os.makedirs(os.path.join(work, "inc"), exist_ok=True)
    with open(os.path.join(work, "inc", "defs.txl"), "w") as f:
        f.write("DEFINE A = 1\nDEFINE B 2\n")
    with open(os.path.join(work, "main.txl"), "w") as f:
        f.write("R[1] = 1\nINCLUDE inc/defs.txl\nR[2] = 2\n")
    run = subprocess.run([compile_path, "-G", "main.txl"], cwd=work, capture_output=True, text=True,
                         stdin=subprocess.DEVNULL, timeout=30)
    return run.stderr.splitlines()


def main():
    compile_path, editors_vim = (os.path.abspath(a) for a in sys.argv[1:3])
    failures = []
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "sample.txl"), "w") as f:
            f.write(SAMPLE)
        with open(os.path.join(work, "PUMP.TXL"), "w") as f:
            f.write("STOP\n")
        sample_lines = SAMPLE.split("\n")
        positions = []
        for line, text, nth, offset, _ in SYNTAX_CASES:
            at = -1
            for _ in range(nth + 1):
                at = sample_lines[line - 1].index(text, at + 1)
            positions.append(f"[{line}, {at + offset + 1}]")
        script = [
            "let &runtimepath = " + vim_string(editors_vim) + " . ',' . &runtimepath",
            "filetype plugin on",
            "syntax on",
            "let g:out = []",
            "edit PUMP.TXL",
            "call add(g:out, &filetype)",
            "edit sample.txl",
            "call add(g:out, &filetype)",
            "call add(g:out, &commentstring)",
            "for [l, c] in [" + ", ".join(positions) + "]",
            "  call add(g:out, synIDattr(synID(l, c, 1), 'name'))",
            "endfor",
        ] + quickfix_script(QUICKFIX_LINES) + [
            "call writefile(g:out, 'out.txt')",
            "qa!",
        ]
        out = run_vim(work, editors_vim, script)
        if out[:2] != ["txl", "txl"]:
            failures.append(f"filetype of PUMP.TXL and sample.txl: {out[:2]}")
        if out[2] != "{ %s }":
            failures.append(f"commentstring {out[2]!r}")
        groups = out[3:3 + len(SYNTAX_CASES)]
        for (line, text, _, offset, expected), got in zip(SYNTAX_CASES, groups):
            if got != expected:
                failures.append(f"line {line}, {text!r}+{offset}: group {got!r}, expected {expected!r}")
        quickfix = out[3 + len(SYNTAX_CASES):]
        if quickfix != QUICKFIX_EXPECTED:
            failures.append(f"quickfix list {quickfix}, expected {QUICKFIX_EXPECTED}")

        g_lines = compiler_g_lines(compile_path, work)
        os.remove(os.path.join(work, "out.txt"))
        out = run_vim(work, editors_vim, [
            "let &runtimepath = " + vim_string(editors_vim) + " . ',' . &runtimepath",
            "let g:out = []",
        ] + quickfix_script(g_lines) + ["call writefile(g:out, 'out.txt')", "qa!"])
        expected = ["inc/defs.txl|2|10|e|70|Missing = in macro definition",
                    "main.txl|2|0|n|-1|included from here"]
        if out != expected:
            failures.append(f"the compiler's -G output {g_lines} reads as {out}, expected {expected}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
