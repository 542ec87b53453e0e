#!/usr/bin/env bash
# The window carries the program's icon (_NET_WM_ICON, which task lists and
# title bars show): 64x64, the same pixels as the installed icon files, whose
# bottom corners are clear and whose middle is the purple of the background.
# And F12 saves an aspect-correct screenshot into captures/ (1600x1200 for
# mode 13h, 1440x1080 for text), saying its full path.
#
#   tests/host/window_icon_screenshot_test.sh VELLUMAR_BINARY
set -euo pipefail
# shellcheck source=tests/host/scratch_dir.sh
source "$(dirname "$0")/scratch_dir.sh" "$1"

cat > inner.sh <<INNER
#!/usr/bin/env bash
set -u
SDL_AUDIODRIVER=dummy "$bin" --time-limit 30 > /dev/null 2> errors.txt &
pid=\$!
window=\$(xdotool search --sync --name '^vellumar\$' | head -n 1)
xprop -id "\$window" -notype 32c _NET_WM_ICON > icon.txt
xdotool windowfocus --sync "\$window" key F12 2>> xdotool.txt
for i in \$(seq 100); do ls captures/*.png >/dev/null 2>&1 && break; sleep 0.1; done
sleep 0.5
kill -TERM \$pid
wait \$pid
INNER
chmod +x inner.sh
timeout 60 xvfb-run -a -s '-screen 0 1280x960x24' ./inner.sh || true

# "_NET_WM_ICON = 64, 64, ARGB, ARGB, ..." as decimal numbers.
read -r -a icon < <(sed 's/.*= //; s/,//g' icon.txt)
fail=0
if [ "${#icon[@]}" -ne $((2 + 64 * 64)) ] || [ "${icon[0]}" != 64 ] || [ "${icon[1]}" != 64 ]; then
  echo "FAIL: the window's icon is not 64x64 (${#icon[@]} numbers: ${icon[*]:0:4} ...)"
  cat errors.txt
  exit 1
fi
argb() { printf '%08x' "${icon[$((2 + $2 * 64 + $1))]}"; }
# The V's arms reach the top corners; the bottom ones are clear.
[ "$(argb 0 63)" = 00000000 ] || { echo "FAIL: the bottom corner is $(argb 0 63), not clear"; fail=1; }
# Cell (7, 3) of the 16x16 grid lies in the background above the V's point.
middle=$(argb $((7 * 4 + 2)) $((3 * 4 + 2)))
[ "${middle:0:2}" = ff ] && [ $((16#${middle:6:2})) -gt $((16#${middle:4:2})) ] ||
  { echo "FAIL: the background is $middle, not an opaque purple"; fail=1; }
shot=$(ls captures/*.png 2>/dev/null | head -n 1)
if [ -z "$shot" ]; then
  echo "FAIL: F12 saved no screenshot into captures/"
  cat errors.txt xdotool.txt 2>/dev/null
  fail=1
else
  size=$(identify -format '%wx%h' "$shot")
  case "$size" in
    1600x1200 | 1440x1080) ;;
    *) echo "FAIL: the screenshot is $size, not 1600x1200 or 1440x1080"; fail=1 ;;
  esac
  grep -q "^vellumar: screenshot $work/captures/vellumar-[0-9]\{8\}-[0-9]\{6\}-[0-9]\{3\}\.png\$" errors.txt ||
    { echo "FAIL: the program did not name the screenshot's full path:"; cat errors.txt; fail=1; }
fi
[ "$fail" -eq 0 ] && echo "window: icon 64x64 with a clear bottom corner and purple background; F12 saved $size"
exit "$fail"
