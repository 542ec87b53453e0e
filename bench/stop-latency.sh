#!/usr/bin/env bash
# How long the headless program takes to end after SIGINT or SIGTERM while
# the viewer loads a huge NFO (a sparse file of 4 GB that is one line, read
# without a single step of the emulator in between): the wall time from the
# signal to the process's exit, several times over.
#
#   bench/stop-latency.sh [VELLUMAR_BINARY] [RUNS]
set -euo pipefail
bin="$(realpath "${1:-build/vellumar}")"
runs="${2:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
truncate -s 4000000000 vellumar.nfo
python3 - "$bin" "$runs" <<'PY'
import os, signal, subprocess, sys, time
binary, runs = sys.argv[1], int(sys.argv[2])
def loading(pid):
    try:
        return any(os.readlink(f"/proc/{pid}/fd/{fd}").endswith("/vellumar.nfo")
                   for fd in os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return False
for sig in (signal.SIGINT, signal.SIGTERM):
    took = []
    for _ in range(runs):
        p = subprocess.Popen([binary, "--headless", "--keys", "12:space", "--time-limit", "600",
                              "--wav", "sound.wav"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while not loading(p.pid) and p.poll() is None:
            time.sleep(0.001)
        time.sleep(0.2)  # well into the load
        start = time.monotonic()
        p.send_signal(sig)
        p.wait()
        took.append((time.monotonic() - start) * 1000)
    took.sort()
    print(f"{sig.name}: exit {p.returncode}; ms from the signal to the exit over {runs} runs: "
          f"min {took[0]:.1f}, median {took[len(took) // 2]:.1f}, max {took[-1]:.1f}")
PY
