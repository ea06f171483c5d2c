#!/usr/bin/env bash
# Fault runs against txlsim with --faults, one process per request, as
# scripts use the tools:
#   1. register requests over Sy/Max with the CRC block check and over
#      Modbus RTU, 5% of the bytes on the line dropped or corrupted: each
#      block is written (txlreg write) and then read back (txlreg read); a
#      read that reports success with values other than those last written
#      successfully is a wrong result (a wrong read, or a write reported
#      done that never happened);
#   2. downloads with txlload (verify on) over Sy/Max (BCC) at 0.5% faults
#      and over the Gateway link at 0.1% and 0.5%, each into a fresh txlsim
#      whose saved program is compared with the object: a download reported
#      done whose program differs is a wrong program.
# Prints its counts; takes some minutes (REQUESTS 0 skips the register runs).
# Usage: bench/faults/fault_run.sh [BUILD_DIR] [REQUESTS] [DOWNLOADS] [ONLY] [FIRST]
# (ONLY: run only the download runs whose name holds it, e.g. "Gateway, 0.1%",
# so that the runs can go side by side; FIRST: the number of the first
# download, default 1, which picks its fault seed, so that one run can be
# split into parts that go side by side: 30 downloads are "10 ... 1",
# "10 ... 11" and "10 ... 21")
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
[ "${build#/}" != "$build" ] || build=$(pwd)/$build
bin=$build/bin
requests=${2:-2000}
downloads=${3:-30}
only=${4:-}
first=${5:-1}
script=fault_run
. scripts/sim-lib.sh
require_programs txlsim txlload txlreg

# register_run NAME "SIM OPTIONS" "TXLREG OPTIONS"
register_run() {
  local name=$1 sim_opts=$2 reg_opts=$3
  # shellcheck disable=SC2086
  start_sim $sim_opts
  local ok=0 failed=0 wrong=0 i block values out
  local -A expected=()
  RANDOM=7
  local t0=$SECONDS
  for ((i = 0; i < requests; i++)); do
    block=$((100 + (i / 2 % 40) * 8))
    if ((i % 2 == 0)); then
      values="$RANDOM $RANDOM $RANDOM $RANDOM"
      # shellcheck disable=SC2086
      if "$bin/txlreg" --port "$where" $reg_opts write "$block" $values >/dev/null 2>&1; then
        ok=$((ok + 1))
        expected[$block]=$values
      else
        failed=$((failed + 1))
        unset "expected[$block]"  # it may or may not have been written
      fi
    else
      # shellcheck disable=SC2086
      if out=$("$bin/txlreg" --port "$where" $reg_opts read "$block" 4 2>/dev/null); then
        ok=$((ok + 1))
        out=$(echo $out)
        if [ -n "${expected[$block]+x}" ] && [ "$out" != "${expected[$block]}" ]; then
          wrong=$((wrong + 1))
          echo "  $name: request $i read $block: got '$out', expected '${expected[$block]}'"
        fi
        expected[$block]=$out
      else
        failed=$((failed + 1))
      fi
    fi
  done
  stop_sim
  printf '%-28s %5d requests: %5d worked, %4d failed with an error, %d wrong (%ds)\n' \
    "$name" "$requests" "$ok" "$failed" "$wrong" $((SECONDS - t0))
}

if ((requests > 0)); then
  echo "== register requests, 5% of the bytes dropped or corrupted, one txlreg per request =="
  register_run "Sy/Max CRC, 115200" \
    "--protocol symax --crc --baud 115200 --faults drop=0.025,corrupt=0.025,seed=11" \
    "--crc --baud 115200"
  register_run "Modbus RTU, 115200" \
    "--protocol rtu --baud 115200 --faults drop=0.025,corrupt=0.025,seed=12" \
    "--link rtu --route 1 --baud 115200"
fi

echo "== downloads with txlload (verify on), a fraction of the bytes dropped or corrupted =="
# An object of 1200 code words and its check word.
/usr/bin/python3 - "$work/prog.txc" <<'PY'
import struct, sys
words = [0x4EB8, 0x0230] + [(i * 7919 + 13) & 0xFFFF for i in range(1198)]
crc = 0xFFFF
for b in b"".join(struct.pack(">H", w) for w in words):
    crc ^= b
    for _ in range(8):
        crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
with open(sys.argv[1], "wb") as f:
    f.write(b"".join(struct.pack("<H", w) for w in words) + struct.pack(">H", crc))
PY

# download_run NAME "SIM OPTIONS" FAULT_FRACTION [ROUTE...]
download_run() {
  local name=$1 sim_opts=$2 half
  [[ "$name" == *"$only"* ]] || return 0
  half=$(/usr/bin/python3 -c "print($3 / 2)")
  shift 3
  local intact=0 failed=0 wrong=0 rewritten=0 k status
  local t0=$SECONDS
  for ((k = first; k < first + downloads; k++)); do
    rm -rf "$work/save" && mkdir "$work/save"
    # shellcheck disable=SC2086
    start_sim $sim_opts --save-dir "$work/save" --faults "drop=$half,corrupt=$half,seed=$((100 + k))"
    if "$bin/txlload" 1 "$work/prog.txc" "$where" "$@" >"$work/load.out" 2>&1; then
      status=0
    else
      status=1
    fi
    # Blocks written again after a read back showed them wrong.
    if tr '\r' '\n' <"$work/load.out" | awk '/^Checking/ {c = 1} c && /^Sending/ {n++} END {exit !n}'; then
      rewritten=$((rewritten + 1))
    fi
    stop_sim
    if [ $status -eq 0 ]; then
      if cmp -s "$work/prog.txc" "$work/save/CH1.TXC"; then
        intact=$((intact + 1))
      else
        wrong=$((wrong + 1))
        echo "  $name download $k: reported done, but the channel holds another program"
      fi
    else
      failed=$((failed + 1))
      echo "  $name download $k failed: $(tr '\r' '\n' <"$work/load.out" | grep -v '^ *$' | tail -n 1)"
    fi
  done
  printf '%-28s %5d downloads: %5d intact, %4d failed with a message, %d wrong programs reported as done; %d needed rewrites (%ds)\n' \
    "$name" "$downloads" "$intact" "$failed" "$wrong" "$rewritten" $((SECONDS - t0))
}

download_run "Sy/Max BCC, 0.5%" "--protocol symax" 0.005
download_run "Gateway, 0.1%" "--protocol gateway" 0.001 G 1
download_run "Gateway, 0.5%" "--protocol gateway" 0.005 G 1
