#!/usr/bin/env bash
# Takes docs/screenshot.png: VATRI.COM in DOSBox, run under a virtual X
# display, after "VATRI" and "VATRI /p".  DOSBox's own shell does not expand
# PROMPT, so the test probe shows the root shell's prompt as a DOS shell
# would and waits at it; DOSBox's screenshot key (Ctrl+F5) then saves the
# screen.  Run scripts/setup.sh once before.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
cmake --build build --target vatri_com_image vatri_probe_image >/dev/null

work=$(mktemp -d)
xvfb_pid="" dosbox_pid=""
trap 'kill $dosbox_pid $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/c" "$work/capture"
cp build/VATRI.COM build/tests/dosbox/PROBE.COM "$work/c/"
cp data/VATRI "$work/c/VATRI"
cat >"$work/dosbox.conf" <<CONF
[sdl]
output=surface
[dosbox]
machine=svga_s3
captures=$work/capture
[cpu]
cycles=max
[mixer]
nosound=true
[autoexec]
mount c "$work/c"
c:
SET PROMPT=\$p\$g
CLS
VATRI
@PROBE TICK -
VATRI /p
@ECHO READY > READY.TXT
@PROBE SHOW -
CONF

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
DISPLAY=$display HOME=$work SDL_AUDIODRIVER=dummy \
  dosbox -conf "$work/dosbox.conf" -noconsole >"$work/dosbox.log" 2>&1 &
dosbox_pid=$!

for _ in $(seq 50); do
  [ -e "$work/c/READY.TXT" ] && break
  sleep 0.2
done
[ -e "$work/c/READY.TXT" ] || { echo "DOSBox did not reach the prompt" >&2; exit 1; }
sleep 1
window=$(DISPLAY=$display xdotool search --sync --pid "$dosbox_pid" 2>/dev/null | head -1)
DISPLAY=$display xdotool mousemove --window "$window" 10 10 key --window "$window" ctrl+F5 \
  2>/dev/null
for _ in $(seq 25); do
  shot=$(ls "$work"/capture/*.png 2>/dev/null | head -1 || true)
  [ -n "$shot" ] && break
  sleep 0.2
done
[ -n "$shot" ] || { echo "DOSBox saved no screenshot" >&2; exit 1; }
cp "$shot" "$root/docs/screenshot.png"
echo "docs/screenshot.png"
