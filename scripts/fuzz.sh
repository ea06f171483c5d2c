#!/usr/bin/env bash
# Builds the compiler's libFuzzer target with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs it for a number of seconds on a
# seed corpus made of the golden cases' programs, the examples and the
# benchmark's 65,000-character program (inputs run up to the text limit).
# Usage: scripts/fuzz.sh [SECONDS [WORK_DIR]]   (default 600 s, build/fuzz)
# The benchmark program comes from compiler_bench: TXL_COMPILER_BENCH names
# it (default build/bin/compiler_bench).
# Findings (crash-*, timeout-*, leak-* files) are left in WORK_DIR/findings;
# the exit status is not 0 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
work=${2:-build/fuzz}
mkdir -p "$work/corpus" "$work/seeds" "$work/findings"

# The target and the compiler's sources (with the platform's whole-file
# routines it reads and writes files through), in one clang invocation;
# rebuilt only when a source is newer than the binary.
binary="$work/compiler_fuzz"
mapfile -t sources < <(ls compiler/*.cpp platform/posix/file_io.cpp | grep -v -e '_test\.cpp$' -e '/main\.cpp$')
if [ ! -x "$binary" ] || [ -n "$(find compiler tests/fuzz platform/file_io.h platform/posix/file_io.cpp -newer "$binary" -name '*.[ch]*' | head -1)" ]; then
  clang++ -std=c++20 -O1 -g -I. -Wall -Wextra -Wpedantic -Werror \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    tests/fuzz/compiler_fuzz.cpp "${sources[@]}" -o "$binary"
fi

# Seeds: the source section of every golden case, and every example.
for f in tests/compiler/cases/*.case; do
  awk '/^== source/{on=1; next} /^== /{on=0} on' "$f" > "$work/seeds/$(basename "$f" .case).txl"
done
cp examples/*.txl "$work/seeds/"
bench=${TXL_COMPILER_BENCH:-build/bin/compiler_bench}
if [ ! -x "$bench" ]; then
  echo "fuzz.sh: $bench is missing; build it first (cmake --build build --target compiler_bench)" >&2
  exit 2
fi
"$bench" --write-program "$work/seeds/bench-program.txl"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$binary" "$work/corpus" "$work/seeds" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -dict=tests/fuzz/txl.dict -max_len=65533 -print_final_stats=1 -artifact_prefix="$work/findings/" </dev/null
