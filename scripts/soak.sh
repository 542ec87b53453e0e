#!/usr/bin/env bash
# Soak: the intro left alone for an hour of virtual time, headless, no key.
#
#   scripts/soak.sh [BUILD_DIR] [SECONDS]      (default: build, 3600)
#
# 1. The binary for 60 s and for SECONDS of virtual time under /usr/bin/time:
#    the peak resident size of each (they should be about the same).
# 2. The long-run test (tests/host/long_run_test.cpp) stretched to SECONDS:
#    every page the line loop builds (lines 8..14, line 15 with the
#    greetings, lines 1..7) must be the same in the last cycle as in the
#    first, the cycles keep their length, and the resident size and the heap
#    in use stay flat from the end of the first cycle to the end.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build}" && pwd)"
seconds="${2:-3600}"
bin="$build/vellumar"
test_bin="$build/host_long_run_test"
for f in "$bin" "$test_bin"; do
  [ -x "$f" ] || { echo "no $f: build first (cmake --build $build)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# Peak RSS in KB and wall seconds of one headless run of $1 virtual seconds.
peak() {
  local rc=0
  /usr/bin/time -f "%M %e" -o time.txt "$bin" --headless --time-limit "$1" >/dev/null 2>err.txt || rc=$?
  if [ "$rc" -ne 124 ]; then
    echo "vellumar --time-limit $1 ended with $rc, not 124 (the time limit):" >&2
    cat err.txt >&2
    exit 1
  fi
  tail -n 1 time.txt
}

read -r rss1 wall1 < <(peak 60)
read -r rssN wallN < <(peak "$seconds")
echo "peak RSS after 60 s of virtual time:    ${rss1} KB (${wall1} s of wall time)"
echo "peak RSS after ${seconds} s of virtual time: ${rssN} KB (${wallN} s of wall time)"
echo "growth: $((rssN - rss1)) KB"

echo "long-run test over ${seconds} s of virtual time:"
rc=0
VELLUMAR_LONG_RUN_SECONDS="$seconds" "$test_bin" >long_run.txt 2>&1 || rc=$?
grep -E "clearings|resident|memory not|Failure|Expected|Which|  [a-z]" long_run.txt || true
if [ "$rc" -ne 0 ]; then
  echo "soak: FAILED (see the test's output above)"
  exit 1
fi
echo "soak: passed"
