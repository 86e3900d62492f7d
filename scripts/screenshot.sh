#!/usr/bin/env bash
# Takes docs/screenshot.png: VATRI.COM under DOSBox-X, whose shell expands
# PROMPT, after "VATRI" and "VATRI /p", with the shell waiting at the prompt
# that drew the bar.  The picture is the emulator's own
# (tests/dosbox_x/dosbox_x.js, headless).  Run scripts/test.sh once before.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target vatri_com_image vatri_probe_image >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/c"
cp build/VATRI.COM build/tests/dosbox/PROBE.COM "$work/c/"
cp data/VATRI "$work/c/VATRI"
# Row 1 is left blank for the bar.  PROBE CLEAR clears the screen through
# the BIOS: DOSBox-X's own CLS can stop its WebAssembly engine.  Both runs
# would fall in one timer tick and draw the same saying; PROBE TICK waits
# for the next.
cat >"$work/batch.txt" <<'BATCH'
@SET PROMPT=$p$g
@PROBE CLEAR -
@ECHO.
VATRI
@PROBE TICK -
VATRI /p
BATCH
node tests/dosbox_x/dosbox_x.js --drive "$work/c" --batch "$work/batch.txt" \
  --screenshot docs/screenshot.png >"$work/output.txt"
echo "docs/screenshot.png"
