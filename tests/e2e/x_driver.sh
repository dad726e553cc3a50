# Driving a program on an X server of one's own with xdotool, for bash
# scripts that source this file: waiting for what the program shows, typing
# only what the keymap holds, and reading back what it copies.

fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs the command until it succeeds. The program answers at its own pace,
# much slower under the sanitizers or on a busy machine; the limit only
# bounds a failing run.
wait_until() {
  local what=$1 deadline=$((SECONDS + 60))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || fail "waited a minute for $what"
    sleep 0.05
  done
}

# xdotool types a character that the keymap lacks by binding it to a spare
# key for a moment; a busy program that reads the key event after the binding
# has changed again sees another character. So the server gets a keymap with
# every character typed, US and Russian, before the program starts, and
# type_text refuses any other character. The server must run with -noreset:
# else it goes back to its own keymap as soon as its last client disconnects.
use_typing_keymap() {
  local keysym
  setxkbmap -layout us,ru
  on_keymap=()
  for keysym in $(xmodmap -pk | grep -o '0x[0-9a-f]*'); do on_keymap[keysym]=1; done
}

type_text() {
  local i char code
  for ((i = 0; i < ${#1}; i++)); do
    char=${1:i:1}
    # X keysyms of ASCII are the codes themselves, of Cyrillic 0x600 + the KOI8-R code.
    code=$(printf '%s' "$char" | iconv -f UTF-8 -t KOI8-R 2>/dev/null | od -An -tu1) || code=0
    ((code != 0 && on_keymap[code < 128 ? code : 0x600 + code])) ||
      fail "no key for '$char' of '$1': the keymap holds ASCII and Russian letters, and only on a server run with -noreset"
  done
  xdotool type "$1"
}

# Sets `window` to the visible window with that title. Qt may show and drop
# short-lived windows meanwhile, so the window must still be there.
find_window() {
  window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null) || return 1
  window=${window%%$'\n'*}
  xdotool getwindowgeometry "$window" >/dev/null 2>&1
}
window_named() {
  wait_until "a window titled $1" find_window "$1"
  echo "$window"
}
no_window_named() { ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }

# Gives the window the keyboard. Without a window manager nobody else does it
# reliably, and keys typed into a window that has not got it go astray.
has_focus() { [ "$(xdotool getwindowfocus -f 2>/dev/null)" = "$1" ]; }
focus() {
  xdotool windowfocus "$1"
  wait_until "the keyboard focus on window $1" has_focus "$1"
}

# Presses the keys that copy something and prints what the program put on the
# clipboard. A marker put there first tells the program's copy from anything
# older; xclip serves the marker until the program takes the clipboard over.
clipboard_is() { [ "$(xclip -selection clipboard -o 2>/dev/null)" = "$1" ]; }
clipboard_changed_from() { local text; text=$(xclip -selection clipboard -o 2>/dev/null) && [ "$text" != "$1" ]; }
copied_with() {
  local marker='nothing copied yet'
  printf '%s' "$marker" | xclip -selection clipboard -i >/dev/null 2>&1
  wait_until "the marker on the clipboard" clipboard_is "$marker"
  xdotool key "$@"
  wait_until "the program's copy on the clipboard" clipboard_changed_from "$marker"
  xclip -selection clipboard -o
}
