#!/usr/bin/env bash
# The native suite: build on Linux and run every test.
set -euo pipefail
cmake -S . -B build/native -G Ninja -DSU55_WERROR="${SU55_WERROR:-OFF}" \
  -DBUILD_TESTING=ON -DSU55_BUILD_BENCH=ON >/dev/null
cmake --build build/native
ctest --test-dir build/native --output-on-failure -j "$(nproc)"
