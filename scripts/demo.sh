#!/usr/bin/env bash
# The main job: sets the project up (packages, configure, build) as
# scripts/setup.sh does, compiles every program under examples/ and shows
# what the compiler printed, the listing and the object file, then downloads
# the objects into the virtual module (scripts/demo-download.sh) and shows
# programs running on it (scripts/demo-run.sh); last it cross-builds the
# Windows programs and packs their zip.
# The programs are compiled in a copy (build/demo), so the checkout stays clean.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh build

compile="$PWD/build/bin/compile"
work=build/demo
rm -rf "$work"
mkdir -p "$work"
cp -R examples/. "$work/"
cd "$work"

failed=0
for source in *.txl; do
  name=${source%.txl}
  echo
  echo "==== compile $source -L$name.lst"
  status=0
  "$compile" "$source" "-L$name.lst" </dev/null || status=$?
  [ "$status" -eq 0 ] || failed=$((failed + 1))
  echo "---- listing $name.lst"
  cat "$name.lst"
  if [ -s "$name.txc" ]; then
    echo "---- object $name.txc ($(stat -c %s "$name.txc") bytes: words low byte first, then the check word)"
    od -An -tx1 -v "$name.txc"
  fi
done

echo
echo "Compiled $(ls -1 *.txl | wc -l) example programs in $work; $failed with errors."
[ "$failed" -eq 0 ]

echo
cd "$root"
bash scripts/demo-download.sh build
echo
bash scripts/demo-run.sh build

echo
echo "==== the Windows programs, cross-built with MinGW-w64, and their zip"
bash scripts/setup.sh build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
(cd build-windows && cpack -G ZIP >/dev/null)
python3 -m zipfile -l build-windows/txl-toolchain-*-windows.zip
