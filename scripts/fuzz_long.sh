#!/usr/bin/env bash
# Long fuzz runs: every target (or the ones named) side by side, one process each, for a number of
# minutes (default 30), each from its committed corpus plus whatever earlier long runs found.
#
#   scripts/fuzz_long.sh [minutes] [target...]
#
# Findings (crashes, broken properties, hangs, leaks) are left in <build>/long/findings/;
# each target's log is <build>/long/<target>.log, and the last lines give its executions and
# coverage. To keep what a run found as regression inputs, minimise it into the committed corpus:
#
#   build/fuzz/bin/fuzz_<target> -merge=1 fuzz/corpus/<target> build/fuzz/long/<target>
#
# SU55_FUZZ_BUILD names another build folder (default build/fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."

minutes="${1:-30}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(procedures format binding scenario)
build="${SU55_FUZZ_BUILD:-build/fuzz}"
out="${build}/long"

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSU55_BUILD_FUZZ=ON -DSU55_BUILD_TESTS=OFF -DSU55_BUILD_TOOLS=OFF -DSU55_BUILD_BENCH=OFF \
  >/dev/null
cmake --build "$build" --target fuzz_targets

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
mkdir -p "$out/findings"
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$out/$target"
  dict=()
  [ -f "fuzz/${target}.dict" ] && dict=(-dict="fuzz/${target}.dict")
  # -error_exitcode and -timeout make a broken property, a crash and a hang all stop the run.
  "$build/bin/fuzz_${target}" "${dict[@]}" -max_total_time=$((minutes * 60)) -timeout=10 \
    -rss_limit_mb=4096 -close_fd_mask=1 -print_final_stats=1 \
    -artifact_prefix="$out/findings/${target}-" \
    "$out/$target" "fuzz/corpus/${target}" >"$out/${target}.log" 2>&1 &
  pids+=($!)
done

status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for target in "${targets[@]}"; do
  log="$out/${target}.log"
  last="$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)"
  executions="$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}' || true)"
  echo "fuzz_${target}: ${executions:-?} executions; ${last}"
  if grep -qE '^(==[0-9]+== ?ERROR|property broken|SUMMARY: )' "$log"; then
    echo "fuzz_${target} found a fault; see $log and $out/findings/" >&2
    status=1
  fi
done
exit "$status"
