#!/usr/bin/env bash
# The packages suite: make the Linux tar.gz and .deb and the Windows zip with CPack from the
# native and Windows builds, unpack each into a scratch prefix, and build and run consumers
# against it as a user would: a C program with pkg-config's flags and a C++ program with
# find_package (Linux), and the C program cross-built with mingw-w64 and run under Wine beside
# the zip's su55.dll. Also checks what each package holds and prints its contents and sizes.
set -euo pipefail
root="$PWD"
native=build/native
windows=build/windows
work="$root/build/packages-check"
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "packages: $*" >&2
  exit 1
}

# Fails unless every named file lies below the folder.
expect_files() {
  local folder="$1"
  shift
  for f in "$@"; do
    [ -e "$folder/$f" ] || fail "$folder lacks $f"
  done
}

# The library file is stripped and links to its separate debug information. (Tools' output is
# read whole before grep looks at it: with pipefail, grep -q stopping early would fail the pipe.)
expect_split_debug() {
  local objdump="$1" module="$2"
  local sections
  sections="$("$objdump" -h "$module")"
  grep -q '\.gnu_debuglink' <<<"$sections" || fail "$module has no debug link"
  if grep -q '\.debug_info' <<<"$sections"; then fail "$module is not stripped"; fi
  sections="$("$objdump" -h "$module.debug")"
  grep -q '\.debug_info' <<<"$sections" || fail "$module.debug holds no debug information"
}

# Prints a package's size and, from its unpacked folder, every file with its size.
list_package() {
  echo "--- $(basename "$1"): $(stat -c %s "$1") bytes"
  (cd "$2" && find . \( -type f -o -type l \) -printf '  %s\t%P %l\n' | sort -k2)
}

# Builds and runs both consumers against an unpacked Linux prefix.
check_linux_prefix() {
  local prefix="$1" name="$2"
  local libdir="$prefix/lib"
  expect_files "$prefix" bin/su55 lib/libsu55.so lib/libsu55.so.0 lib/pkgconfig/su55.pc \
    lib/cmake/su55/su55Config.cmake include/su55/procedure_args.h include/su55/host_binding.h \
    include/su55/version.h share/su55/procedures.json share/doc/su55/LICENSE \
    share/doc/su55/README.md
  export PKG_CONFIG_LIBDIR="$libdir/pkgconfig"
  local version library dynamic
  version="$(pkg-config --modversion su55)"
  library="$(readlink -f "$libdir/libsu55.so")"
  dynamic="$(readelf -d "$library")"
  grep -qF "SONAME" <<<"$dynamic" && grep -qF "[libsu55.so.${version%%.*}]" <<<"$dynamic" ||
    fail "$library: SONAME is not libsu55.so.${version%%.*}"
  expect_split_debug objdump "$library"
  bash scripts/check_hardening.sh "$library" "$prefix/bin/su55" || fail "$name: not hardened"
  # shellcheck disable=SC2046  # the flags are words
  gcc -std=c99 -Wall -Wextra -Wpedantic -Werror tests/packages/c_consumer.c \
    $(pkg-config --cflags --libs su55) -o "$work/$name-c_consumer"
  unset PKG_CONFIG_LIBDIR
  LD_LIBRARY_PATH="$libdir" "$work/$name-c_consumer" "$version"

  cmake -S tests/packages/cxx_consumer -B "$work/$name-cxx" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" >/dev/null
  cmake --build "$work/$name-cxx" >/dev/null
  "$work/$name-cxx/cxx_consumer"

  # The installed command finds the installed library and prints the package's version and
  # catalogue.
  [ "$("$prefix/bin/su55" --version)" = "su55 $version" ] || fail "$name: su55 --version is not $version"
  "$prefix/bin/su55" list --json | cmp -s - "$prefix/share/su55/procedures.json" ||
    fail "$name: su55 list --json differs from the installed catalogue"
  "$prefix/bin/su55" demo >/dev/null
  echo "$name: consumers built and run against the unpacked package"
}

# Linux: the tar.gz and the .deb.
cmake -S . -B "$native" -G Ninja -DSU55_WERROR="${SU55_WERROR:-OFF}" >/dev/null
cmake --build "$native"
rm -rf "$native/packages"
(cd "$native" && cpack -G "TGZ;DEB" >/dev/null)
tgz="$(ls "$native"/packages/su55-*-Linux.tar.gz)"
deb="$(ls "$native"/packages/su55_*_amd64.deb)"
mkdir -p "$work/tgz" "$work/deb"
tar -xzf "$tgz" -C "$work/tgz"
dpkg-deb -x "$deb" "$work/deb"
[ "$(dpkg-deb -f "$deb" Package)" = su55 ] || fail "$deb: not package su55"
list_package "$tgz" "$work/tgz" >"$work/tgz.list"
list_package "$deb" "$work/deb" >"$work/deb.list"
check_linux_prefix "$(echo "$work"/tgz/su55-*-Linux)" tgz
check_linux_prefix "$work/deb/usr" deb

# Windows: the zip, from the cross build.
cmake -S . -B "$windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake \
  -DSU55_WERROR="${SU55_WERROR:-OFF}" -DSU55_BUILD_BENCH=OFF -DSU55_BUILD_TOOLS=ON >/dev/null
cmake --build "$windows"
rm -rf "$windows/packages"
(cd "$windows" && cpack -G ZIP >/dev/null)
zip="$(ls "$windows"/packages/su55-*-win64.zip)"
mkdir -p "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$root/$zip")
list_package "$zip" "$work/zip" >"$work/zip.list"
prefix="$(echo "$work"/zip/su55-*-win64)"
expect_files "$prefix" bin/su55.dll bin/su55.dll.debug bin/su55.exe include/su55/procedure_args.h \
  include/su55/host_binding.h include/su55/version.h share/su55/procedures.json README.md LICENSE \
  lib/pkgconfig/su55.pc
expect_split_debug x86_64-w64-mingw32-objdump "$prefix/bin/su55.dll"
bash scripts/check_hardening.sh "$prefix/bin/su55.dll" "$prefix/bin/su55.exe" || fail "zip: not hardened"
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
version="$(pkg-config --modversion su55)"
# shellcheck disable=SC2046
x86_64-w64-mingw32-gcc -std=c99 -Wall -Wextra -Wpedantic -Werror tests/packages/c_consumer.c \
  $(pkg-config --cflags --libs su55) -o "$prefix/bin/c_consumer.exe"
unset PKG_CONFIG_LIBDIR

export WINEPREFIX="$root/$windows/wineprefix"
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot --init >/dev/null 2>&1 </dev/null || fail "wineboot --init failed for $WINEPREFIX"
wine "$prefix/bin/c_consumer.exe" "$version" | tr -d '\r'
[ "$(wine "$prefix/bin/su55.exe" --version | tr -d '\r')" = "su55 $version" ] ||
  fail "zip: su55.exe --version is not $version"
echo "zip: the C consumer built with the zip's flags and run under Wine"

cat "$work/tgz.list" "$work/deb.list" "$work/zip.list"
echo "packages: every package built, unpacked and consumed"
