#!/usr/bin/env bash
# The benchmark program, built optimised, run once briefly: it proves that every procedure can
# still be resolved and called and that each benchmark's result checks out. Timings are not
# looked at; scripts/bench_report.sh measures.
set -euo pipefail
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DSU55_BUILD_TESTS=OFF -DSU55_WERROR="${SU55_WERROR:-OFF}" >/dev/null
cmake --build build/bench --target su55_bench
build/bench/bin/su55_bench --benchmark_min_time=0.001 >/dev/null
echo "benchmark program ran; every result checked"
