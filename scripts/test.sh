#!/usr/bin/env bash
# Checks the formatting, builds the project twice (plain, and with
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test in
# both builds.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh build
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
