#!/usr/bin/env bash
# The bounded fuzz runs: every libFuzzer target, built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer, runs for a limited time from its committed corpus. A broken
# property, a sanitizer report, a crash, a hang or a leak fails the stage and leaves the input
# that caused it in build/fuzz/findings/. SU55_FUZZ_SECONDS sets the time per target (default 60).
set -euo pipefail

seconds="${SU55_FUZZ_SECONDS:-60}"
CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSU55_WERROR="${SU55_WERROR:-OFF}" \
  -DSU55_BUILD_FUZZ=ON \
  -DSU55_BUILD_TESTS=OFF -DSU55_BUILD_TOOLS=OFF -DSU55_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz --target fuzz_targets

# The targets run side by side, as many at a time as there are processors.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
jobs="$(nproc)"
targets=(procedures format binding scenario trace)
mkdir -p build/fuzz/findings
status=0
pids=()
for target in "${targets[@]}"; do
  work="build/fuzz/corpus/${target}"  # new entries go here; the committed corpus stays as it is
  mkdir -p "$work"
  dict=()
  [ -f "fuzz/${target}.dict" ] && dict=(-dict="fuzz/${target}.dict")
  build/fuzz/bin/fuzz_"${target}" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/findings/${target}-" \
    "$work" "fuzz/corpus/${target}" >"build/fuzz/${target}.log" 2>&1 &
  pids+=($!)
  if [ "${#pids[@]}" -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

for target in "${targets[@]}"; do
  log="build/fuzz/${target}.log"
  summary="$(grep -E '^#[0-9]+.*(DONE|cov:)' "$log" | tail -n 1 || true)"
  echo "fuzz_${target}: ${summary}"
  if grep -qE '^(==[0-9]+== ?ERROR|property broken|SUMMARY: )' "$log"; then
    status=1
    echo "fuzz_${target} found a fault:" >&2
    tail -n 40 "$log" >&2
  fi
done
exit "$status"
