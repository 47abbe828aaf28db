#!/usr/bin/env bash
# The main job: installs what building needs (scripts/setup.sh build), configures build/native
# (the native preset) and builds the library and the stand-in host in it (the command build
# preset; tests and benchmarks are built by scripts/test.sh), then runs the built-in
# pressure-swing cycle with `su55 demo`.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build
cmake --preset native -DSU55_WERROR="${SU55_WERROR:-OFF}" >/dev/null
cmake --build --preset command
build/native/bin/su55 demo
