#!/usr/bin/env bash
# Runs a Windows program under wine, quietly, in the prefix TXL_WINEPREFIX
# (default: build-windows/wine in the source tree).  scripts/test.sh starts
# that prefix's wineserver first and stops it at the end; without one, the
# first program started here starts it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${TXL_WINEPREFIX:-$here/build-windows/wine}
export WINEDEBUG=-all
exec wine "$@"
