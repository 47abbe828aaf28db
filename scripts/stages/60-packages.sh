#!/usr/bin/env bash
# The packages suite. Makes every package with CPack and uses each as its users would:
# - the Linux tar.gz (native build): unpacked into a scratch prefix; a C program built with
#   pkg-config's flags, a C++ program with find_package, and the minimal hosts the package ships,
#   linked with an rpath from `pkg-config --variable=libdir su55`, and the Fortran test host built
#   from the installed module;
# - the Debian packages (a build with SU55_DEBIAN_PACKAGES): their contents and control fields
#   checked, lintian run on each (no error allowed; its output shown), then, as root, installed
#   with dpkg, the consumers and the minimal hosts built with the system's default paths only
#   (no -I, -L or rpath) and run, and the packages purged, leaving no file behind;
# - the Windows zip (the cross build of the preset windows-library): the C program and the
#   minimal C++ host built with the zip's flags (the C++ host as docs/windows.md builds it, and
#   once without -static, which fails as that page says), and the minimal C host linked by
#   lld-link against the Microsoft-format import library su55.lib alone, each run under Wine.
# In every package the README's links, and those of the reference pages beside it, resolve; the
# manual pages cover every verb and their SEE ALSO is in the packages.
# Prints every package's files and sizes at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."  # the repository, wherever the stage is started from
root="$PWD"
native=build/native
debian=build/packages
windows=build/windows-library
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
    [ -e "$folder/$f" ] || [ -L "$folder/$f" ] || fail "$folder lacks $f"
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

# The README and the reference pages of an installed documentation folder: the pages and the
# pictures of the source tree's docs/ are all there, and every link resolves.
expect_reference() {
  local folder="$1" name="$2" page
  expect_files "$folder" README.md LICENSE
  while IFS= read -r page; do
    expect_files "$folder" "$page"
  done < <(find docs -type f | sort)
  /usr/bin/python3 scripts/check_links.py "$folder" >&2 ||
    fail "$name: links of the installed README or pages do not resolve"
}

# The AMPL imported-function module a package holds: the file pkg-config's amplfunc names (with
# the .pc file of PKG_CONFIG_LIBDIR or the system's), exporting funcadd_ASL alone, and giving the
# build's own function table (native builds only).
check_ampl_module() {
  local expected="$1" name="$2"
  local amplfunc
  amplfunc="$(pkg-config --variable=amplfunc su55)"
  [ "$(readlink -f "$amplfunc")" = "$(readlink -f "$expected")" ] ||
    fail "$name: pkg-config's amplfunc $amplfunc is not $expected"
  [ -f "$amplfunc" ] || fail "$name: $amplfunc is missing"
  case "$amplfunc" in
    *.so)
      [ "$(nm -D --defined-only "$amplfunc" | awk '{print $3}')" = funcadd_ASL ] ||
        fail "$name: $amplfunc exports more than funcadd_ASL"
      if [ -x "$native/bin/ampl_function_table" ]; then
        "$native/bin/ampl_function_table" >"$work/$name-ampl.txt"
        SU55_AMPL_MODULE="$amplfunc" "$native/bin/ampl_function_table" --compare \
          "$work/$name-ampl.txt" >/dev/null || fail "$name: $amplfunc differs from the build's"
      fi
      ;;
  esac
}

# Prints a package's size and, from its unpacked folder, every file with its size.
list_package() {
  echo "--- $(basename "$1"): $(stat -c %s "$1") bytes"
  (cd "$2" && find . \( -type f -o -type l \) -printf '  %s\t%P %l\n' | sort -k2)
}

# Runs a program and compares what it prints with the expected output file.
expect_output() {
  local expected="$1"
  shift
  local output
  output="$("$@" | tr -d '\r')" || fail "$* failed"
  diff <(printf '%s\n' "$output") "$expected" >&2 || fail "$* printed other than $expected"
}

# Builds the minimal hosts shipped in a package's examples folder with the given compilers and
# extra flags and runs each, comparing its output.
check_minimal_hosts() {
  local examples="$1" name="$2"
  shift 2
  # shellcheck disable=SC2068  # the flags are words
  gcc -std=c99 -Wall -Wextra -Wpedantic -Werror "$examples/minimal_host.c" $@ \
    -o "$work/$name-minimal_host_c"
  # shellcheck disable=SC2068
  g++ -std=c++17 -Wall -Wextra -Wpedantic -Werror "$examples/minimal_host.cpp" $@ \
    -o "$work/$name-minimal_host_cxx"
  expect_output tests/packages/minimal_host_c.out "$work/$name-minimal_host_c"
  expect_output tests/packages/minimal_host_cxx.out "$work/$name-minimal_host_cxx"
}

# Builds the Fortran test host from the module a package installs (pkg-config's fortran_module,
# with PKG_CONFIG_LIBDIR's .pc file or the system's) and the given link flags, and runs it; one
# line says so where there is no gfortran.
check_fortran_host() {
  local name="$1"
  shift
  local module
  module="$(pkg-config --variable=fortran_module su55)"
  [ -f "$module" ] || fail "$name: pkg-config's fortran_module $module is missing"
  if ! command -v gfortran >/dev/null; then
    echo "packages: $name: building the Fortran host needs gfortran; skipped"
    return
  fi
  mkdir -p "$work/$name-fortran"
  # shellcheck disable=SC2068  # the flags are words
  gfortran -std=f2003 -Wall -Wextra -Wpedantic -Werror -Wno-compare-reals -J "$work/$name-fortran" \
    "$module" tests/fortran_host/fortran_host.f90 $@ -o "$work/$name-fortran_host"
  "$work/$name-fortran_host" >/dev/null || fail "$name: the Fortran host built from $module fails"
}

# The installed command finds the installed library and prints the package's version and
# catalogue.
check_command() {
  local command="$1" catalogue="$2" version="$3" name="$4"
  [ "$("$command" --version)" = "su55 $version" ] || fail "$name: su55 --version is not $version"
  "$command" list --json | cmp -s - "$catalogue" ||
    fail "$name: su55 list --json differs from the installed catalogue"
  "$command" demo >/dev/null
}

# Builds and runs the consumers against an unpacked tar.gz.
check_linux_prefix() {
  local prefix="$1" name="$2"
  local libdir="$prefix/lib"
  expect_files "$prefix" bin/su55 lib/libsu55.so lib/libsu55.so.0 lib/pkgconfig/su55.pc \
    lib/cmake/su55/su55Config.cmake include/su55/procedure_args.h include/su55/host_binding.h \
    include/su55/version.h share/su55/procedures.json share/doc/su55/LICENSE \
    share/doc/su55/examples/minimal_host.c share/doc/su55/examples/minimal_host.cpp \
    share/su55/scenario.schema.json share/man/man1/su55.1 share/man/man5/su55-scenario.5
  expect_reference "$prefix/share/doc/su55" "$name"
  export PKG_CONFIG_LIBDIR="$libdir/pkgconfig"
  local version library dynamic catalogue pc_libdir
  version="$(pkg-config --modversion su55)"
  library="$(readlink -f "$libdir/libsu55.so")"
  dynamic="$(readelf -d "$library")"
  grep -qE "\(SONAME\) +Library soname: \[libsu55.so.${version%%.*}\]" \
    <<<"$dynamic" || fail "$library: SONAME is not libsu55.so.${version%%.*}"
  expect_split_debug objdump "$library"
  catalogue="$(pkg-config --variable=catalogue su55)"
  cmp -s "$catalogue" "$prefix/share/su55/procedures.json" ||
    fail "$name: pkg-config's catalogue $catalogue is not the installed one"
  cmp -s "$(pkg-config --variable=schema su55)" docs/scenario.schema.json ||
    fail "$name: pkg-config's schema is not the installed scenario schema"
  expect_split_debug objdump "$libdir/su55/su55_ampl.so"
  check_ampl_module "$libdir/su55/su55_ampl.so" "$name"
  pc_libdir="$(pkg-config --variable=libdir su55)"
  [ "$(readlink -f "$pc_libdir")" = "$(readlink -f "$libdir")" ] ||
    fail "$name: pkg-config's libdir $pc_libdir is not $libdir"
  bash scripts/check_hardening.sh "$library" "$prefix/bin/su55" "$libdir/su55/su55_ampl.so" ||
    fail "$name: not hardened"
  # shellcheck disable=SC2046  # the flags are words
  gcc -std=c99 -Wall -Wextra -Wpedantic -Werror tests/packages/c_consumer.c \
    $(pkg-config --cflags --libs su55) -o "$work/$name-c_consumer"
  LD_LIBRARY_PATH="$libdir" "$work/$name-c_consumer" "$version"
  # As docs/building.md tells a host: the run-time path from pkg-config's libdir, so the program
  # starts without LD_LIBRARY_PATH.
  # shellcheck disable=SC2046
  check_minimal_hosts "$prefix/share/doc/su55/examples" "$name" \
    $(pkg-config --cflags --libs su55) "-Wl,-rpath,$pc_libdir"
  # shellcheck disable=SC2046
  check_fortran_host "$name" $(pkg-config --libs su55) "-Wl,-rpath,$pc_libdir"
  unset PKG_CONFIG_LIBDIR

  cmake -S tests/packages/cxx_consumer -B "$work/$name-cxx" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" >/dev/null
  cmake --build "$work/$name-cxx" >/dev/null
  "$work/$name-cxx/cxx_consumer"
  check_command "$prefix/bin/su55" "$prefix/share/su55/procedures.json" "$version" "$name"
  echo "$name: consumers and minimal hosts built and run against the unpacked package"
}

# The link checker finds a broken link and a missing anchor.
mkdir -p "$work/links"
printf '# Title\n[a](missing.md) [b](#title) [c](README.md#none)\n' >"$work/links/README.md"
if /usr/bin/python3 scripts/check_links.py "$work/links" >"$work/links.out" ||
  [ "$(wc -l <"$work/links.out")" != 2 ]; then
  fail "check_links.py does not report the two broken links of $work/links/README.md"
fi

# Linux: the tar.gz.
cmake --preset native -DSU55_WERROR="${SU55_WERROR:-OFF}" >/dev/null
cmake --build --preset native
# The manual pages, against the command just built: su55(1) has a section for every verb the
# command lists (the trace verb's own verbs too), and the example of su55-scenario(5) is a
# scenario the command reads.
verbs() { sed -n '/^Subcommands:/,$s/^  \([a-z][a-z-]*\) .*/\1/p' <<<"$("$@" --help)"; }
for verb in $(verbs "$native/bin/su55"); do
  grep -q "^\.SS \"su55 $verb\b" packaging/su55.1 || fail "su55(1) has no section for $verb"
done
for verb in $(verbs "$native/bin/su55" trace); do
  grep -q "^\.SS \"su55 trace $verb\b" packaging/su55.1 ||
    fail "su55(1) has no section for trace $verb"
done
sed -n '/^\.nf$/,/^\.fi$/p' packaging/su55-scenario.5 | sed -e '1d' -e '$d' -e 's/\\-/-/g' \
  >"$work/manual-scenario.json"
"$native/bin/su55" run --check "$work/manual-scenario.json" >/dev/null ||
  fail "the example of su55-scenario(5) is no scenario the command reads"
rm -rf "$native/packages"
(cd "$native" && cpack -G TGZ >/dev/null)
tgz="$(ls "$native"/packages/su55-*-Linux.tar.gz)"
mkdir -p "$work/tgz"
tar -xzf "$tgz" -C "$work/tgz"
list_package "$tgz" "$work/tgz" >"$work/tgz.list"
check_linux_prefix "$(echo "$work"/tgz/su55-*-Linux)" tgz

# Debian: the packages of the Debian layout.
cmake --preset packages -DSU55_WERROR="${SU55_WERROR:-OFF}" >/dev/null
cmake --build --preset packages
rm -rf "$debian/packages"
# (CPack's notes that the debug files have no SONAME go into the log.)
(cd "$debian" && cpack -G DEB >"$work/cpack-deb.log" 2>&1) || {
  cat "$work/cpack-deb.log" >&2
  fail "cpack -G DEB failed"
}
version="$(sed -n 's/^Version: //p' "$native/su55.pc")"
revision="$(dpkg-parsechangelog -l packaging/changelog -S Version)"
[ "${revision%-*}" = "$version" ] ||
  fail "packaging/changelog's first entry is $revision, not a revision of version $version"
major="${version%%.*}"
runtime="libsu55-$major"
packages=("$runtime" "$runtime-dbgsym" libsu55-dev su55 su55-dbgsym "$runtime-trace"
  "$runtime-trace-dbgsym" su55-doc)
debs=()
for p in "${packages[@]}"; do
  architecture=amd64
  [ "$p" != su55-doc ] || architecture=all  # text and pictures only
  debs+=("$debian/packages/${p}_${revision}_$architecture.deb")
done
made="$(find "$debian/packages" -maxdepth 1 \( -name '*.deb' -o -name '*.ddeb' \) -printf '%f\n' |
  sort | tr '\n' ' ')"
expected="$(for d in "${debs[@]}"; do basename "$d"; done | sort | tr '\n' ' ')"
[ "$made" = "$expected" ] || fail "Debian packages made: $made; expected: $expected"
for deb in "${debs[@]}"; do
  p="$(dpkg-deb -f "$deb" Package)"
  mkdir -p "$work/deb/$p"
  dpkg-deb -x "$deb" "$work/deb/$p"
  list_package "$deb" "$work/deb/$p" >>"$work/deb.list"
  expect_files "$work/deb/$p" "usr/share/doc/$p/copyright" "usr/share/doc/$p/changelog.Debian.gz"
  head -1 "$work/deb/$p/usr/share/doc/$p/copyright" |
    grep -qF 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$p: the copyright file is not machine-readable"
  gzip -t "$work/deb/$p/usr/share/doc/$p/changelog.Debian.gz" || fail "$p: changelog not gzip"
done
# Every file the build installs is in one of the packages (a file installed without a component
# of the packages would be left out of all of them).
DESTDIR="$work/debian-install" cmake --install "$debian" >/dev/null
installed_files="$(cd "$work/debian-install" &&
  find . \( -type f -o -type l \) -printf '%P\n' | sort)"
packaged_files="$(for p in "${packages[@]}"; do
  (cd "$work/deb/$p" && find . \( -type f -o -type l \) -printf '%P\n')
done | sort)"
unpackaged="$(comm -23 <(printf '%s\n' "$installed_files") <(printf '%s\n' "$packaged_files"))"
[ -z "$unpackaged" ] || fail "installed but in no Debian package: $(tr "\n" " " <<<"$unpackaged")"
multiarch="usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
expect_files "$work/deb/$runtime" "$multiarch/libsu55.so.$major" "$multiarch/libsu55.so.$version" \
  "$multiarch/su55/su55_ampl.so"
expect_files "$work/deb/libsu55-dev" "$multiarch/libsu55.so" "$multiarch/pkgconfig/su55.pc" \
  "$multiarch/cmake/su55/su55Config.cmake" usr/include/su55/procedure_args.h \
  usr/include/su55/host_binding.h usr/include/su55/version.h usr/share/su55/procedures.json \
  usr/share/doc/libsu55-dev/examples/minimal_host.c \
  usr/share/doc/libsu55-dev/examples/minimal_host.cpp usr/share/su55/scenario.schema.json
expect_files "$work/deb/su55" usr/bin/su55 usr/share/man/man1/su55.1.gz \
  usr/share/man/man5/su55-scenario.5.gz
expect_reference "$work/deb/su55-doc/usr/share/doc/su55-doc" su55-doc
[ "$(dpkg-deb -f "${debs[-1]}" Architecture)" = all ] || fail "su55-doc is not for every architecture"
for p in libsu55-dev su55; do
  [ "$(dpkg-deb -f "$debian/packages/${p}_${revision}_amd64.deb" Recommends)" = su55-doc ] ||
    fail "$p does not recommend su55-doc"
done
# What the manual pages' SEE ALSO names (a page NAME(SECTION), a file) is in the packages.
for page in "$work/deb/su55"/usr/share/man/man*/*.gz; do
  see_also="$(zcat "$page" | sed -n '/^\.SH SEE ALSO/,/^\.SH /p' | sed 's/\\-/-/g')"
  while read -r reference; do
    [ -n "$reference" ] || continue
    [ -n "$(find "$work/deb" -path "*/usr/share/man/man${reference##* }/${reference% *}.${reference##* }.gz")" ] ||
      fail "$(basename "$page"): SEE ALSO ${reference% *}(${reference##* }) is in no package"
  done < <(sed -n 's/^\.BR \([a-z0-9-]*\) (\([0-9]\)).*/\1 \2/p' <<<"$see_also")
  while read -r file; do
    [ -n "$file" ] || continue
    [ -n "$(find "$work/deb" -path "*$file")" ] ||
      fail "$(basename "$page"): SEE ALSO $file is in no package"
  done < <(sed -n 's/^\.I \(\/.*\)/\1/p' <<<"$see_also")
done
expect_files "$work/deb/$runtime-trace" "$multiarch/su55/trace/libsu55.so.$major" \
  "$multiarch/su55/trace/libsu55.so.$version"
# Every header the build installs is in the development package.
for header in "$native"/generated/include/su55/* "$native"/generated/interface/su55/* \
  interface/include/su55/* host/include/su55/*; do
  expect_files "$work/deb/libsu55-dev" "usr/include/su55/$(basename "$header")"
done
# The library: its SONAME, the shlibs file that gives its users' Depends, and its debug file
# named by its build ID in the -dbgsym package; the command's likewise.
library="$work/deb/$runtime/$multiarch/libsu55.so.$version"
grep -qF "[libsu55.so.$major]" <<<"$(readelf -d "$library")" ||
  fail "$library: SONAME is not libsu55.so.$major"
[ "$(dpkg-deb --ctrl-tarfile "${debs[0]}" | tar -xO ./shlibs)" = \
  "libsu55 $major $runtime (>= $revision)" ] || fail "$runtime: shlibs file is not as expected"
for pair in "$runtime:$multiarch/libsu55.so.$version" "su55:usr/bin/su55" \
  "$runtime-trace:$multiarch/su55/trace/libsu55.so.$version" \
  "$runtime:$multiarch/su55/su55_ampl.so"; do
  p="${pair%%:*}"
  file="$work/deb/$p/${pair#*:}"
  if grep -q '\.debug_info' <<<"$(objdump -h "$file")"; then fail "$file is not stripped"; fi
  id="$(readelf -n "$file" | sed -n 's/.*Build ID: //p')"
  expect_files "$work/deb/$p-dbgsym" "usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
done
for p in "$runtime" su55; do
  depends="$(dpkg-deb -f "$debian/packages/${p}_${revision}_amd64.deb" Depends)"
  grep -q 'libc6 (>= ' <<<"$depends" || fail "$p: Depends lacks dpkg-shlibdeps' libc6: $depends"
done
[ "$(dpkg-deb -f "$debian/packages/su55_${revision}_amd64.deb" Depends | cut -d, -f1)" = \
  "$runtime (= $revision)" ] || fail "su55 does not depend on $runtime (= $revision)"
# The hardening marks on the packaged library and command.
bash scripts/check_hardening.sh "$library" "$work/deb/su55/usr/bin/su55" \
  "$work/deb/$runtime-trace/$multiarch/su55/trace/libsu55.so.$version" \
  "$work/deb/$runtime/$multiarch/su55/su55_ampl.so" || fail "deb: not hardened"

# lintian: no error in any package; its warnings are shown (docs/building.md explains them).
# (As root it notes that it should not run as root; that note is left out.)
lintian_output="$(lintian --info "${debs[@]}" 2>&1 | grep -v 'running with root privileges')" ||
  true
echo "lintian:"
printf '%s\n' "$lintian_output" | grep -v '^N:' | sed 's/^/  /'
if grep -q '^E: ' <<<"$lintian_output"; then fail "lintian reports errors"; fi

# Installed with dpkg: the consumers built with the system's default paths only.
if [ "$(id -u)" -ne 0 ] || ! command -v dpkg >/dev/null; then
  echo "packages: installing the Debian packages needs root and dpkg; skipped"
else
  for p in "${packages[@]}"; do
    if dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q 'installed'; then
      fail "$p is already installed; purge it first (dpkg --purge $p)"
    fi
  done
  installed=yes
  purge() {
    if [ "${installed:-}" = yes ]; then dpkg --purge "${packages[@]}" >/dev/null || true; fi
    installed=
  }
  trap purge EXIT
  dpkg -i "${debs[@]}" >/dev/null
  gcc -std=c99 -Wall -Wextra -Wpedantic -Werror tests/packages/c_consumer.c -lsu55 \
    -o "$work/dpkg-c_consumer"
  "$work/dpkg-c_consumer" "$version"
  cmake -S tests/packages/cxx_consumer -B "$work/dpkg-cxx" -G Ninja \
    -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" >/dev/null
  cmake --build "$work/dpkg-cxx" >/dev/null
  "$work/dpkg-cxx/cxx_consumer"
  check_minimal_hosts /usr/share/doc/libsu55-dev/examples dpkg -lsu55
  check_fortran_host dpkg -lsu55
  # A host's own package would get its Depends on the library from the symbols file.
  mkdir -p "$work/shlibdeps/debian"
  : >"$work/shlibdeps/debian/control"
  # (It warns that the program is not in a package folder; that is so.)
  host_depends="$(cd "$work/shlibdeps" &&
    dpkg-shlibdeps -O "$work/dpkg-minimal_host_c" 2>/dev/null)"
  grep -qF "$runtime (>= 0.1.0)" <<<"$host_depends" ||
    fail "dpkg-shlibdeps gives a host no Depends on $runtime: $host_depends"
  echo "dpkg-shlibdeps for a host: ${host_depends#shlibs:Depends=}"
  [ "$(pkg-config --variable=catalogue su55)" = /usr/share/su55/procedures.json ] ||
    fail "dpkg: pkg-config's catalogue is not /usr/share/su55/procedures.json"
  if [ "$(pkg-config --variable=schema su55)" != /usr/share/su55/scenario.schema.json ] ||
    [ ! -f /usr/share/su55/scenario.schema.json ]; then
    fail "dpkg: pkg-config's schema is not /usr/share/su55/scenario.schema.json"
  fi
  [ -z "$(pkg-config --cflags su55)" ] || fail "dpkg: su55.pc's flags are not the system's own"
  check_ampl_module "/$multiarch/su55/su55_ampl.so" dpkg
  check_command /usr/bin/su55 /usr/share/su55/procedures.json "$version" dpkg
  # gdb finds the debug information of the installed library and command by their build IDs.
  if command -v gdb >/dev/null; then
    for pair in "SU55IF_KRCALC:/$multiarch/libsu55.so.$major" "main:/usr/bin/su55"; do
      where="$(gdb -nx -batch -ex "info line ${pair%%:*}" "${pair#*:}" 2>&1)"
      grep -q '^Line [0-9]* of ".*\.cpp"' <<<"$where" ||
        fail "gdb finds no line information for ${pair%%:*} in ${pair#*:}: $where"
    done
  else
    echo "packages: finding the debug information with gdb needs gdb; skipped"
  fi
  # Purged, the packages leave nothing: no file they listed, no folder only they used.
  listed="$(dpkg -L "${packages[@]}")"
  purge
  trap - EXIT
  left=""
  while IFS= read -r path; do
    [ -n "$path" ] || continue
    if [ -L "$path" ] || [ -f "$path" ]; then
      left+=" $path"
    elif [ -d "$path" ] && ! dpkg -S "$path" >/dev/null 2>&1; then
      left+=" $path/"
    fi
  done <<<"$listed"
  [ -z "$left" ] || fail "purged, the packages left:$left"
  echo "dpkg: installed, consumers and minimal hosts built with the default paths and run, purged"
fi

# Windows: the zip, from the cross build that makes only what it holds (docs/windows.md).
cmake --preset windows-library -DSU55_WERROR="${SU55_WERROR:-OFF}" >/dev/null
cmake --build --preset windows-library
rm -rf "$windows/packages"
(cd "$windows" && cpack -G ZIP >/dev/null)
zip="$(ls "$windows"/packages/su55-*-win64.zip)"
mkdir -p "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$root/$zip")
list_package "$zip" "$work/zip" >"$work/zip.list"
prefix="$(echo "$work"/zip/su55-*-win64)"
expect_files "$prefix" bin/su55.dll bin/su55.dll.debug bin/su55.exe include/su55/procedure_args.h \
  include/su55/host_binding.h include/su55/version.h share/su55/procedures.json README.md LICENSE \
  lib/pkgconfig/su55.pc lib/su55.dll.a lib/su55.lib lib/su55.def examples/minimal_host.c \
  examples/minimal_host.cpp share/su55/scenario.schema.json bin/su55/su55_ampl.dll \
  bin/su55/su55_ampl.dll.debug
expect_reference "$prefix" zip
expect_split_debug x86_64-w64-mingw32-objdump "$prefix/bin/su55.dll"
bash scripts/check_hardening.sh "$prefix/bin/su55.dll" "$prefix/bin/su55.exe" \
  "$prefix/bin/su55/su55_ampl.dll" || fail "zip: not hardened"
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
version="$(pkg-config --modversion su55)"
check_ampl_module "$prefix/bin/su55/su55_ampl.dll" zip
# shellcheck disable=SC2046
x86_64-w64-mingw32-gcc -std=c99 -Wall -Wextra -Wpedantic -Werror tests/packages/c_consumer.c \
  $(pkg-config --cflags --libs su55) -o "$prefix/bin/c_consumer.exe"
# The minimal C++ host without the C++ runtime linked in, which needs its DLLs (below).
# shellcheck disable=SC2046
x86_64-w64-mingw32-g++ -std=c++17 -Wall -Wextra -Wpedantic -Werror \
  "$prefix/examples/minimal_host.cpp" $(pkg-config --cflags --libs su55) \
  -o "$prefix/bin/minimal_host_runtime_dlls.exe"
# shellcheck disable=SC2046
x86_64-w64-mingw32-gcc -std=c99 -Wall -Wextra -Wpedantic -Werror -c \
  "$prefix/examples/minimal_host.c" $(pkg-config --cflags su55) -o "$work/minimal_host.obj"
[ -f "$(pkg-config --variable=fortran_module su55)" ] || fail "zip: pkg-config's fortran_module is missing"
unset PKG_CONFIG_LIBDIR

# su55.lib is an import library in Microsoft's short format: one import member per exported
# name, each naming su55.dll and the plain name (no decoration), and nothing else.
members="$(llvm-readobj-14 "$prefix/lib/su55.lib")"
# The exported names as the installed module-definition file lists them (made from the catalogue).
names="$(sed -n 's/^  \([A-Za-z_][A-Za-z0-9_]*\)$/\1/p' "$prefix/lib/su55.def")"
[ "$(grep -c '^Format: COFF-import-file' <<<"$members")" = "$(wc -l <<<"$names")" ] ||
  fail "su55.lib: not one short import member per exported name"
while IFS= read -r name; do
  grep -qx "Symbol: __imp_$name" <<<"$members" || fail "su55.lib does not import $name"
done <<<"$names"
if grep -q '^Format: COFF-x86-64' <<<"$(grep -A1 '^File: su55.dll$' <<<"$members")"; then
  fail "su55.lib holds object members"
fi
# Linked by lld-link, Microsoft's linker's command line, against su55.lib alone (no mingw import
# library of su55 on its path; mingw-w64's C runtime for the start-up code), it runs under Wine
# and imports su55.dll.
mingw=/usr/x86_64-w64-mingw32/lib
libgcc="$(dirname "$(x86_64-w64-mingw32-gcc -print-libgcc-file-name)")"
lld-link-14 -nologo -out:"$prefix/bin/minimal_host_msvc.exe" -machine:x64 -subsystem:console \
  -entry:mainCRTStartup -nodefaultlib -alternatename:__image_base__=__ImageBase \
  "$mingw/crt2.o" "$mingw/crtbegin.o" "$work/minimal_host.obj" "$prefix/lib/su55.lib" \
  "$mingw/libmingw32.a" "$libgcc/libgcc.a" "$libgcc/libgcc_eh.a" "$mingw/libmoldname.a" \
  "$mingw/libmingwex.a" "$mingw/libmsvcrt.a" "$mingw/libkernel32.a" "$mingw/crtend.o"
imports="$(x86_64-w64-mingw32-objdump -p "$prefix/bin/minimal_host_msvc.exe")"
grep -q 'DLL Name: su55.dll' <<<"$imports" ||
  fail "minimal_host_msvc.exe does not import su55.dll"

export WINEPREFIX="$root/$windows/wineprefix"
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot --init >/dev/null 2>&1 </dev/null || fail "wineboot --init failed for $WINEPREFIX"
wine "$prefix/bin/c_consumer.exe" "$version" | tr -d '\r'
expect_output tests/packages/minimal_host_c.out wine "$prefix/bin/minimal_host_msvc.exe"
# The minimal C++ host built and run in the zip's folder as docs/windows.md shows, the C++
# runtime linked in (-static); it imports nothing but su55.dll and the system's DLLs.
# shellcheck disable=SC2046  # the flags are words
cxx_host="$(
cd "$prefix"
export PKG_CONFIG_LIBDIR="$PWD/lib/pkgconfig"
x86_64-w64-mingw32-g++ -std=c++17 -static examples/minimal_host.cpp \
  $(pkg-config --cflags --libs su55) -o bin/minimal_host.exe
wine bin/minimal_host.exe
)" || fail "the minimal C++ host as docs/windows.md builds it does not build or run"
diff <(tr -d '\r' <<<"$cxx_host") tests/packages/minimal_host_cxx.out >&2 ||
  fail "the minimal C++ host as docs/windows.md builds it printed other than it should"
[ "$(x86_64-w64-mingw32-objdump -p "$prefix/bin/minimal_host.exe" | sed -n 's/.*DLL Name: //p' |
  sort | tr '\n' ' ')" = "KERNEL32.dll msvcrt.dll su55.dll " ] ||
  fail "the minimal C++ host imports more than su55.dll, KERNEL32.dll and msvcrt.dll"
# Without -static it needs libstdc++-6.dll, which is nowhere: as docs/windows.md says, under
# WINEDEBUG=-all it exits with 53 and prints nothing, and Wine's module errors name the DLL.
status=0
silent="$(wine "$prefix/bin/minimal_host_runtime_dlls.exe" 2>&1)" || status=$?
if [ "$status" != 53 ] || [ -n "$silent" ]; then
  fail "a host missing a DLL exits with $status and prints '$silent' under WINEDEBUG=-all"
fi
named="$(WINEDEBUG=-all,err+module wine "$prefix/bin/minimal_host_runtime_dlls.exe" 2>&1)" || true
grep -q 'err:module:import_dll Library libstdc++-6.dll (which is needed by .*) not found' \
  <<<"$named" || fail "WINEDEBUG=-all,err+module does not name the missing DLL: $named"
[ "$(wine "$prefix/bin/su55.exe" --version | tr -d '\r')" = "su55 $version" ] ||
  fail "zip: su55.exe --version is not $version"
echo "zip: the C consumer and the minimal C++ host built with the zip's flags (-static, and"
echo "     without it the missing DLL told as docs/windows.md says), and the minimal C host"
echo "     linked by lld-link against su55.lib, run under Wine"

cat "$work/tgz.list" "$work/deb.list" "$work/zip.list"
echo "packages: every package built, unpacked and consumed"
