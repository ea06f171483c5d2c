#!/usr/bin/env bash
# Checks the formatting, builds the project three times (plain, with
# AddressSanitizer and UndefinedBehaviorSanitizer, and the Windows programs
# cross-built with MinGW-w64, and their zip) and runs every test in each
# build, the Windows unit tests under wine; the plain build's tests also run
# the Windows programs beside its own and check the zip.
#
# Tests that fail are run once more on their own.  A test that fails twice
# fails the run; one that fails and then passes is flaky: it is named on the
# last line ("FLAKY: name ..." or "FLAKY: none"), just after the line
# "N passed, N failed", and fails the run when it is a unit test (label
# unit), whose result must never depend on timing.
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

# The names ctest lists for a build with the given extra arguments.
test_names() {
  ctest --test-dir "$1" -N "${@:2}" | sed -n 's/^ *Test *#[0-9]*: //p'
}

# The names in a build's list of failed tests (lines "number:name").
failed_names() {
  local log=$1/Testing/Temporary/LastTestsFailed.log
  [ -f "$log" ] && cut -d: -f2- "$log" || true
}

passed=0
failed=()
flaky=()
unit_flaky=()

# Runs one build's tests, then the failed ones once more.
run_tests() {
  local dir=$1
  local unlabelled
  unlabelled=$(test_names "$dir" -LE '^(unit|e2e|tmux|install|fuzz)$')
  if [ -n "$unlabelled" ]; then
    echo "tests without a label (unit, e2e, tmux, install or fuzz):" >&2
    echo "$unlabelled" >&2
    exit 1
  fi
  local total first=() second=()
  total=$(test_names "$dir" | wc -l)
  rm -f "$dir/Testing/Temporary/LastTestsFailed.log"
  if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300; then
    mapfile -t first < <(failed_names "$dir")
    if [ ${#first[@]} -eq 0 ]; then
      failed+=("$dir: ctest itself")
      return
    fi
    echo "== $dir: running the failed tests once more =="
    ctest --test-dir "$dir" --output-on-failure --rerun-failed --timeout 300 || mapfile -t second < <(failed_names "$dir")
  fi
  local units name
  units=$(test_names "$dir" -L '^unit$')
  for name in "${first[@]}"; do
    if printf '%s\n' "${second[@]}" | grep -qxF -- "$name"; then
      failed+=("$dir/$name")
    else
      flaky+=("$name")
      if grep -qxF -- "$name" <<<"$units"; then unit_flaky+=("$name"); fi
    fi
  done
  passed=$((passed + total - ${#second[@]}))
}

echo "== sanitizer build =="
run_tests build-asan
echo "== plain build =="
run_tests build
echo "== Windows build, under wine =="
export TXL_WINEPREFIX=$PWD/build-windows/wine
trap 'bash tests/windows/wine-prefix.sh stop' EXIT
bash tests/windows/wine-prefix.sh start
run_tests build-windows

[ ${#failed[@]} -eq 0 ] || echo "failed twice: ${failed[*]}"
[ ${#unit_flaky[@]} -eq 0 ] || echo "unit tests that failed once: ${unit_flaky[*]}"
echo "${passed} passed, ${#failed[@]} failed"
echo "FLAKY: ${flaky[*]:-none}"
[ ${#failed[@]} -eq 0 ] && [ ${#unit_flaky[@]} -eq 0 ]
