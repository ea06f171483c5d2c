#!/usr/bin/env bash
# Shows programs running on the virtual module: starts txlsim with module
# port 2 on a pseudo-terminal of its own, downloads the pump controller into
# channel 1 and the ASCII register server (converter) into channel 2 with
# txlload, talks to the converter on its port, and shows with txlreg the
# registers the programs changed, then runs every example's scenarios with
# txltest.  Usage: scripts/demo-run.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bin=$root/${1:-build}/bin
script=demo-run
. scripts/sim-lib.sh
require_programs compile txlsim txlload txlreg

exec 3>&-
trap 'exec 3>&- 2>/dev/null; stop_sim; rm -rf "$work"' EXIT

cp -R examples/. "$work/"
for name in pump converter; do
  (cd "$work" && "$bin/compile" "$name.txl" </dev/null | tail -n 1)
done

link=$work/module
port=$work/port2
start_sim --link "$link" --port "2=$port" --set 10=50 --log "$work/log"
echo "txlsim: link on $where, module port 2 on $port"

echo "\$ txlload 1 pump.txc $link -A"
"$bin/txlload" 1 "$work/pump.txc" "$link" -A | tail -n 1
echo "\$ txlload 2 converter.txc $link -A"
"$bin/txlload" 2 "$work/converter.txc" "$link" -A | tail -n 1

reg() { "$bin/txlreg" --port "$link" read "$@"; }
sleep 0.3
echo "The pump controller saw level 50 (R[10]) and started the pump: R[11] = $(reg 11)"
echo "Channel 1's status register R[2] = $(reg 2 --format hex) (bit 15: running), at line $(reg 3)"

# A terminal on port 2: raw, no echo.
stty -F "$port" raw -echo 9600
exec 3<>"$port"
ask() {
  printf '%s\r' "$1" >&3
  local answer
  answer=$(timeout 3 head -c "$2" <&3 | od -An -c | tr -s ' ')
  echo "port 2 <- \"$1\\r\"   -> $answer"
}
ask "?10" 8
ask "?11" 8
ask "!P0000" 8
sleep 0.2
echo "The converter wrote 0 into the pump command; the pump controller, which still sees level 50,"
echo "turned it back on: R[11] = $(reg 11).  Requests answered so far: R[22] = $(reg 22)"
echo "\$ txlreg write 10 950   (the tank is full)"
"$bin/txlreg" --port "$link" write 10 950 >/dev/null
sleep 0.3
echo "The pump controller keeps it off: R[11] = $(reg 11)"
ask "?11" 8
exec 3>&-
stop_sim
echo "---- the module's log (programs' lines only)"
grep " module " "$work/log" | head -n 20
echo
echo "==== txltest examples/*.test   (every example's scenarios, in virtual time)"
(cd "$root/examples" && "$bin/txltest" ./*.test)
echo "demo-run: done"
