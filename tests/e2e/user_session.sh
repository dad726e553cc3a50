#!/usr/bin/env bash
# A user's session with the installed program, driven by real X input events:
# type a Russian and Latin text, select it with the mouse and copy it, paste
# and undo the paste, type a key, run with Enter in the key field, save
# through the save dialog, load a file through the open dialog, run and
# save again, open and close the about box, and quit from the menu. What each
# step typed or made is read back before the next step: the panes and the
# dialog's file name through the clipboard, the saved files byte for byte
# against what the cipher makes of the texts.
#
# Usage: user_session.sh BUILD_DIR
# Run it under xvfb-run with the server option -noreset (x_driver.sh tells why).
set -euo pipefail
build=$1
work=$(mktemp -d)
app=
trap '[ -z "$app" ] || kill "$app" 2>/dev/null || true; rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
tarvil="$work/prefix/bin/tarvil"
cipher="$work/prefix/bin/tarvil-cipher"
export HOME=$work LC_ALL=C.UTF-8

source "$(dirname "$0")/x_driver.sh"
use_typing_keymap

# A menu is open: the program shows a window besides the main window $main.
menu_open() {
  local shown
  shown=$(xdotool search --onlyvisible --pid "$app" 2>/dev/null) && grep -qvx "$main" <<<"$shown"
}

# The main window's id, focused, with its geometry in X, Y, WIDTH and HEIGHT.
main_window() {
  main=$(window_named '^Тарвиль$')
  focus "$main"
  eval "$(xdotool getwindowgeometry --shell "$main")"
}

# Clicks into a pane and leaves the focus there: the input pane lies in the
# upper half of the window, the output pane just above the status line.
click_pane() {
  main_window
  case $1 in
    input) xdotool mousemove $((X + WIDTH / 2)) $((Y + 110)) click 1 ;;
    output) xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 90)) click 1 ;;
  esac
}

# The whole text of a pane must become the UTF-8 file $2 (lines end in LF).
# A load ends on a thread of its own, and a click that comes while the
# window takes the keyboard back from a dialog may leave the focus where it
# was: the pane is read again until it holds the text, or a minute is up.
pane_holds() {
  click_pane "$1"
  copied_with ctrl+Home ctrl+shift+End ctrl+c > "$work/pane"
  cmp -s "$work/pane" "$2"
}
expect_pane() {
  local deadline=$((SECONDS + 60))
  until pane_holds "$1" "$2"; do
    ((SECONDS < deadline)) || fail "the $1 pane holds '$(cat "$work/pane")', not '$(cat "$2")'"
    sleep 0.05
  done
}

# What the cipher makes of the Windows-1251 file $1 with the key, as the
# file $2 and, as the output pane shows it, as the UTF-8 file $2.shown.
encrypt() {
  "$cipher" --key-file "$work/key" "$1" "$2"
  iconv -f CP1251 -t UTF-8 "$2" | tr -d '\r' > "$2.shown"
}

# Opens the first menu of the menu bar ("Кодирование") and presses the keys.
open_first_menu_and_press() {
  main_window
  xdotool mousemove $((X + 30)) $((Y + 10)) click 1
  wait_until "the menu to open" menu_open
  xdotool key "$@"
}

# Answers the file dialog titled $1 with the path $2, checked before Enter.
answer_dialog() {
  local dialog
  dialog=$(window_named "$1")
  focus "$dialog"
  xdotool key Home shift+End       # the dialog may offer the last name
  type_text "$2"
  copied_with Home shift+End ctrl+c > "$work/dialog-name"
  [ "$(cat "$work/dialog-name")" = "$2" ] || fail "the dialog's file name is '$(cat "$work/dialog-name")', not '$2'"
  xdotool key Return
  wait_until "the dialog titled $1 to close" no_window_named "$1"
}

# The program writes a new file aside and renames it into place, so the file
# is complete once it exists.
saved_file() { wait_until "the file $1" test -e "$1"; }

"$tarvil" &
app=$!

# 1. A typed text and key, run by Enter in the key field, saved.
typed='Привет, World! Съешь ещё.'
printf '%s' "$typed" > "$work/typed.shown-input"
printf 'Key' > "$work/key"
iconv -f UTF-8 -t CP1251 "$work/typed.shown-input" > "$work/typed.expected-input"
encrypt "$work/typed.expected-input" "$work/typed.expected"

main_window                                   # the input pane has the focus
type_text "$typed"
expect_pane input "$work/typed.shown-input"

# The mouse selects the first line by dragging across it, and it is copied;
# a paste at its end is undone again.
main_window
xdotool mousemove $((X + 14)) $((Y + 54)) mousedown 1 mousemove $((X + 100)) $((Y + 54)) \
  mousemove $((X + WIDTH - 40)) $((Y + 54)) mouseup 1
copied_with ctrl+c > "$work/dragged"
cmp -s "$work/dragged" "$work/typed.shown-input" || fail "the drag selected '$(cat "$work/dragged")', not the line"
printf 'вставка' | xclip -selection clipboard -i >/dev/null 2>&1
wait_until "the text to paste on the clipboard" clipboard_is 'вставка'
click_pane input
xdotool key ctrl+End ctrl+v
printf '%sвставка' "$typed" > "$work/pasted.shown-input"
expect_pane input "$work/pasted.shown-input"
xdotool key ctrl+z
expect_pane input "$work/typed.shown-input"
xdotool key Tab                               # on to the key field
type_text 'Key'
xdotool key Return
expect_pane output "$work/typed.expected.shown"
open_first_menu_and_press Down Down Return    # Сохранить в файл...
answer_dialog 'Сохранить результат' "$work/typed"
saved_file "$work/typed.txt"                  # the dialog adds .txt
cmp "$work/typed.txt" "$work/typed.expected" || fail "the saved typed text differs"

# 2. A file with LF line breaks loaded, run, saved.
printf 'Line one\nВторая строка\n' > "$work/loaded.shown-input"
iconv -f UTF-8 -t CP1251 "$work/loaded.shown-input" > "$work/loaded-source.txt"
sed 's/$/\r/' "$work/loaded-source.txt" > "$work/loaded.expected-input"
encrypt "$work/loaded.expected-input" "$work/loaded.expected"

open_first_menu_and_press Down Return         # Загрузить из файла...
answer_dialog 'Загрузить файл' "$work/loaded-source.txt"
expect_pane input "$work/loaded.shown-input"
xdotool key Tab Return                        # the key field still holds "Key"
expect_pane output "$work/loaded.expected.shown"
open_first_menu_and_press Down Down Return
answer_dialog 'Сохранить результат' "$work/loaded.txt"
saved_file "$work/loaded.txt"
cmp "$work/loaded.txt" "$work/loaded.expected" || fail "the saved loaded text differs"

# 3. The about box opens from the second menu and closes on a click.
open_first_menu_and_press Right Down Return   # Справка, О программе...
about=$(window_named '^О программе$')
eval "$(xdotool getwindowgeometry --shell "$about")"
xdotool mousemove $((X + 150)) $((Y + 30)) click 1
wait_until "the about box to close" no_window_named '^О программе$'

# 4. Exit from the menu ends the program with exit code 0.
open_first_menu_and_press Up Return          # Выход
wait_until "the main window to close" no_window_named '^Тарвиль$'
wait "$app" || fail "exit code $?"
app=
echo "PASS: typed, selected with the mouse, pasted, undid, ran, saved, loaded, ran, saved, about box, exit"
