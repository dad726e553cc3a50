#!/usr/bin/env bash
# Installs a package built for another architecture (./scripts/package arm64)
# into a fresh Debian root of that architecture, entered under qemu-user-static
# through binfmt_misc, and tries it there: the tool's round trip in both
# encodings, and the program started on the offscreen platform until it has
# shown its window and loaded a file. Needs root and Debian's mirror; the
# first run makes the root once (several minutes under emulation).
# Usage: packaging/check_emulated_install.sh dist/tarvil_VERSION_ARCH.deb
set -euo pipefail
deb=$(realpath "${1:?usage: $0 PACKAGE.deb}")
arch=$(dpkg-deb -f "$deb" Architecture)
cpu=$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)
. /etc/os-release
suite=$VERSION_CODENAME # the release the package was built against
mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
base=/var/tmp/tarvil-$arch-root-$suite
step() { echo "== $*"; }

for package in debootstrap qemu-user-static; do
  dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^ii' \
    || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$package" >/dev/null
done

# The kernel hands the root's programs to the emulator itself: a format of our
# own, from the magic and mask that Debian's qemu-user-static lists, with the
# emulator opened at once (F) so that it need not be inside the root.
binfmt=/proc/sys/fs/binfmt_misc
format=tarvil-qemu-$cpu
mountpoint -q $binfmt || mount -t binfmt_misc binfmt_misc $binfmt
if [ ! -e $binfmt/qemu-$cpu ] && [ ! -e $binfmt/$format ]; then
  magic=$(awk '$1 == "magic" { print $2 }' "/usr/share/binfmts/qemu-$cpu")
  mask=$(awk '$1 == "mask" { print $2 }' "/usr/share/binfmts/qemu-$cpu")
  echo ":$format:M::$magic:$mask:/usr/bin/qemu-$cpu-static:F" > $binfmt/register
  registered=yes
fi

root=$(mktemp -d "/var/tmp/tarvil-$arch-check-XXXX")
cleanup() {
  for m in dev/pts dev proc; do umount -l "$root/$m" 2>/dev/null || true; done
  rm -rf --one-file-system "$root"
  [ -z "${registered:-}" ] || echo -1 > $binfmt/$format
}
trap cleanup EXIT

if [ ! -x "$base/usr/bin/apt-get" ]; then
  step "making a Debian $VERSION_ID root for $arch once"
  rm -rf "$base"
  debootstrap --arch "$arch" --foreign --variant=minbase "$suite" "$base" ${mirror:+"$mirror"} >/dev/null
  chroot "$base" /debootstrap/debootstrap --second-stage >/dev/null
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
in_root tarvil-cipher --version | head -1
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
# a FIFO there tells when it has got that far, and hands it a text.
step "tarvil -platform offscreen"
in_root bash -c '
  set -euo pipefail
  mkfifo /tmp/text.fifo
  tarvil -platform offscreen /tmp/text.fifo 2> /tmp/tarvil.err &
  program=$!
  exec 3> /tmp/text.fifo # opens once the program opens it to load it
  printf "Привет" >&3
  exec 3>&-
  echo "the window showed and opened the file it was given"
  while ls -l /proc/$program/fd 2>/dev/null | grep -q text.fifo; do sleep 0.2; done # until it has read it all
  kill -TERM $program
  status=0
  wait $program || status=$?
  grep -v -e "^QStandardPaths: " -e "propagateSizeHints" /tmp/tarvil.err && exit 1
  [ $status -eq 143 ] && echo "ended by SIGTERM, with no crash and nothing on standard error"
'
step "the $arch package installs and runs"
