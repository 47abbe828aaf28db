#!/usr/bin/env bash
# Fuzz runs: every libFuzzer target (or the ones named), built with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer (the fuzz preset, build/fuzz), each for a number of seconds:
#
#   scripts/fuzz.sh SECONDS [target...]
#
# scripts/stages/40-fuzz.sh runs every target for SU55_FUZZ_SECONDS (default 60); a long run is
# the same with more time, e.g. `scripts/fuzz.sh 1800` (30 minutes each) or
# `scripts/fuzz.sh 7200 format`. The targets run side by side, SU55_FUZZ_JOBS at a time (default:
# the number of processors). Each starts from its committed corpus plus what earlier runs found
# (build/fuzz/corpus/<target>; the committed corpus stays as it is). A broken property, a
# sanitizer report, a crash, a hang or a leak fails the run and leaves the input that caused it
# in build/fuzz/findings/; each target's log is build/fuzz/<target>.log. To keep what runs found
# as regression inputs, minimise it into the committed corpus:
#
#   build/fuzz/bin/fuzz_<target> -merge=1 fuzz/corpus/<target> build/fuzz/corpus/<target>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh SECONDS [target...]" >&2
  exit 2
fi
shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(procedures format binding scenario trace)
out=build/fuzz

cmake --preset fuzz -DSU55_WERROR="${SU55_WERROR:-OFF}" >/dev/null
cmake --build --preset fuzz

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
jobs="${SU55_FUZZ_JOBS:-$(nproc)}"
mkdir -p "$out/findings"
status=0
pids=()
for target in "${targets[@]}"; do
  work="$out/corpus/${target}"
  mkdir -p "$work"
  dict=()
  [ -f "fuzz/${target}.dict" ] && dict=(-dict="fuzz/${target}.dict")
  # -timeout makes a hang a finding; a broken property, a crash and a leak stop the target.
  "$out/bin/fuzz_${target}" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1 \
    -artifact_prefix="$out/findings/${target}-" \
    "$work" "fuzz/corpus/${target}" >"$out/${target}.log" 2>&1 &
  pids+=($!)
  if [ "${#pids[@]}" -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

for target in "${targets[@]}"; do
  log="$out/${target}.log"
  summary="$(grep -E '^#[0-9]+.*(DONE|cov:)' "$log" | tail -n 1 || true)"
  executions="$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}' || true)"
  echo "fuzz_${target}: ${executions:-?} executions; ${summary}"
  if grep -qE '^(==[0-9]+== ?ERROR|property broken|SUMMARY: )' "$log"; then
    status=1
    echo "fuzz_${target} found a fault (see $log and $out/findings/):" >&2
    tail -n 40 "$log" >&2
  fi
done
exit "$status"
