#!/usr/bin/env bash
# Checks the formatting, builds the project three times (plain, with
# AddressSanitizer and UndefinedBehaviorSanitizer, and the Windows programs
# cross-built with MinGW-w64, and their zip) and runs every test in each
# build, the Windows unit tests under wine; the plain build's tests also run
# the Windows programs beside its own and check the zip.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
(cd build-windows && cpack -G ZIP >/dev/null)  # the Windows zip, checked by the plain build's tests
bash scripts/setup.sh build -DTXL_WINDOWS_BIN="$PWD/build-windows/bin"
bash scripts/setup.sh build-asan -DTXL_SANITIZE=ON

echo "== formatting =="
find . \( -path './build*' -o -path ./.git \) -prune -o \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print |
  xargs clang-format --dry-run -Werror
echo "every C and C++ file is formatted"

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Runs one build's tests.  The end-to-end tests drive programs through tmux
# and pseudo-terminals with real time; on a loaded machine one of them can
# miss its moment, so tests that failed are run once more on their own, and
# what failed the first time is printed above either way.
run_tests() {
  if ! ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 300; then
    echo "== $1: running the failed tests once more =="
    ctest --test-dir "$1" --output-on-failure --rerun-failed --timeout 300
  fi
}

echo "== sanitizer build =="
run_tests build-asan
echo "== plain build =="
run_tests build
echo "== Windows build, under wine =="
export TXL_WINEPREFIX=$PWD/build-windows/wine
trap 'bash tests/windows/wine-prefix.sh stop' EXIT
bash tests/windows/wine-prefix.sh start
ctest --test-dir build-windows --output-on-failure -j "$jobs" --timeout 300
