#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time over
# its seed corpus (new inputs go to a scratch directory, not into the repo).
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-30}"
build="$top/build-fuzz"
CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLUMAR_FUZZ=ON \
  -DVELLUMAR_BENCH=OFF >/dev/null
for src in "$top"/fuzz/*_fuzz.cpp; do
  name="$(basename "$src" .cpp)"
  cmake --build "$build" --target "$name"
  corpus="$top/fuzz/corpus/${name%_fuzz}"
  scratch="$(mktemp -d)"
  seeds=()
  [ -d "$corpus" ] && seeds=("$corpus")
  echo "fuzzing $name for $seconds s"
  (cd "$scratch" && "$build/$name" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
    "$scratch" "${seeds[@]}" 2>&1 | tail -n 12)
  rm -rf "$scratch"
done
