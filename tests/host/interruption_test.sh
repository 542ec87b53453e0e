#!/usr/bin/env bash
# SIGINT and SIGTERM to the window front end (under a virtual X display, the
# dummy audio driver), in real time: during the title, in the line loop, in
# the viewer. Each run must end by itself with exit status 128 + the
# signal's number (SIGINT 130, SIGTERM 143) and "interrupted by" the signal
# on standard error, without a sanitizer report.
#
#   tests/host/interruption_test.sh VELLUMAR_BINARY
#
# The moments are wall seconds after the start; the window paces virtual
# time to the wall clock, so they fall in: the title (2.5 s: the show's
# title runs from about 1 s to 4.6 s), the line loop (6 s, before the key
# at 9 s) and the viewer (opened about 11 s after the start; Esc only at
# 30 s). The headless test (interruption_test.cpp) aims at frames exactly
# and covers the closing fade too.
set -euo pipefail
# shellcheck source=tests/host/scratch_dir.sh
source "$(dirname "$0")/scratch_dir.sh" "$1"

cat > inner.sh <<INNER
#!/usr/bin/env bash
set -u
# One run: the signal \$2 after \$1 seconds; the exit status goes to status-\$3.
run() {
  SDL_AUDIODRIVER=dummy "$bin" --keys "9:space,14:pgdn,30:esc" --time-limit 40 \
    > "out-\$3.txt" 2> "err-\$3.txt" &
  local pid=\$!
  sleep "\$1"
  kill -s "\$2" "\$pid"
  wait "\$pid"
  echo \$? > "status-\$3.txt"
}
run 2.5 INT title
run 6 TERM lineloop
run 13 INT viewer
INNER
chmod +x inner.sh
xvfb-run -a -s "-screen 0 1024x768x24" ./inner.sh

failed=0
for entry in title:130:SIGINT lineloop:143:SIGTERM viewer:130:SIGINT; do
  IFS=: read -r part expected sig <<< "$entry"
  status="$(cat "status-$part.txt")"
  if [ "$status" != "$expected" ]; then
    echo "$part: exit status $status, expected $expected"; failed=1
  fi
  if ! grep -q "interrupted by $sig" "err-$part.txt"; then
    echo "$part: no \"interrupted by $sig\" on standard error"; failed=1
  fi
  if grep -q -e "Sanitizer" -e "runtime error:" "err-$part.txt"; then
    echo "$part: sanitizer report"; failed=1
  fi
  if [ "$failed" != 0 ]; then cat "err-$part.txt"; exit 1; fi
done
echo "window: SIGINT/SIGTERM in the title, the line loop and the viewer end with 130/143"
