#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, when any is missing.
# As root it runs apt-get; otherwise it names what to install and fails.
set -euo pipefail

packages=(
  cmake ninja-build g++ make binutils
  googletest libgtest-dev libgmock-dev
  libbenchmark-dev libgsl-dev libcli11-dev nlohmann-json3-dev
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 wine64 wine
  clang-14 libclang-rt-14-dev clang-format valgrind
  libsundials-dev
  python3 python3-jsonschema
  python3-numpy python3-matplotlib python3-pytest python3-setuptools python3-pip python3-venv
)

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
