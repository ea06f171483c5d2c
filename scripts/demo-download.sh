#!/usr/bin/env bash
# Shows a download end to end: starts a virtual module (txlsim) on a
# pseudo-terminal, compiles the example programs and downloads their objects
# into its channels with txlload (the port named COM1: through TXL_COM1),
# reads back what the module holds with txlreg, and stops the module by its
# pid (with --no-run: this shows the download; scripts/demo-run.sh shows
# programs running).  Then the same over the Gateway link.  Usage: scripts/demo-download.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bin=$root/${1:-build}/bin
script=demo-download
. scripts/sim-lib.sh
require_programs txlsim txlload txlreg

# The objects: each example compiled, or (before the compiler exists) a
# two-word object made by hand: JSR to the halt entry, then its check word.
objects=()
if [ -x "$bin/compile" ]; then
  for src in "$root"/examples/*.txl "$root"/examples/*.TXL; do
    [ -f "$src" ] || continue
    name=$(basename "${src%.*}")
    if (cd "$(dirname "$src")" && "$bin/compile" "$(basename "$src")" "-o$work/$name.txc") >"$work/$name.out"; then
      grep -q "^Successful compile" "$work/$name.out" && objects+=("$work/$name.txc")
    fi
    cat "$work/$name.out"
  done
fi
if [ ${#objects[@]} -eq 0 ]; then
  printf '\xb8\x4e\x30\x02\x5d\x96' >"$work/halt.txc"
  objects=("$work/halt.txc")
fi
[ ${#objects[@]} -le 4 ] || objects=("${objects[@]:0:4}")

echo "== Sy/Max: txlsim on a pseudo-terminal, downloads with txlload =="
mkdir -p "$work/symax"
start_sim --protocol symax --save-dir "$work/symax" --no-run
export TXL_COM1=$where
channel=1
for obj in "${objects[@]}"; do
  echo "\$ txlload $channel $(basename "$obj") COM1: -A"
  "$bin/txlload" "$channel" "$obj" COM1: -A
  channel=$((channel + 1))
done
echo "\$ txlreg --port COM1: read 1        (run bits)"
"$bin/txlreg" --port COM1: read 1 --format bin
echo "\$ txlreg --port COM1: read 2049 2   (load channel, program length in bytes)"
"$bin/txlreg" --port COM1: read 2049 2
stop_sim
channel=1
for obj in "${objects[@]}"; do
  if cmp -s "$obj" "$work/symax/CH$channel.TXC"; then
    echo "channel $channel holds $(basename "$obj") byte for byte"
  else
    echo "demo-download: channel $channel does not hold $(basename "$obj")" >&2
    exit 1
  fi
  channel=$((channel + 1))
done

echo "== Gateway: the same module behind a text-command gateway, route 5 =="
start_sim --protocol gateway --no-autostart --no-run
export TXL_COM2=$where
echo "\$ txlload 1 $(basename "${objects[0]}") COM2: G 5 -A"
"$bin/txlload" 1 "${objects[0]}" COM2: G 5 -A
echo "\$ txlreg --port COM2: --link gateway --route 5 read 2049 2"
"$bin/txlreg" --port COM2: --link gateway --route 5 read 2049 2
stop_sim
echo "demo-download: done"
