#!/usr/bin/python3
"""Stand-in for the compiler in txlsw's end-to-end tests.

Called as `compile SOURCE -oOBJECT`, it prints what the real compiler prints
(banner, diagnostics with their echo and caret lines, one summary) and
writes the object file: empty after errors, a few words and their check
word otherwise.  Every
source line holding ERROR gives an error, every line holding WARN a
warning; a source holding NOBANNER makes it print nothing at all.  With -G
it also writes each error to standard error in the GNU form, at the line
of the source, or at FILE:LINE for a line holding ERROR@FILE:LINE (an error
in an included file); a source holding NOGNU makes it refuse -G, as a
compiler without it would.
"""
import sys


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


source = sys.argv[1]
obj = next(a[2:] for a in sys.argv[2:] if a.lower().startswith("-o"))
with open(source, "r", errors="replace") as f:
    lines = f.read().splitlines()
text = "\n".join(lines)
if "NOBANNER" in text:
    sys.exit(0)
gnu = "-G" in sys.argv[2:]
if gnu and "NOGNU" in text:
    print('Unrecognized switch: "-G"')
    sys.exit(1)
print("Veskaran TXL Compiler 11Dec2003  (c) Veskaran R&D Corporation")
print("Read in %d characters." % len(text))
errors = 0
warnings = []
for number, line in enumerate(lines, 1):
    if "ERROR" in line:
        errors += 1
        print("%s(%d) : error 24 Statement expected" % (source, number))
        print(line)
        print("^")
        if gnu:
            at = line.split("ERROR@", 1)[1].strip() if "ERROR@" in line else "%s:%d" % (source, number)
            print("%s:1: error 24: Statement expected" % at, file=sys.stderr)
            if "ERROR@" in line:
                print("%s:%d: note: included from here" % (source, number), file=sys.stderr)
    elif "WARN" in line:
        warnings.append("%s(%d) : warning 37 Object code too large for a single channel" % (source, number))
with open(obj, "wb") as f:
    if errors == 0:
        check = crc16(bytes([0x4E, 0x71, 0x00, 0x00]))  # the code words high byte first
        f.write(bytes([0x71, 0x4E, 0x00, 0x00, check >> 8, check & 0xFF]))
if errors == 1:
    print("1 error detected. No object generated.")
elif errors > 1:
    print("%d errors detected. No object generated." % errors)
else:
    for w in warnings:
        print(w)
    print("Successful compile. Object length 3 words")
sys.exit(1 if errors else 0)
