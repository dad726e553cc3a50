#!/usr/bin/env bash
# Makes the README's picture of the main window: starts the built program on
# a virtual X server, types a Russian and Latin text and a key with real key
# events, presses Enter in the key field and grabs the window. The picture
# replaces OUTPUT only once the panes are read back through the clipboard and
# hold what was typed and what the cipher makes of it.
#
# Usage: tools/make_screenshot.sh [OUTPUT]   (default: docs/screenshot.png)
# Needs build/bin/tarvil (./scripts/run or ./scripts/test builds it) and the
# packages xvfb, xdotool, x11-xkb-utils, x11-xserver-utils, xclip and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
output=${1:-docs/screenshot.png}
program=build/bin/tarvil
cipher=build/bin/tarvil-cipher

LINES=(
  'Съешь же ещё этих мягких французских булок, да выпей чаю.'
  'The quick brown fox jumps over the lazy dog.'
  'Цифры 0123456789 и знаки остаются как есть!'
)
KEY='ключ'

[ -x "$program" ] && [ -x "$cipher" ] || { echo "No $program: build it first with ./scripts/test" >&2; exit 1; }
for tool in Xvfb xdotool setxkbmap xmodmap xclip import convert; do
  command -v "$tool" >/dev/null ||
    { echo "Needs $tool: apt-get install xvfb xdotool x11-xkb-utils x11-xserver-utils xclip imagemagick" >&2; exit 1; }
done
source tests/e2e/x_driver.sh
export LC_ALL=C.UTF-8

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

# Xvfb picks a free display and writes its number to descriptor 3 once it
# listens; -noreset keeps the typing keymap (see x_driver.sh).
Xvfb -displayfd 3 -noreset -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
wait_until "Xvfb to start" test -s "$work/display"
export DISPLAY=":$(cat "$work/display")"
use_typing_keymap

mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb "$program" &
pids+=($!)
window=$(window_named '^Тарвиль$')
focus "$window"
eval "$(xdotool getwindowgeometry --shell "$window")"

# The input pane has the focus on start. Its text is read back before the key
# is typed; Ctrl+End then drops the selection and leaves the cursor where
# typing left it.
for i in "${!LINES[@]}"; do
  ((i == 0)) || xdotool key Return
  type_text "${LINES[i]}"
done
printf '%s\n' "${LINES[@]}" | head -c -1 > "$work/input.shown"
copied_with ctrl+Home ctrl+shift+End ctrl+c > "$work/input.copied"
cmp -s "$work/input.copied" "$work/input.shown" || fail "the input pane holds '$(cat "$work/input.copied")'"
xdotool key ctrl+End

# The output pane, inside its frame and clear of its scroll bars: the group
# box is 150 pixels high and sits on the 19-pixel status line.
pane="$((WIDTH - 44))x100+14+$((HEIGHT - 150))"
output_pane_colours() { import -window "$window" "$work/shot.png" && convert "$work/shot.png" -crop "$pane" -format %k info:; }
[ "$(output_pane_colours)" = 1 ] || fail "the output pane is not empty before the run"

# Tab moves on to the key field; Enter there runs, and the picture is taken
# once the output pane shows text.
xdotool key Tab
type_text "$KEY"
xdotool key Return
output_pane_shows_text() { [ "$(output_pane_colours)" -gt 1 ]; }
wait_until "the output pane to show the text" output_pane_shows_text

# Then the output pane must hold what the cipher makes of the input.
printf '%s' "$KEY" | iconv -f UTF-8 -t CP1251 > "$work/key"
printf '%s\r\n' "${LINES[@]}" | head -c -2 | iconv -f UTF-8 -t CP1251 > "$work/input"
"$cipher" --key-file "$work/key" "$work/input" | iconv -f CP1251 -t UTF-8 | tr -d '\r' > "$work/output.shown"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 90)) click 1
copied_with ctrl+Home ctrl+shift+End ctrl+c > "$work/output.copied"
cmp -s "$work/output.copied" "$work/output.shown" || fail "the output pane holds '$(cat "$work/output.copied")'"

mkdir -p "$(dirname "$output")"
cp "$work/shot.png" "$output"
echo "Wrote $output"
