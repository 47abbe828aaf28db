#!/usr/bin/env bash
# The tracing library against real hosts, one case per run:
#   trace_tests.sh CASE SU55 HOST TRACE_LIBRARY PLAIN_LIBRARY WORK_FOLDER PYTHON
# threads  a C host on four threads, traced: the same results as the plain library, and every
#          call replayed with no difference (also with --check, and read by trace stats/show)
# python   a Python host on three threads, traced, replayed with no difference
# patched  one recorded output changed by one bit: replay exits 1 naming the call
# killed   a host killed with SIGKILL mid-run: every completed call is in the trace and replays
# full     a trace on a full disk (/dev/full): one line on standard error, same results
# damaged  a torn tail and a damaged record: reported, the records before them replayed
# filter   SU55_TRACE_PROCEDURES keeps only the named procedures
# suites   the host interop test, the C host test and the thread tests pass against the tracing
#          library with tracing on, and what they called replays with no difference
set -euo pipefail
case_name=$1 su55=$2 host=$3 traced=$4 plain=$5 work=$6 python=$7
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
trace="$work/$case_name.su55trace"
fail() { echo "trace test $case_name: $*" >&2; exit 1; }

case "$case_name" in
  threads)
    expected=$("$host" "$plain" 4 60)
    got=$(SU55_TRACE="$trace" "$host" "$traced" 4 60)
    [ "$got" = "$expected" ] || fail "traced results differ: '$got' against '$expected'"
    untraced=$(env -u SU55_TRACE "$host" "$traced" 4 60)
    [ "$untraced" = "$expected" ] || fail "untraced results differ: '$untraced'"
    "$su55" replay "$trace" --library "$plain" >"$work/replay.txt" || fail "replay: $(cat "$work/replay.txt")"
    grep -q "replayed 3120 calls" "$work/replay.txt" || fail "$(head -1 "$work/replay.txt")"
    "$su55" replay --check "$trace" --library "$plain" >"$work/check.txt" ||
      fail "replay --check: $(head -5 "$work/check.txt")"
    "$su55" trace stats "$trace" | grep -q "^SU55IF_CBCSPLN: 240 calls" || fail "trace stats"
    "$su55" trace show --json "$trace" >/dev/null || fail "trace show --json"
    "$su55" trace show --csv "$trace" >"$work/show.csv" || fail "trace show --csv"
    head -1 "$work/show.csv" | grep -q '^record,' || fail "trace show --csv: $(head -1 "$work/show.csv")"
    ;;
  python)
    SU55_LIBRARY="$traced" SU55_TRACE="$trace" "$python" "$here/python_host.py" 10 >/dev/null
    out=$("$su55" replay "$trace" --library "$plain") || fail "replay: $out"
    grep -q "replayed [0-9]* calls.*all agree bit for bit" <<<"$out" || fail "$out"
    ;;
  patched)
    SU55_TRACE="$trace" "$host" "$traced" 2 10 >/dev/null
    record=$("$python" "$here/patch_trace.py" "$trace" "$work/patched.su55trace" SU55IF_KR2CALC)
    status=0
    out=$("$su55" replay "$work/patched.su55trace" --library "$plain") || status=$?
    [ "$status" -eq 1 ] || fail "replay of the patched trace exited $status: $out"
    grep -q "record $record (.*) SU55IF_KR2CALC: output 1\[1\]: recorded" <<<"$out" ||
      fail "the difference does not name record $record: $out"
    ;;
  killed)
    status=0
    SU55_TRACE="$trace" "$host" "$traced" 4 100000 25 2>"$work/killed.txt" >/dev/null || status=$?
    [ "$status" -eq 137 ] || fail "the host was not killed (exit $status)"
    completed=$(sed -n 's/^completed //p' "$work/killed.txt")
    out=$("$su55" replay "$trace" --library "$plain") || fail "replay: $out"
    replayed=$(sed -n 's/^replayed \([0-9]*\) calls.*/\1/p' <<<"$out" | head -1)
    [ "$replayed" -ge "$completed" ] || fail "$completed calls completed, $replayed replayed"
    ;;
  full)
    [ -w /dev/full ] || { echo "trace test full: skipped, needs /dev/full"; exit 0; }
    expected=$("$host" "$plain" 2 20)
    got=$(SU55_TRACE=/dev/full "$host" "$traced" 2 20 2>"$work/full.txt")
    [ "$got" = "$expected" ] || fail "results on a full disk differ: '$got'"
    [ "$(grep -c 'su55 trace:' "$work/full.txt")" -eq 1 ] || fail "$(cat "$work/full.txt")"
    grep -q "No space left on device" "$work/full.txt" || fail "$(cat "$work/full.txt")"
    ;;
  damaged)
    SU55_TRACE="$trace" "$host" "$traced" 2 10 >/dev/null
    size=$(stat -c %s "$trace")
    head -c $((size - 5)) "$trace" >"$work/torn.su55trace"
    out=$("$su55" replay "$work/torn.su55trace" --library "$plain") || fail "torn: $out"
    grep -q "trace damaged: record .*torn frame" <<<"$out" || fail "torn tail not reported: $out"
    grep -q "all agree" <<<"$out" || fail "$out"
    # A byte changed in the middle: the records before it are replayed.
    cp "$trace" "$work/bad.su55trace"
    printf '\x55' | dd of="$work/bad.su55trace" bs=1 seek=$((size / 2)) conv=notrunc status=none
    out=$("$su55" replay "$work/bad.su55trace" --library "$plain") || fail "damaged: $out"
    # Inside a payload the checksum finds it, inside a frame's length the length does.
    grep -qE "trace damaged: record [0-9]+ at byte [0-9]+: (checksum mismatch|torn frame|impossible frame length)" <<<"$out" ||
      fail "not reported: $out"
    grep -q "all agree" <<<"$out" || fail "$out"
    status=0
    "$su55" replay "$here/trace_tests.sh" >/dev/null 2>"$work/unreadable.txt" || status=$?
    [ "$status" -eq 2 ] || fail "an unreadable trace exited $status"
    grep -q "unreadable trace" "$work/unreadable.txt" || fail "$(cat "$work/unreadable.txt")"
    ;;
  filter)
    SU55_TRACE="$trace" SU55_TRACE_PROCEDURES="KRCALC,SU55IF_SPLIM" "$host" "$traced" 1 5 >/dev/null
    out=$("$su55" trace stats "$trace")
    [ "$(grep -c '^[A-Z0-9_]*: ' <<<"$out")" -eq 2 ] || fail "$out"
    "$su55" replay "$trace" --library "$plain" >/dev/null || fail "replay"
    ;;
  suites)
    bin=$(dirname "$su55")
    # The interop test loads the library from its own folder; the others are linked against it.
    cp "$bin/test_interop" "$traced" "$work/"
    SU55_TRACE="$work/interop.su55trace" "$work/test_interop" --gtest_brief=1 >"$work/interop.txt" 2>&1 ||
      fail "test_interop under the tracing library: $(tail -5 "$work/interop.txt")"
    for program in c_host test_threads; do
      [ -x "$bin/$program" ] || continue
      SU55_TRACE="$work/$program.su55trace" LD_LIBRARY_PATH="$(dirname "$traced")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
        "$bin/$program" >"$work/$program.txt" 2>&1 ||
        fail "$program under the tracing library: $(tail -5 "$work/$program.txt")"
    done
    for t in "$work"/*.su55trace; do
      out=$("$su55" replay "$t" --library "$plain") || fail "replay of $(basename "$t"): $out"
    done
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "trace test $case_name: passed"
