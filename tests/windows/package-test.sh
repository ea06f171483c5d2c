#!/usr/bin/env bash
# The Windows zip: it holds the programs, the documents and the licences,
# and the programs unpacked from it run on their own (under wine): the
# compiler compiles a program and the loader answers.
# Usage: package-test.sh ZIP WINE_RUN
set -euo pipefail
zip=$1
wine_run=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work"
top=$work/$(basename "$zip" .zip)
for f in compile.exe txlload.exe txlreg.exe txlsw.exe txlsim.exe README.md CHANGELOG.md LICENSE docs/language.md docs/firmware.md \
  docs/firmware-network.md licenses/mingw-w64.txt licenses/gcc-runtime.txt; do
  [ -s "$top/$f" ] || { echo "missing from $zip: $f" >&2; exit 1; }
done
printf 'START:\n  R[100] = R[100] + 1\n  GOTO START\n' >"$work/count.txl"
(cd "$work" && "$wine_run" "$top/compile.exe" count.txl) | grep -q "Successful compile"
[ -s "$work/count.txc" ] || { echo "compile.exe wrote no object" >&2; exit 1; }
"$wine_run" "$top/txlload.exe" --version | grep -q "txlload"
"$wine_run" "$top/txlreg.exe" --version | grep -q "txlreg"
"$wine_run" "$top/txlsw.exe" --version | grep -q "txlsw"
# txlsim.exe has no emulator in it, so none of its licence.
"$wine_run" "$top/txlsim.exe" --version | grep -q "under the MIT License"
"$wine_run" "$top/txlsim.exe" --help | grep -q "serves registers only"
echo "the zip holds every file and its programs run"
