# Shared by the scripts: install what is missing, then build. Debian 12 and
# Debian 13 take the same names; where a name differs between releases, ask
# the machine (dpkg-architecture, dpkg -S) rather than writing a version here.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Everything the build, the program and its tests need from Debian.
PACKAGES=(
  cmake ninja-build g++
  qt6-base-dev qt6-qpa-plugins qt6-translations-l10n
  fonts-liberation2 fonts-dejavu-core
  xvfb xauth xdotool
  # The X-driven tests: setxkbmap and xmodmap set and read the keymap, xclip the clipboard.
  x11-xkb-utils x11-xserver-utils xclip
  libbenchmark-dev
  dpkg-dev file appstream desktop-file-utils man-db lintian
  # the sanitizer build; libclang-rt-dev follows the release's clang
  clang libclang-rt-dev llvm
  # the writer keeps a file's access list and extended attributes
  libacl1-dev libattr1-dev
)

# ./scripts/test also builds the code that needs no window for this
# architecture and runs its tests under qemu-user, unless the machine is one.
EMULATED_ARCH=arm64

# What a build for ARCH needs beside the machine's own packages: Debian's
# cross compilers, qemu-user to run its programs, and ARCH's Qt and libraries
# installed beside the machine's own (multiarch); a package a line.
cross_packages() {
  local arch=$1
  printf '%s\n' "crossbuild-essential-$arch" qemu-user "qt6-base-dev:$arch" "libacl1-dev:$arch" "libattr1-dev:$arch"
}

# Whether NAME (for this machine's architecture, or for all) or NAME:ARCH is
# installed; the package for another architecture alone does not count.
installed() {
  local name=${1%%:*} arch=${1#*:}
  [ "$arch" = "$1" ] && arch=$(dpkg --print-architecture)
  dpkg-query -W -f='${db:Status-Abbrev} ${Architecture}\n' "$name" 2>/dev/null | grep -Eq "^ii +($arch|all)\$"
}

# Installs the packages given that are missing; NAME:ARCH adds ARCH to dpkg first.
ensure_packages() {
  local missing=() architectures=() package arch
  for package in "$@"; do
    installed "$package" && continue
    missing+=("$package")
    arch=${package#*:}
    [ "$arch" != "$package" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch" \
      && architectures+=("$arch")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Some packages are missing. As root, install them with:" >&2
    for arch in $(printf '%s\n' "${architectures[@]}" | sort -u); do
      echo "  dpkg --add-architecture $arch" >&2
    done
    echo "  apt-get update && apt-get install ${missing[*]}" >&2
    exit 1
  fi
  for arch in $(printf '%s\n' "${architectures[@]}" | sort -u); do
    dpkg --add-architecture "$arch"
  done
  echo "Installing ${missing[*]}..."
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures DIR with the options given. CI turns warnings into errors; a
# local build keeps whatever it was configured with.
configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja ${CI:+-DTARVIL_WERROR=ON} "$@" >/dev/null
}

# Configures DIR to build for the Debian architecture ARCH with Debian's cross
# compiler, or as usual when ARCH is the machine's own.
configure_for() {
  local dir=$1 arch=$2
  shift 2
  if [ "$arch" = "$(dpkg --print-architecture)" ]; then
    configure "$dir" "$@"
  else
    configure "$dir" --toolchain cmake/debian-cross.cmake -DTARVIL_TARGET_ARCH="$arch" "$@"
  fi
}

build() {
  configure build
  cmake --build build -j2
}
