#!/usr/bin/env bash
# The benchmark program, built optimised (the bench preset: Release, -O2) into build/bench:
#
#   scripts/bench.sh check                  run every benchmark once, briefly: every procedure
#                                           can be resolved and called and each benchmark's result
#                                           checks out; timings are not looked at (stage 50)
#   scripts/bench.sh report BASELINE [--command-baseline REVISION] [ARG...]
#                                           measure and print the report of bench_report.py
#                                           (ARGs go to it, e.g. --repetitions 20)
#   scripts/bench.sh baseline BASELINE      build BASELINE's library and print its path
#
# BASELINE is a revision whose library is built the same way (with its own configuration, since
# an older tree may have no presets) and loaded into the same run for the comparisons against
# an earlier lookup, or `none`. The spline lookup before it kept its setups is revision 68f205a.
# --command-baseline builds the su55 command of REVISION the same way, and the scenario runs of
# the command beside the benchmark are measured against it in the same run (both loading the
# library under measurement); the run before its argument lists were kept is revision 3b44e95.
# Each revision is built in a folder of its own (build/bench-baseline/REVISION,
# build/bench-command-baseline/REVISION), kept for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: scripts/bench.sh check | report BASELINE [--command-baseline REVISION] [ARG...]" \
    "| baseline BASELINE" >&2
  exit 2
}

# build_revision REVISION FOLDER TARGET TOOLS: builds the revision's TARGET, optimised as the
# benchmark is, in FOLDER/REVISION/build and prints the folder of its binaries.
build_revision() {
  if ! git rev-parse -q --verify "$1^{commit}" >/dev/null 2>&1; then
    echo "bench: revision $1 not found" >&2
    exit 1
  fi
  local base
  base="$2/$(git rev-parse --short "$1^{commit}")"
  rm -rf "$base/src"
  mkdir -p "$base/src"
  git archive "$1" | tar -x -C "$base/src"
  cmake -S "$base/src" -B "$base/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DSU55_BUILD_TESTS=OFF -DSU55_BUILD_TOOLS="$4" \
    -DSU55_BUILD_BENCH=OFF >/dev/null
  cmake --build "$base/build" --target "$3" >/dev/null
  echo "$PWD/$base/build/bin"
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
    command_baseline=none
    if [ "${1:-}" = --command-baseline ]; then
      [ $# -ge 2 ] || usage
      command_baseline="$2"
      shift 2
    fi
    cmake --build --preset bench >/dev/null
    baseline_args=()
    if [ "$baseline" != none ]; then
      bin="$(build_revision "$baseline" build/bench-baseline su55 OFF)" || exit 1
      baseline_args=(--baseline-library "$bin/libsu55.so")
    fi
    if [ "$command_baseline" != none ]; then
      bin="$(build_revision "$command_baseline" build/bench-command-baseline su55_command ON)" ||
        exit 1
      baseline_args+=(--baseline-command "$bin/su55")
    fi
    exec /usr/bin/python3 scripts/bench_report.py --program build/bench/bin/su55_bench \
      "${baseline_args[@]}" "$@"
    ;;
  baseline)
    [ $# -eq 1 ] || usage
    bin="$(build_revision "$1" build/bench-baseline su55 OFF)" || exit 1
    echo "$bin/libsu55.so"
    ;;
  *) usage ;;
esac
