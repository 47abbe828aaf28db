#!/usr/bin/env bash
# Installs what is missing, then builds the library and the stand-in host into build/native.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/native -G Ninja -DSU55_WERROR="${SU55_WERROR:-OFF}" >/dev/null
cmake --build build/native
