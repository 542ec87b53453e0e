#!/usr/bin/env bash
# The window's own keys, under a virtual X display, in real time, the sound
# written by SDL's disk audio driver: while the plasma fills the picture
# (from about 4.7 s after the window appears; the window resized to 16:10),
# - Ctrl+F10 steps the scaling from sharp to integer (960x800 whole pixels,
#   centred) to nearest (the 4:3 rectangle without blended pixels) and back,
#   Ctrl+F11 shows the pixels square (320x200 fills 1280x800), then 4:3;
# - Ctrl+F8 mutes the sound and unmutes it again: silence in between, the
#   song before and after;
# - Alt+Pause pauses: the title says "paused", the picture stands still and
#   the sound is silent, and the second Alt+Pause goes on (the picture moves
#   again, the sound comes back, the title is "vellumar");
# - --volume 0 makes no sound at all; the run's WAV still has the song;
# - Ctrl+F12 starts a recording into the capture folder (named like a
#   screenshot, the format from --record-format) and Ctrl+F12 stops it: its
#   picture and sound start at 0 and last the 3 s between the keys (at
#   most: a slow build may fall behind the wall clock).
# The run ends by its time limit (status 124); none of these keys reached the
# program (it would have left the plasma at the first key).
#
#   tests/host/window_controls_test.sh VELLUMAR_BINARY
set -euo pipefail
# shellcheck source=tests/host/scratch_dir.sh
source "$(dirname "$0")/scratch_dir.sh" "$1"

cat > inner.sh <<INNER
#!/usr/bin/env bash
set -u
at() { sleep "\$(python3 -c "import time; print(max(0, \$start + \$1 - time.time()))")"; }
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=sound.raw "$bin" --time-limit 19 > console.txt 2> errors.txt &
pid=\$!
window=\$(xdotool search --sync --name '^vellumar\$' | head -n 1)
start=\$(date +%s.%N)
at 3
xdotool windowmove "\$window" 0 0 windowsize "\$window" 1280 800
xdotool windowfocus --sync "\$window" 2>> xdotool.txt
at 5.5; import -window root sharp.png
xdotool key ctrl+F10
at 6.5; import -window root integer.png
xdotool key ctrl+F10
at 7.5; import -window root nearest.png
xdotool key ctrl+F10 ctrl+F11
at 8.5; import -window root square.png
xdotool key ctrl+F11
at 9.5; xdotool key ctrl+F8
at 11.5; xdotool key ctrl+F8
at 13; xdotool key alt+Pause
at 13.6; import -window root paused-1.png; xdotool getwindowname "\$window" > title-paused.txt
at 14.6; import -window root paused-2.png
at 15; xdotool key alt+Pause
at 15.8; import -window root going-on.png; xdotool getwindowname "\$window" > title-going-on.txt
wait \$pid
echo \$? > status.txt
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=quiet.raw "$bin" --volume 0 --wav song.wav --time-limit 8 > /dev/null 2> errors-quiet.txt
echo \$? > status-quiet.txt
SDL_AUDIODRIVER=dummy "$bin" --record-format mkv --record-size 640x480 --capture-dir caps --time-limit 10 > /dev/null 2> errors-record.txt &
pid=\$!
window=\$(xdotool search --sync --name '^vellumar\$' | head -n 1)
start=\$(date +%s.%N)
xdotool windowfocus --sync "\$window" 2>> xdotool.txt
at 5; xdotool key ctrl+F12
at 8; xdotool key ctrl+F12
wait \$pid
echo \$? > status-record.txt
INNER
chmod +x inner.sh
xvfb-run -a -s "-screen 0 1280x800x24" ./inner.sh

[ "$(cat status.txt)" = 124 ] || { echo "exit status $(cat status.txt), expected 124"; cat errors.txt xdotool.txt; exit 1; }
[ "$(cat status-record.txt)" = 124 ] || { echo "recording: exit status $(cat status-record.txt)"; cat errors-record.txt; exit 1; }
recording=(caps/vellumar-[0-9]*-[0-9]*-[0-9]*.mkv)
[ -f "${recording[0]}" ] || { echo "no recording in caps/"; ls caps; cat errors-record.txt; exit 1; }
grep -q "recording $PWD/${recording[0]} ended" errors-record.txt || { echo "recording: not said"; cat errors-record.txt; exit 1; }
probe="$(ffprobe -v error -show_entries stream=codec_type,start_time:format=duration -of csv=p=0 "${recording[0]}")"
echo "recording ${recording[0]}: $probe"
python3 - "$probe" <<'PY'
import sys
lines = sys.argv[1].split()
streams = [l.split(",") for l in lines[:-1]]
duration = float(lines[-1])
assert sorted(t for t, _ in streams) == ["audio", "video"], streams
assert all(abs(float(s)) < 0.05 for _, s in streams), streams
# 3 s of the wall clock; a slow build (a sanitizer's) may fall behind it.
assert 1.5 <= duration <= 3.6, duration
PY
[ "$(cat status-quiet.txt)" = 124 ] || { echo "--volume 0: exit status $(cat status-quiet.txt)"; cat errors-quiet.txt; exit 1; }
grep -q "paused" title-paused.txt || { echo "the title while paused: $(cat title-paused.txt)"; exit 1; }
[ "$(cat title-going-on.txt)" = vellumar ] || { echo "the title after the pause: $(cat title-going-on.txt)"; exit 1; }

python3 - <<'PY'
import subprocess, sys, struct
w, h = 1280, 800
def rgb(name):
    raw = subprocess.run(["convert", name, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    assert len(raw) == w * h * 3, (name, len(raw))
    return raw
def px(raw, x, y):
    return raw[(y * w + x) * 3:(y * w + x) * 3 + 3]
def lit_box(raw):
    cols = [x for x in range(w) if any(px(raw, x, y) != b"\0\0\0" for y in range(0, h, 4))]
    rows = [y for y in range(h) if any(px(raw, x, y) != b"\0\0\0" for x in range(0, w, 4))]
    return (cols[0], cols[-1], rows[0], rows[-1]) if cols else None
def short_runs(raw, left, right):
    # Runs of one colour shorter than 3 pixels along a few rows: blended
    # pixels between enlarged ones; none where every pixel is 3 or 4 wide.
    n = 0
    for y in (150, 330, 510, 690):
        run, prev = 0, None
        for x in range(left + 4, right - 4):
            c = px(raw, x, y)
            if c == prev:
                run += 1
            else:
                if prev is not None and run < 3:
                    n += 1
                run, prev = 1, c
    return n
failed = False
def check(ok, what):
    global failed
    print(("ok: " if ok else "FAIL: ") + what)
    failed = failed or not ok
shots = {n: rgb(n + ".png") for n in ("sharp", "integer", "nearest", "square", "paused-1", "paused-2", "going-on")}
box = {n: lit_box(r) for n, r in shots.items()}
for n, b in box.items():
    print(n, "lit box", b)
def near(b, want, slack=6):
    return b is not None and all(abs(p - q) <= s for p, q, s in zip(b, want, (slack, slack, slack, slack)))
check(near(box["sharp"], (106, 1172, 0, 799)), "sharp: 4:3 with bars")
check(near(box["integer"], (160, 1119, 0, 799)), "integer: 960x800 whole pixels, centred")
check(near(box["nearest"], (106, 1172, 0, 799)), "nearest: 4:3 with bars")
check(near(box["square"], (0, 1279, 0, 799)), "square pixels: 16:10 fills the window")
sharp_short = short_runs(shots["sharp"], 106, 1173)
nearest_short = short_runs(shots["nearest"], 106, 1173)
integer_short = short_runs(shots["integer"], 160, 1120)
print("runs under 3 pixels: sharp", sharp_short, "nearest", nearest_short, "integer", integer_short)
check(sharp_short > 50, "sharp: smooth steps between the whole pixels")
check(nearest_short <= 2 and integer_short <= 2, "nearest and integer: no blended pixels")
check(shots["paused-1"] == shots["paused-2"], "paused: the picture stands still")
check(shots["paused-2"] != shots["going-on"], "after the pause: the picture moves again")

def loudness(name, a, b):
    # Mean absolute sample of seconds a..b of a raw 48 kHz s16 stereo file.
    data = open(name, "rb").read()[int(a * 48000) * 4:int(b * 48000) * 4]
    n = len(data) // 2
    if n == 0:
        return None
    return sum(abs(v) for v in struct.unpack("<%dh" % n, data[:n * 2])) / n
for what, a, b, sound in (("the song", 6.0, 9.0, True), ("muted", 10.2, 11.2, False),
                          ("unmuted", 12.0, 12.9, True), ("paused", 13.6, 14.7, False),
                          ("going on", 15.8, 17.0, True)):
    level = loudness("sound.raw", a, b)
    print(what, a, "-", b, "s: mean level", level)
    check(level is not None and ((level > 200) if sound else (level < 1)), what)
quiet = loudness("quiet.raw", 5.5, 7.5)
check(quiet == 0, "--volume 0: silence (%s)" % quiet)
song = open("song.wav", "rb").read()[44 + 6 * 192000:44 + 7 * 192000]
check(any(song), "--volume 0: the WAV still has the song")
sys.exit(1 if failed else 0)
PY
echo "window: scaling, aspect, mute, pause and volume as the keys and options ask"
