#!/usr/bin/env bash
# The benchmark program, built optimised (the bench preset: Release, -O2) into build/bench:
#
#   scripts/bench.sh check                  run every benchmark once, briefly: every procedure
#                                           can be resolved and called and each benchmark's result
#                                           checks out; timings are not looked at (stage 50)
#   scripts/bench.sh report BASELINE [ARG...]
#                                           measure and print the report of bench_report.py
#                                           (ARGs go to it, e.g. --repetitions 20)
#   scripts/bench.sh baseline BASELINE      build BASELINE's library and print its path
#
# BASELINE is a revision whose library is built the same way (with its own configuration, since
# an older tree may have no presets) and loaded into the same run for the comparisons against
# an earlier lookup, or `none`. The spline lookup before it kept its setups is revision 68f205a.
# Each revision is built in a folder of its own (build/bench-baseline/REVISION), kept for the next
# run.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/bench.sh check | report BASELINE [ARG...] | baseline BASELINE" >&2
  exit 2
}

# Builds BASELINE's library like the benchmark's and prints its path.
build_baseline() {
  if ! git rev-parse -q --verify "$1^{commit}" >/dev/null 2>&1; then
    echo "bench: revision $1 not found" >&2
    exit 1
  fi
  local base
  base="build/bench-baseline/$(git rev-parse --short "$1^{commit}")"
  rm -rf "$base/src"
  mkdir -p "$base/src"
  git archive "$1" | tar -x -C "$base/src"
  cmake -S "$base/src" -B "$base/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DSU55_BUILD_TESTS=OFF -DSU55_BUILD_TOOLS=OFF \
    -DSU55_BUILD_BENCH=OFF >/dev/null
  cmake --build "$base/build" --target su55 >/dev/null
  echo "$PWD/$base/build/bin/libsu55.so"
}
mode="${1:-}"
[ -n "$mode" ] || usage
shift

cmake --preset bench -DSU55_WERROR="${SU55_WERROR:-OFF}" >/dev/null
case "$mode" in
  check)
    [ $# -eq 0 ] || usage
    cmake --build --preset bench
    build/bench/bin/su55_bench --benchmark_min_time=0.001 >/dev/null
    echo "benchmark program ran; every result checked"
    ;;
  report)
    [ $# -ge 1 ] || usage
    baseline="$1"
    shift
    cmake --build --preset bench >/dev/null
    baseline_args=()
    if [ "$baseline" != none ]; then
      library="$(build_baseline "$baseline")" || exit 1
      baseline_args=(--baseline-library "$library")
    fi
    exec /usr/bin/python3 scripts/bench_report.py --program build/bench/bin/su55_bench \
      "${baseline_args[@]}" "$@"
    ;;
  baseline)
    [ $# -eq 1 ] || usage
    build_baseline "$1"
    ;;
  *) usage ;;
esac
