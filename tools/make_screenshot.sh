#!/usr/bin/env bash
# Makes the README's picture of the main window: starts the built program on
# a virtual X server, types a Russian and Latin text and a key with real key
# events, presses Enter in the key field and grabs the window.
#
# Usage: tools/make_screenshot.sh [OUTPUT]   (default: docs/screenshot.png)
# Needs build/bin/tarvil (./scripts/run or ./scripts/test builds it) and the
# packages xvfb, xdotool and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
output=${1:-docs/screenshot.png}
program=build/bin/tarvil

LINES=(
  'Съешь же ещё этих мягких французских булок, да выпей чаю.'
  'The quick brown fox jumps over the lazy dog.'
  'Цифры 0123456789 и знаки остаются как есть!'
)
KEY='ключ'

[ -x "$program" ] || { echo "No $program: build it first with ./scripts/test" >&2; exit 1; }
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "Needs $tool: apt-get install xvfb xdotool imagemagick" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to descriptor 3 once it listens.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"

mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb "$program" &
pids+=($!)
window=$(xdotool search --sync --onlyvisible --name '^Тарвиль$' | head -n 1)
xdotool windowfocus --sync "$window"
sleep 0.5

# Letters missing from the keyboard map are typed through a key that xdotool
# remaps for each one; a slow pace gives the program time to see each new map.
type_slowly() { xdotool type --delay 60 "$1"; }

# The input pane has the focus on start; Tab moves on to the key field.
for i in "${!LINES[@]}"; do
  ((i == 0)) || xdotool key Return
  type_slowly "${LINES[i]}"
done
xdotool key Tab
type_slowly "$KEY"
xdotool key Return
sleep 0.5

mkdir -p "$(dirname "$output")"
import -window "$window" "$output"
echo "Wrote $output"
