#!/usr/bin/env bash
# The main job: installs what building needs (scripts/setup.sh build), builds the library and the
# stand-in host into build/native without tests or benchmarks, then runs the built-in
# pressure-swing cycle with `su55 demo`. scripts/test.sh builds and runs everything else.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build
cmake -S . -B build/native -G Ninja -DSU55_WERROR="${SU55_WERROR:-OFF}" \
  -DBUILD_TESTING=OFF -DSU55_BUILD_BENCH=OFF >/dev/null
cmake --build build/native
build/native/bin/su55 demo
