#!/usr/bin/env bash
# Instructions per call, counted by callgrind (independent of the machine's load), through the
# plain library, the tracing library with SU55_TRACE unset and the tracing library tracing to a
# file on tmpfs: su55_trace_bench --calls makes 1000 and then 11000 calls, and the difference over
# 10000 calls is one call's cost (the benchmark's own loop, a few instructions, included). The
# instructions the system spends on the file's pages are the kernel's and are not counted.
#
#   scripts/trace_instructions.sh [BUILD_FOLDER]   (default build/native)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/native}"
bench="$build/bin/su55_trace_bench"
[ -x "$bench" ] || { echo "trace_instructions: no $bench (a build with SU55_BUILD_BENCH)" >&2; exit 2; }
folder="${SU55_TRACE_BENCH_FOLDER:-/dev/shm}"
trace="$folder/su55_trace_instructions_$$.su55trace"
trap 'rm -f "$trace"' EXIT

count() {  # library procedure calls [trace]
  rm -f "$trace"
  if [ -n "${4:-}" ]; then export SU55_TRACE="$4"; else unset SU55_TRACE; fi
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bench" --calls "$1" "$2" "$3" 2>&1 |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
per_call() {  # library procedure [trace]
  local few many
  few=$(count "$1" "$2" 1000 "${3:-}")
  many=$(count "$1" "$2" 11000 "${3:-}")
  echo $(( (many - few) / 10000 ))
}

printf '| procedure | plain | tracing library, untraced | traced |\n|---|---:|---:|---:|\n'
for p in SU55IF_KRCALC SU55IF_SIMINFO SU55IF_CBCSPLN PESTHTC; do
  printf '| %s | %s | %s | %s |\n' "$p" "$(per_call "$build/bin/libsu55.so" "$p")" \
    "$(per_call "$build/bin/trace/libsu55.so" "$p")" \
    "$(per_call "$build/bin/trace/libsu55.so" "$p" "$trace")"
done
