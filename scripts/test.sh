#!/usr/bin/env bash
# Builds the project twice (plain, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh build
bash scripts/setup.sh build-asan -DTXL_SANITIZE=ON

jobs=$(nproc)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
echo "== sanitizer build =="
ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 300
echo "== plain build =="
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 300
