#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz as libFuzzer programs (clang,
# AddressSanitizer and UndefinedBehaviorSanitizer on, in build-fuzz/) and
# runs one of them, or each in turn, on random inputs for a number of
# seconds, starting from its committed corpus (tests/fuzz/corpus/TARGET).
# The compiler's target also starts from the golden cases' programs, the
# examples and the benchmark's 65,000-character program, and takes inputs up
# to the text limit.
# Usage: scripts/fuzz.sh [TARGET|all [SECONDS [WORK_DIR]]]
#        (default compiler_fuzz, 600 s, build-fuzz/runs)
# Each target's new inputs go to WORK_DIR/TARGET/corpus; findings (crash-*,
# timeout-*, leak-* files) are left in WORK_DIR/TARGET/findings, and the
# exit status is not 0 when there is one.  To keep new inputs in the
# committed corpus, merge them:
#   build-fuzz/bin/TARGET -merge=1 tests/fuzz/corpus/TARGET WORK_DIR/TARGET/corpus
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-compiler_fuzz}
seconds=${2:-600}
work=${3:-build-fuzz/runs}

mapfile -t all < <(sed -n 's/^\([a-z_]*_fuzz\)\.cpp$/\1/p' <(ls tests/fuzz))
if [ "$target" = all ]; then
  targets=("${all[@]}")
elif printf '%s\n' "${all[@]}" | grep -qxF -- "$target"; then
  targets=("$target")
else
  echo "fuzz.sh: no target $target (one of: all ${all[*]})" >&2
  exit 2
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTXL_SANITIZE=ON -DTXL_LIBFUZZER=ON -DTXL_TESTS=ON -DTXL_BENCH=ON >/dev/null
cmake --build build-fuzz --target "${targets[@]}" compiler_bench

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/findings"
  options=(-max_len=1024)
  extra=()
  if [ "$t" = compiler_fuzz ]; then
    # Seeds: the source section of every golden case, every example and
    # the benchmark's program.
    seeds="$work/$t/seeds"
    mkdir -p "$seeds"
    for f in tests/compiler/cases/*.case; do
      awk '/^== source/{on=1; next} /^== /{on=0} on' "$f" >"$seeds/$(basename "$f" .case).txl"
    done
    cp examples/*.txl "$seeds/"
    build-fuzz/bin/compiler_bench --write-program "$seeds/bench-program.txl"
    options=(-dict=tests/fuzz/txl.dict -max_len=65533)
    extra=("$seeds")
  fi
  echo "== $t: $seconds s =="
  build-fuzz/bin/"$t" "$work/$t/corpus" "tests/fuzz/corpus/$t" "${extra[@]}" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 "${options[@]}" -print_final_stats=1 \
    -artifact_prefix="$work/$t/findings/" </dev/null || status=1
done
exit $status
