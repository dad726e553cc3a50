#!/usr/bin/env bash
# Checks the tree that a user's machine gets:
#   check_install.sh install BUILD   from `cmake --install BUILD` into a temporary prefix;
#   check_install.sh package BUILD   from the Debian package that CPack builds from BUILD;
#   check_install.sh deb FILE        from a Debian package already built, for any architecture.
set -euo pipefail
mode=$1 build=$2
arch=$(dpkg --print-architecture) # the one the programs are built for
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Every file that is installed, and nothing else: no test or benchmark slips in.
expected_files() {
  printf '%s\n' \
    bin/tarvil \
    bin/tarvil-cipher \
    share/applications/org.example.tarvil.desktop \
    share/doc/tarvil/changelog.gz \
    share/doc/tarvil/copyright \
    share/icons/hicolor/32x32/apps/tarvil.png \
    share/icons/hicolor/scalable/apps/tarvil.svg \
    share/man/man1/tarvil-cipher.1.gz \
    share/man/man1/tarvil.1.gz \
    share/metainfo/org.example.tarvil.metainfo.xml
}

desktop_key() { sed -n "s/^$1=//p" "$2"; }

check_tree() {
  local root=$1 prefix=$1/usr
  diff -u <(expected_files) <(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) \
    || fail "the installed files differ from the list above"

  local desktop=$prefix/share/applications/org.example.tarvil.desktop report
  report=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$report" ] || fail "desktop-file-validate: $report"
  # The menu entry must start a program that is there, handing it the file
  # opened with it, and show an icon that is there.
  local exec
  exec=$(desktop_key Exec "$desktop")
  [ -x "$prefix/bin/${exec%% *}" ] || fail "the desktop entry's Exec is not installed"
  [ "${exec#* }" = %f ] || fail "the desktop entry's Exec does not take the file opened with it: $exec"
  local icon icons=() file
  icon=$(desktop_key Icon "$desktop")
  icons=("$prefix"/share/icons/hicolor/32x32/apps/"$icon".png "$prefix"/share/icons/hicolor/scalable/apps/"$icon".svg)
  for file in "${icons[@]}"; do
    [ -f "$file" ] || fail "no icon $file for Icon=$icon"
  done
  # Checks the metadata and that its launchable names the installed desktop entry.
  appstreamcli validate-tree --no-net --pedantic "$root" >/dev/null \
    || fail "appstreamcli: $(appstreamcli validate-tree --no-net --pedantic "$root" 2>&1)"

  local manual
  for manual in "$prefix"/share/man/man1/tarvil-cipher.1.gz "$prefix"/share/man/man1/tarvil.1.gz; do
    report=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l "$manual" 2>&1 >/dev/null) && [ -z "$report" ] \
      || fail "the manual page $manual does not render cleanly: $report"
    lexgrog "$manual" >/dev/null || fail "the NAME section of $manual cannot be read by whatis"
  done

  run_installed "$prefix/bin/tarvil-cipher" --help >/dev/null || fail "the installed tarvil-cipher does not run"
}

# The package that holds one of Qt's libraries, under the name this release
# gives it (Debian 13 calls Qt's core libqt6core6t64).
qt_library_package() {
  local multiarch
  multiarch=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
  dpkg -S "/usr/lib/$multiarch/$1" | cut -d: -f1
}

# Runs an installed program, under qemu-user when it is built for another architecture.
run_installed() {
  if [ "$arch" = "$(dpkg --print-architecture)" ]; then
    "$@"
  else
    "qemu-$(dpkg-architecture -a "$arch" -qDEB_HOST_GNU_CPU 2>/dev/null)" "$@"
  fi
}

check_package() {
  local deb=$1 depends library package qt_packages=()
  depends=$(dpkg-deb -f "$deb" Depends)
  for library in libQt6Core.so.6 libQt6Gui.so.6 libQt6Widgets.so.6; do
    package=$(qt_library_package "$library") || fail "no package holds $library for $arch"
    qt_packages+=("$package")
  done
  # Computed by dpkg-shlibdeps from the binaries, with what is loaded at run time added.
  for package in libc6 libstdc++6 "${qt_packages[@]}" qt6-qpa-plugins fonts-liberation2; do
    [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] \
      || fail "Depends lacks $package: $depends"
  done
  # Owned by root and writable by no one else.
  dpkg-deb -c "$deb" | awk '$2 != "root/root" || substr($1, 6, 1) == "w" || substr($1, 9, 1) == "w" { bad = 1; print } END { exit bad }' \
    || fail "the entries above have the wrong owner or rights"
  # Debian's own checks of a package, which run offline; errors fail, warnings are shown.
  local report
  report=$(lintian --tag-display-limit 0 --allow-root "$deb" 2>&1) || true
  [ -n "$report" ] && echo "$report" >&2
  ! grep -q '^E:' <<<"$report" || fail "lintian finds errors in the package"
}

check_deb() {
  arch=$(dpkg-deb -f "$1" Architecture)
  check_package "$1"
  dpkg-deb -x "$1" "$work/tree"
  check_tree "$work/tree"
}

case $mode in
  install)
    cmake --install "$build" --prefix "$work/tree/usr" >/dev/null
    check_tree "$work/tree" ;;
  package)
    cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >/dev/null
    deb=("$work"/cpack/*.deb)
    [ ${#deb[@]} -eq 1 ] || fail "expected one package, got: ${deb[*]}"
    check_deb "${deb[0]}" ;;
  deb)
    check_deb "$2" ;;
  *)
    fail "usage: $0 install|package BUILD, or $0 deb FILE" ;;
esac
echo "$mode: the installed tree is complete and valid"
