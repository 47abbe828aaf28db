#!/usr/bin/env bash
# Builds the benchmark program optimised (Release, -O2) into build/bench and prints the report
# of bench_report.py; arguments are passed on to it (for example --repetitions 20).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DSU55_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench --target su55_bench >/dev/null

# The spline lookup as it was before it kept its setups, built from that revision the same way,
# is measured in the same run. SU55_BENCH_BASELINE names another revision, or "none".
baseline=${SU55_BENCH_BASELINE:-68f205a}
baseline_args=()
if [ "$baseline" != none ] && git rev-parse -q --verify "$baseline^{commit}" >/dev/null 2>&1; then
  rm -rf build/bench-baseline/src
  mkdir -p build/bench-baseline/src
  git archive "$baseline" | tar -x -C build/bench-baseline/src
  cmake -S build/bench-baseline/src -B build/bench-baseline/build -G Ninja \
    -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DSU55_BUILD_TESTS=OFF \
    -DSU55_BUILD_TOOLS=OFF -DSU55_BUILD_BENCH=OFF >/dev/null
  cmake --build build/bench-baseline/build --target su55 >/dev/null
  baseline_args=(--baseline-library "$PWD/build/bench-baseline/build/bin/libsu55.so")
elif [ "$baseline" != none ]; then
  echo "bench_report: revision $baseline not found; the earlier spline lookup is left out" >&2
fi
exec python3 scripts/bench_report.py --program build/bench/bin/su55_bench "${baseline_args[@]}" "$@"
