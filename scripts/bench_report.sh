#!/usr/bin/env bash
# Builds the benchmark program optimised (Release, -O2) into build/bench and prints the report
# of bench_report.py; arguments are passed on to it (for example --repetitions 20).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DSU55_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench --target su55_bench >/dev/null
exec python3 scripts/bench_report.py --program build/bench/bin/su55_bench "$@"
