#!/usr/bin/env bash
# Installs a package built for another architecture (./scripts/package arm64)
# into a fresh Debian root of that architecture, entered under qemu-user
# through binfmt_misc, and tries it there: the tool's round trip in both
# encodings; the program on the offscreen platform until it has shown its
# window and loaded the file it was given; and the program on an X server,
# quit from its menu with exit code 0. Needs root and Debian's mirror; the
# first run makes the root once (several minutes under emulation).
# Usage: packaging/check_emulated_install.sh dist/tarvil_VERSION_ARCH.deb
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "$0: run it as root" >&2; exit 1; }
deb=$(realpath "${1:?usage: $0 PACKAGE.deb}")
step() { echo "== $*"; }

for package in debootstrap dpkg-dev file qemu-user-static xvfb xdotool; do
  dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^ii' \
    || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$package" >/dev/null
done
arch=$(dpkg-deb -f "$deb" Architecture)
cpu=$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)
. /etc/os-release
suite=$VERSION_CODENAME # the release the package was built against
mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
base=/var/tmp/tarvil-$arch-root-$suite
root=$(mktemp -d "/var/tmp/tarvil-$arch-check-XXXX")
binfmt=/proc/sys/fs/binfmt_misc
format=
xserver=
cleanup() {
  [ -z "$xserver" ] || kill "$xserver" 2>/dev/null || true
  for m in tmp/.X11-unix dev/pts dev proc; do umount -l "$root/$m" 2>/dev/null || true; done
  rm -rf --one-file-system "$root"
  [ -z "$format" ] || echo -1 > "$binfmt/$format"
}
trap cleanup EXIT

# The kernel hands the root's programs to a static emulator that it opens at
# once (F), so the emulator need not be inside the root; the format is our
# own, registered last so the kernel tries it first, and removed at the end.
# The magic and mask are those that Debian's qemu packages register.
foreign=
if [ "$arch" != "$(dpkg --print-architecture)" ]; then
  foreign=--foreign
  emulator=$(command -v "qemu-$cpu-static" || command -v "qemu-$cpu")
  file -L "$emulator" | grep -q 'static' || { echo "$emulator is not linked statically" >&2; exit 1; }
  mountpoint -q $binfmt || mount -t binfmt_misc binfmt_misc $binfmt
  IFS=: read -r _ _ _ _ magic mask _ < "/usr/lib/binfmt.d/qemu-$cpu.conf"
  format=tarvil-check-$$
  echo ":$format:M::$magic:$mask:$emulator:F" > $binfmt/register
fi

# debootstrap removes its own folder from the root once the root is complete.
if [ ! -x "$base/usr/bin/apt-get" ] || [ -e "$base/debootstrap" ]; then
  step "making a Debian $VERSION_ID root for $arch once"
  rm -rf "$base"
  debootstrap --arch "$arch" $foreign --variant=minbase "$suite" "$base" ${mirror:+"$mirror"} >/dev/null
  [ -z "$foreign" ] || chroot "$base" /debootstrap/debootstrap --second-stage >/dev/null
fi
cp -a "$base/." "$root/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
cp "$deb" "$root/tmp/"

in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

step "$(in_root uname -m): installing ${deb##*/}"
in_root apt-get update -qq
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "/tmp/${deb##*/}" >/dev/null
in_root dpkg -s tarvil | grep -E '^(Status|Architecture|Version):'
file -L "$root/usr/bin/tarvil" "$root/usr/bin/tarvil-cipher" | sed "s|$root||"

step "tarvil-cipher"
in_root tarvil-cipher --version | sed -n 1p
in_root bash -c '
  set -euo pipefail
  printf "ключ" > /tmp/key
  text="Привет, мир! Hello, world! 😀"
  secret=$(printf "%s" "$text" | tarvil-cipher -e utf-8 -k /tmp/key)
  back=$(printf "%s" "$secret" | tarvil-cipher -d -e utf-8 -k /tmp/key)
  echo "utf-8: $text -> $secret -> $back"
  [ "$back" = "$text" ] && [ "$secret" != "$text" ]
  printf "%s" "$text" | iconv -f utf-8 -t cp1251 -c > /tmp/text
  printf "ключ" | iconv -f utf-8 -t cp1251 > /tmp/key1251
  tarvil-cipher -k /tmp/key1251 /tmp/text /tmp/secret
  tarvil-cipher -d -k /tmp/key1251 /tmp/secret /tmp/back
  cmp /tmp/text /tmp/back && echo "windows-1251: $(stat -c %s /tmp/text) bytes back byte for byte"
'

# The program loads the file named on its command line once its window shows:
# a FIFO there tells when it has got that far, and hands it a text. Nothing
# quits a program on the offscreen platform but a signal.
step "tarvil -platform offscreen"
in_root bash -c '
  set -euo pipefail
  mkfifo /tmp/text.fifo
  tarvil -platform offscreen /tmp/text.fifo 2> /tmp/tarvil.err &
  program=$!
  exec 3> /tmp/text.fifo # opens once the program opens it to load it
  printf "Привет" >&3
  exec 3>&-
  while ls -l /proc/$program/fd 2>/dev/null | grep -q text.fifo; do sleep 0.2; done # until it has read it all
  echo "the window showed and loaded the file it was given"
  kill -TERM $program
  status=0
  wait $program || status=$?
  ! grep -v -e "^QStandardPaths: " -e "propagateSizeHints" /tmp/tarvil.err
  [ $status -eq 143 ] && echo "SIGTERM ended it, with no crash and no message"
'

# On an X server outside the root, as a desktop shows it: the window opens,
# and "Выход" in its first menu ends the program with exit code 0.
step "tarvil on X, quit from its menu"
number=50
while [ -e /tmp/.X11-unix/X$number ] || [ -e /tmp/.X$number-lock ]; do number=$((number + 1)); done
export DISPLAY=:$number
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
xserver=$!
until [ -S /tmp/.X11-unix/X$number ]; do sleep 0.1; done
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
# Started straight from here, so that $! is the program's own process.
chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 DISPLAY="$DISPLAY" \
  tarvil 2> "$root/tmp/tarvil-x.err" &
program=$!
window=$(timeout 300 xdotool search --sync --onlyvisible --name '^Тарвиль$' | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "the window is up, ${WIDTH}x$HEIGHT"
xdotool mousemove $((X + 30)) $((Y + 10)) click 1 # "Кодирование"
timeout 300 bash -c "until xdotool search --onlyvisible --pid $program | grep -qvx $window; do sleep 0.2; done"
xdotool key Up Return # its last item, "Выход"
status=0
timeout 300 tail --pid="$program" -f /dev/null
wait "$program" || status=$?
[ -s "$root/tmp/tarvil-x.err" ] && grep -v "^QStandardPaths: " "$root/tmp/tarvil-x.err" && exit 1
[ $status -eq 0 ] || { echo "exit code $status" >&2; exit 1; }
echo "the program quit from its menu with exit code 0"

step "the $arch package installs and runs"
