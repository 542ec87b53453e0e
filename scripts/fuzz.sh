#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time over
# its seed corpus (new inputs go to a scratch directory, not into the repo).
# Usage: scripts/fuzz.sh [SECONDS] [WORKERS]
#   WORKERS > 1 runs one fuzzing session spread over that many processes
#   (libFuzzer's fork mode), whose log counts the executions of all of them.
#   FUZZ_FAST=1 builds optimised with UndefinedBehaviorSanitizer only (no
#   AddressSanitizer), for long runs at full speed.
#   Inputs are at most FUZZ_MAX_LEN bytes (default 4096).
#   The whole log of each target is kept in out/fuzz-<target>.log.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
[ "$seconds" -gt 0 ] || { echo "fuzz.sh: SECONDS must be above 0" >&2; exit 2; }
workers="${2:-1}"
max_len="${FUZZ_MAX_LEN:-4096}"
if [ "${FUZZ_FAST:-0}" = 1 ]; then
  build="$top/build-fuzz-fast"
  flags=(-DCMAKE_BUILD_TYPE=Release -DVELLUMAR_FUZZ_ASAN=OFF)
else
  build="$top/build-fuzz"
  flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLUMAR_FUZZ_ASAN=ON)
fi
CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DVELLUMAR_FUZZ=ON -DVELLUMAR_BENCH=OFF -DVELLUMAR_WERROR=ON "${flags[@]}" >/dev/null
for src in "$top"/fuzz/*_fuzz.cpp; do
  name="$(basename "$src" .cpp)"
  cmake --build "$build" --target "$name"
  corpus="$top/fuzz/corpus/${name%_fuzz}"
  scratch="$(mktemp -d)"
  seeds=()
  [ -d "$corpus" ] && seeds=("$corpus")
  mode=()
  [ "$workers" -gt 1 ] && mode=(-fork="$workers")
  echo "fuzzing $name for $seconds s with $workers worker(s)"
  mkdir -p "$top/out"
  log="$top/out/fuzz-$name.log"
  (cd "$scratch" && "$build/$name" "${mode[@]}" -max_total_time="$seconds" -max_len="$max_len" \
    -rss_limit_mb=2048 -print_final_stats=1 "$scratch" "${seeds[@]}" >"$log" 2>&1) || status=$?
  tail -n 12 "$log"
  rm -rf "$scratch"
  [ "${status:-0}" = 0 ] || exit "$status"
done
