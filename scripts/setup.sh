#!/usr/bin/env bash
# Installs the Debian packages the project needs (listed one area a file in
# .ci/packages.d), configures and builds with warnings as errors, the tests
# and the benchmarks (a user's plain cmake build has all three off).  Usage: scripts/setup.sh [BUILD_DIR [cmake options...]]
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

mapfile -t packages < <(cat .ci/packages.d/*.txt | tr ' ' '\n' | sed '/^$/d' | sort -u)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q </dev/null
  "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}" </dev/null
fi

build_dir=${1:-build}
shift || true
cmake -S . -B "$build_dir" -G Ninja -DTXL_WERROR=ON -DTXL_TESTS=ON -DTXL_BENCH=ON "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
