# Shared by scripts/run and scripts/test: install what is missing, then build.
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
  clang libclang-rt-14-dev llvm
  # the writer keeps a file's access list and extended attributes
  libacl1-dev libattr1-dev
)

ensure_packages() {
  local missing=() package
  for package in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Some packages are missing. As root, install them with:" >&2
    echo "  apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}..."
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() {
  local options=(-G Ninja)
  # CI turns warnings into errors; a local build keeps whatever it was configured with.
  [ -n "${CI:-}" ] && options+=(-DTARVIL_WERROR=ON)
  cmake -S . -B build "${options[@]}" >/dev/null
  cmake --build build -j2
}
