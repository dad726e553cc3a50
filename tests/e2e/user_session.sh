#!/usr/bin/env bash
# A user's session with the installed program, driven by real X input events:
# type a Russian and Latin text and a key, run with Enter in the key field,
# save through the save dialog, load a file through the open dialog, run and
# save again, open and close the about box, and quit from the menu. The saved
# files must hold exactly what the cipher makes of the texts.
#
# Usage: user_session.sh BUILD_DIR   (run under xvfb-run: it needs $DISPLAY)
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'kill "$app" 2>/dev/null || true; rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
tarvil="$work/prefix/bin/tarvil"
cipher="$work/prefix/bin/tarvil-cipher"
export HOME=$work LC_ALL=C.UTF-8

fail() { echo "FAIL: $*" >&2; exit 1; }

# Waits until a file exists and has stopped growing.
wait_for_file() {
  for _ in $(seq 100); do
    [ -s "$1" ] && sleep 0.2 && return 0
    sleep 0.1
  done
  fail "no file $1"
}

# The id of the visible window with that title, once it exists. Qt may show
# and drop short-lived windows meanwhile, which makes a single search fail.
window_named() {
  local id
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
    if [ -n "$id" ] && xdotool getwindowgeometry "$id" >/dev/null 2>&1; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  fail "no window titled $1"
}

# Opens the first menu of the menu bar ("Кодирование") and picks the item
# `steps` places down (negative: from the bottom).
choose_from_first_menu() {
  local main steps=$1
  main=$(window_named '^Тарвиль$')
  eval "$(xdotool getwindowgeometry --shell "$main")"
  xdotool mousemove $((X + 30)) $((Y + 10)) click 1
  sleep 0.5
  if [ "$steps" -gt 0 ]; then xdotool key --repeat "$steps" --delay 100 Down; else xdotool key --repeat $((-steps)) --delay 100 Up; fi
  xdotool key Return
}

# Answers the file dialog titled $1 with the path $2.
answer_dialog() {
  window_named "$1" >/dev/null
  sleep 0.5
  xdotool type --delay 15 "$2"
  xdotool key Return
}

"$tarvil" &
app=$!
window_named '^Тарвиль$' >/dev/null
sleep 1

# 1. A typed text and key, run by Enter in the key field, saved.
typed='Привет, World! Съешь ещё.'
xdotool type --delay 60 "$typed"
xdotool key Tab
xdotool type --delay 30 'Key'
xdotool key Return
sleep 0.5
choose_from_first_menu 2                      # Сохранить в файл...
answer_dialog 'Сохранить результат' "$work/typed"
wait_for_file "$work/typed.txt"               # the dialog adds .txt
printf '%s' "$typed" | iconv -f UTF-8 -t CP1251 > "$work/typed.expected-input"
printf 'Key' > "$work/key"
"$cipher" --key-file "$work/key" "$work/typed.expected-input" "$work/typed.expected"
cmp "$work/typed.txt" "$work/typed.expected" || fail "the saved typed text differs"

# 2. A file with LF line breaks loaded, run, saved.
printf 'Line one\nВторая строка\n' | iconv -f UTF-8 -t CP1251 > "$work/loaded-source.txt"
choose_from_first_menu 1                      # Загрузить из файла...
answer_dialog 'Загрузить файл' "$work/loaded-source.txt"
sleep 0.5
main=$(window_named '^Тарвиль$')
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + 60)) $((Y + 230)) click 1   # the key field, which keeps "Key"
xdotool key Return
sleep 0.5
choose_from_first_menu 2
answer_dialog 'Сохранить результат' "$work/loaded.txt"
wait_for_file "$work/loaded.txt"
sed 's/$/\r/' "$work/loaded-source.txt" > "$work/loaded.expected-input"
"$cipher" --key-file "$work/key" "$work/loaded.expected-input" "$work/loaded.expected"
cmp "$work/loaded.txt" "$work/loaded.expected" || fail "the saved loaded text differs"

# 3. The about box opens from the second menu and closes on a click.
xdotool mousemove $((X + 30)) $((Y + 10)) click 1
sleep 0.4
xdotool key Right Down Return
about=$(window_named '^О программе$')
eval "$(xdotool getwindowgeometry --shell "$about")"
xdotool mousemove $((X + 150)) $((Y + 30)) click 1
sleep 0.5
xdotool search --onlyvisible --name '^О программе$' >/dev/null && fail "the about box stayed open"

# 4. Exit from the menu ends the program with exit code 0.
choose_from_first_menu -1                     # Выход
wait "$app" || fail "exit code $?"
app=
echo "PASS: typed, ran, saved, loaded, ran, saved, about box, exit"
