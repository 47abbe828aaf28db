#!/usr/bin/env bash
# The main job: installs what is missing, builds the library and the stand-in host into
# build/native, then runs the built-in pressure-swing cycle with `su55 demo`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/native -G Ninja -DSU55_WERROR="${SU55_WERROR:-OFF}" >/dev/null
cmake --build build/native
build/native/bin/su55 demo
