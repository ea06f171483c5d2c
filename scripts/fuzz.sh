#!/usr/bin/env bash
# Builds the compiler's libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs it for a number of seconds on a
# seed corpus made of the golden cases' programs and the examples.
# Usage: scripts/fuzz.sh [SECONDS [WORK_DIR]]   (default 600 s, build/fuzz)
# Findings (crash-*, timeout-*, leak-* files) are left in WORK_DIR/findings;
# the exit status is not 0 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
work=${2:-build/fuzz}
mkdir -p "$work/corpus" "$work/seeds" "$work/findings"

# The target and the compiler's sources, in one clang invocation; rebuilt
# only when a source is newer than the binary.
binary="$work/compiler_fuzz"
mapfile -t sources < <(ls compiler/*.cpp | grep -v -e '_test\.cpp$' -e '/main\.cpp$')
if [ ! -x "$binary" ] || [ -n "$(find compiler tests/fuzz -newer "$binary" -name '*.[ch]*' | head -1)" ]; then
  clang++ -std=c++20 -O1 -g -I. -Wall -Wextra -Wpedantic -Werror \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    tests/fuzz/compiler_fuzz.cpp "${sources[@]}" -o "$binary"
fi

# Seeds: the source section of every golden case, and every example.
for f in tests/compiler/cases/*.case; do
  awk '/^== source/{on=1; next} /^== /{on=0} on' "$f" > "$work/seeds/$(basename "$f" .case).txl"
done
cp examples/*.txl "$work/seeds/"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$binary" "$work/corpus" "$work/seeds" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -dict=tests/fuzz/txl.dict -max_len=8192 -print_final_stats=1 -artifact_prefix="$work/findings/" </dev/null
