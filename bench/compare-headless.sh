#!/usr/bin/env bash
# The whole show's headless speed of two builds, measured in one sitting:
# the built-in demo (every scene, the viewer paged through the sample NFO)
# run by each binary in turn, RUNS times, so that both see the same load
# of the machine.
#
#   bench/compare-headless.sh BEFORE_BINARY AFTER_BINARY [RUNS]   (default 30)
#
# Keep a binary built from main aside first (cp build/vellumar /tmp/before),
# then build the change. Prints, per binary, the fastest and the median wall
# time of a run and the displayed frames of show per wall second, and the
# after/before ratios; with valgrind installed, also the instructions of one
# run of each (callgrind), which no neighbour on the machine can disturb.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 2 ] || { echo "usage: $0 BEFORE_BINARY AFTER_BINARY [RUNS]" >&2; exit 2; }
before="$(realpath "$1")"
after="$(realpath "$2")"
runs="${3:-30}"
for f in "$before" "$after"; do
  [ -x "$f" ] || { echo "no $f" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$top/assets/vellumar.nfo" "$work/"

# Length of the demo: its displayed frames.
frames=$(cd "$work" && "$after" --headless --demo --frame-hashes "$work/frames.txt" >/dev/null 2>&1 &&
  wc -l <"$work/frames.txt")

# One run's wall seconds.
wall() {
  local start end
  start=$(date +%s.%N)
  (cd "$work" && "$1" --headless --demo >/dev/null 2>&1) || { echo "$1 failed" >&2; exit 1; }
  end=$(date +%s.%N)
  python3 -c "print(f'{$end - $start:.4f}')"
}
: >"$work/before.txt"
: >"$work/after.txt"
for _ in $(seq "$runs"); do
  wall "$before" >>"$work/before.txt"
  wall "$after" >>"$work/after.txt"
done

# Instructions of one run of each, when valgrind is there: a count that no
# neighbour on the machine can disturb.
instructions() {
  (cd "$work" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" --headless --demo \
    2>&1 >/dev/null | sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p')
}
insn_before=""
insn_after=""
if command -v valgrind >/dev/null 2>&1; then
  insn_before=$(instructions "$before")
  insn_after=$(instructions "$after")
fi

python3 - "$work/before.txt" "$work/after.txt" "$frames" "$runs" "$insn_before" "$insn_after" <<'EOF'
import statistics, sys
before = sorted(float(x) for x in open(sys.argv[1]))
after = sorted(float(x) for x in open(sys.argv[2]))
frames = int(sys.argv[3])
print(f"headless demo, {frames} frames of show, {sys.argv[4]} runs each, alternating:")
for name, t in (("before", before), ("after", after)):
    print(f"  {name:6}  fastest {t[0]:.4f} s ({frames / t[0]:.0f} frames / wall s),"
          f" median {statistics.median(t):.4f} s")
print(f"  after / before: fastest x{after[0] / before[0]:.3f},"
      f" median x{statistics.median(after) / statistics.median(before):.3f}")
if sys.argv[5] and sys.argv[6]:
    ib, ia = int(sys.argv[5]), int(sys.argv[6])
    print(f"  instructions of a run (callgrind): before {ib / 1e6:.1f} M, after {ia / 1e6:.1f} M,"
          f" x{ia / ib:.3f}")
EOF
