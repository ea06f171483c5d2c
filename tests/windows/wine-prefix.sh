#!/usr/bin/env bash
# start: makes the test's wine prefix (TXL_WINEPREFIX) ready and starts its
# wineserver as a persistent server, before any test starts a Windows
# program with its output on a pipe (a wineserver started by such a program
# would inherit the pipe and hold it open).  stop: ends that prefix's
# wineserver, and no other, and waits until it has gone.
set -euo pipefail
export WINEPREFIX=${TXL_WINEPREFIX:?} WINEDEBUG=-all
case ${1:-} in
  start)
    mkdir -p "$WINEPREFIX"
    wineserver -p </dev/null >/dev/null 2>&1
    wine wineboot -i </dev/null >/dev/null 2>&1
    ;;
  stop)
    # -k only asks; -w waits until it is gone, so a start right after (a
    # rerun) finds no server of this prefix still going away.
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
