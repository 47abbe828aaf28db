#!/usr/bin/env bash
# Installs the Debian packages that are missing for one purpose:
#   scripts/setup.sh build   building the library and the command and running the demo
#   scripts/setup.sh test    (the default) everything scripts/test.sh runs, the build set included
# As root it runs apt-get; otherwise it names what to install and fails.
set -euo pipefail

purpose="${1:-test}"

# Building the library and the stand-in host command.
build_packages=(
  cmake ninja-build g++ make binutils
  libcli11-dev nlohmann-json3-dev
  # build/native is configured once, with its tests and benchmarks (the native preset); the
  # main job builds only the library and the command in it, but configuring finds these.
  googletest libgtest-dev libgmock-dev libbenchmark-dev libgsl-dev
  libamplsolver-dev  # funcadd.h, which the AMPL imported-function module su55_ampl is built to
)

# Testing, one line per suite or tool; add a suite's packages on a line of their own.
test_packages=(
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 wine        # Windows suite
  clang-14 libclang-rt-14-dev clang-format valgrind                 # format, sanitizers, fuzzing
  pkgconf lintian dpkg-dev file xz-utils gzip gdb                   # packages suite
  llvm-14 lld-14                                                    # its import library su55.lib
  libsundials-dev                                                   # examples
  gjh-asl-json coinor-libipopt-dev                                  # su55_ampl under ASL, Ipopt
  gfortran                                                          # the Fortran host test
  python3 python3-jsonschema                                        # catalogue checks
  python3-numpy python3-matplotlib python3-pytest python3-pandas    # Python package and pictures
  python3-setuptools python3-pip python3-venv                       # its offline install
)

case "$purpose" in
  build) packages=("${build_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "setup: usage: scripts/setup.sh [build|test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing Debian packages: ${missing[*]}" >&2
  echo "setup: install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
