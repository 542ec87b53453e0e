#!/usr/bin/env bash
# Regenerates tests/golden/expected.txt, the frame-by-frame record of the
# golden run that tests/host/golden_test.cpp compares against. Run it when a
# change of the picture, the sound or the console output is intended, and
# commit the new file with that change.
#
#   scripts/refresh-golden.sh [BUILD_DIR]     (default: build)
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$top/build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target vellumar host_golden_test
VELLUMAR_REFRESH_GOLDEN=1 "$build/host_golden_test" --gtest_filter='GoldenRunTest.*'
# A second run must now agree with the file just written: the show is
# deterministic, and this catches a run that is not.
"$build/host_golden_test" --gtest_filter='GoldenRunTest.*' >/dev/null
echo "tests/golden/expected.txt refreshed ($(grep -c '^frame ' "$top/tests/golden/expected.txt") frames)"
