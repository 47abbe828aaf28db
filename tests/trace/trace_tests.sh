#!/usr/bin/env bash
# The tracing library against real hosts, one case per run:
#   trace_tests.sh CASE SU55 HOST TRACE_LIBRARY PLAIN_LIBRARY WORK_FOLDER PYTHON
# threads    a C host on four threads, traced: the same results as the plain library, and every
#            call replayed with no difference (also with --check, and read by trace stats/show)
# python     a Python host on three threads, traced, replayed with no difference
# patched    one recorded output changed by one bit: replay exits 1 naming the call
# killed     a host killed with SIGKILL mid-run: every completed call is in the trace and replays
# full       a trace on a full disk (/dev/full): one line on standard error, same results
# damaged    a torn tail and a damaged record: reported, the other records replayed
# filter     SU55_TRACE_PROCEDURES keeps only the named procedures, whatever separates them; names
#            it does not know are said in one line
# suites     the host interop test, the C host test and the thread tests pass against the tracing
#            library with tracing on, and what they called replays with no difference
# processes  hosts one after the other and at once on one trace: every call of each, each its
#            own segment
# reload     the library loaded, called and unloaded 100 times: every call kept, no descriptor
#            left open
# fork       children forked while a thread writes the trace, or prints with no handler, neither
#            hang nor print another thread's lines; parent and child both traced, readably
# large      one call with a 4096 x 4096 derivative block: recorded whole and replayed
# fifo       SU55_TRACE naming a FIFO nobody reads: refused in one line, the host never blocks
# own        a replay through the tracing library with SU55_TRACE naming the trace it replays
#            leaves that trace as it was
# priorities a thread at real-time priority 50 calling while one at 1 on the same processor holds
#            the trace's locks: no hang, every call recorded (skipped, 77, where not allowed)
# readers_*  the readers' cases of check_readers.py
set -euo pipefail
case_name=$1 su55=$2 host=$3 traced=$4 plain=$5 work=$6 python=$7
here=$(cd "$(dirname "$0")" && pwd)
bin=$(dirname "$su55")
mkdir -p "$work"
trace="$work/$case_name.su55trace"
# A trace is appended to: every case starts from none.
rm -f "$work"/*.su55trace
fail() { echo "trace test $case_name: $*" >&2; exit 1; }
# A command that hangs is the fault: it is stopped, and the case fails.
watchdog() { timeout --kill-after=10 120 "$@"; }
calls_in() { "$su55" trace stats "$1" | sed -n 's/^[^:]*: \([0-9]*\) calls,.*/\1/p'; }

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
    status=0
    out=$("$su55" replay "$trace" --library "$plain") || status=$?
    # A call the kill cut short is no record of its own, and is named as damage.
    [ "$status" -eq 0 ] || fail "replay: $out"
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
    # Cut inside the last record: the block it was in is torn.
    cut=$(PYTHONPATH="$here/../../python" "$python" -c "
from su55.trace import read_trace
print(read_trace('$trace').calls[-1].offset + 20)")
    head -c "$cut" "$trace" >"$work/torn.su55trace"
    out=$("$su55" replay "$work/torn.su55trace" --library "$plain") || fail "torn: $out"
    grep -q "trace damaged: record .*torn" <<<"$out" || fail "torn tail not reported: $out"
    grep -q "all agree" <<<"$out" || fail "$out"
    # A byte changed in the middle: the damaged record is named, the others replayed.
    cp "$trace" "$work/bad.su55trace"
    printf '\x55' | dd of="$work/bad.su55trace" bs=1 seek=$((size / 3)) conv=notrunc status=none
    out=$("$su55" replay "$work/bad.su55trace" --library "$plain") || fail "damaged: $out"
    grep -qE "trace damaged: record [0-9]+ at byte [0-9]+: (checksum mismatch|torn frame|impossible frame length|unwritten bytes)" <<<"$out" ||
      fail "not reported: $out"
    grep -q "all agree" <<<"$out" || fail "$out"
    status=0
    "$su55" replay "$here/trace_tests.sh" >/dev/null 2>"$work/unreadable.txt" || status=$?
    [ "$status" -eq 2 ] || fail "an unreadable trace exited $status"
    grep -q "unreadable trace" "$work/unreadable.txt" || fail "$(cat "$work/unreadable.txt")"
    ;;
  filter)
    for list in "KRCALC,SU55IF_SPLIM" "krcalc; splim" "KRCALC SPLIM" "KRCALC:splim"; do
      rm -f "$trace"
      SU55_TRACE="$trace" SU55_TRACE_PROCEDURES="$list" "$host" "$traced" 1 5 >/dev/null 2>"$work/filter.txt"
      [ ! -s "$work/filter.txt" ] || fail "'$list': $(cat "$work/filter.txt")"
      out=$("$su55" trace stats "$trace")
      [ "$(grep -c '^[A-Z0-9_]*: ' <<<"$out")" -eq 2 ] || fail "'$list': $out"
      "$su55" replay "$trace" --library "$plain" >/dev/null || fail "replay"
    done
    rm -f "$trace"
    SU55_TRACE="$trace" SU55_TRACE_PROCEDURES="KRCALC;NOSUCH" "$host" "$traced" 1 5 >/dev/null 2>"$work/filter.txt"
    [ "$(cat "$work/filter.txt")" = "su55 trace: SU55_TRACE_PROCEDURES names no procedure called NOSUCH; tracing the others" ] ||
      fail "one name unknown: $(cat "$work/filter.txt")"
    rm -f "$trace"
    expected=$("$host" "$plain" 1 5)
    got=$(SU55_TRACE="$trace" SU55_TRACE_PROCEDURES="KRCALX" "$host" "$traced" 1 5 2>"$work/filter.txt")
    [ "$got" = "$expected" ] || fail "results with nothing traced differ"
    [ "$(cat "$work/filter.txt")" = "su55 trace: SU55_TRACE_PROCEDURES names no procedure called KRCALX; tracing ended" ] ||
      fail "nothing known: $(cat "$work/filter.txt")"
    [ ! -e "$trace" ] || fail "a trace was made with nothing to trace"
    ;;
  suites)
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
  processes)
    # One after the other, then two at once, all with the same SU55_TRACE.
    total=0
    for threads in 1 2 1; do
      n=$(SU55_TRACE="$trace" "$host" "$traced" "$threads" 3 | sed -n 's/^calls \([0-9]*\).*/\1/p')
      total=$((total + n))
    done
    SU55_TRACE="$trace" "$host" "$traced" 2 40 >"$work/a.txt" &
    first=$!
    SU55_TRACE="$trace" "$host" "$traced" 3 40 >"$work/b.txt"
    wait "$first"
    for f in "$work/a.txt" "$work/b.txt"; do
      total=$((total + $(sed -n 's/^calls \([0-9]*\).*/\1/p' "$f")))
    done
    stats=$("$su55" trace stats "$trace")
    [ "$(calls_in "$trace")" -eq "$total" ] || fail "$total calls made, the trace holds: $(head -3 <<<"$stats")"
    grep -q "^5 segments" <<<"$stats" || fail "segments: $(head -3 <<<"$stats")"
    grep -q "5 binding calls" <<<"$stats" || fail "bindings: $(head -1 <<<"$stats")"
    ! grep -q "damaged" <<<"$stats" || fail "$stats"
    out=$("$su55" replay "$trace" --library "$plain") || fail "replay: $out"
    ;;
  reload)
    out=$(SU55_TRACE="$trace" "$bin/trace_reload" "$traced" 100 5)
    [ "$out" = "calls 500 descriptors 0" ] || fail "$out"
    stats=$("$su55" trace stats "$trace")
    [ "$(calls_in "$trace")" -eq 500 ] || fail "the trace: $(head -2 <<<"$stats")"
    grep -q "^100 segments" <<<"$stats" || fail "$(head -2 <<<"$stats")"
    out=$("$su55" replay "$trace" --library "$plain") || fail "replay: $out"
    ;;
  fork)
    fork="$bin/trace_fork"
    SU55_TRACE="$trace" watchdog "$fork" "$traced" writer 40 || fail "forks while writing the trace"
    rm -f "$trace"
    SU55_TRACE="$trace" watchdog "$fork" "$traced" printer 40 "$work" || fail "forks while printing"
    # The lines of the printing thread's message alone, its calls not traced.
    SU55_TRACE="$trace" SU55_TRACE_PROCEDURES=SPLIM watchdog "$fork" "$traced" printer 40 "$work" ||
      fail "forks while printing, untraced"
    rm -f "$trace"
    SU55_TRACE="$trace" watchdog "$fork" "$traced" both 10 || fail "parent and child"
    stats=$("$su55" trace stats "$trace")
    [ "$(calls_in "$trace")" -eq 30 ] || fail "$(head -3 <<<"$stats")"
    grep -q "^2 segments: 1 process [0-9]*; 2 process [0-9]*, forked from 1 at call 10" <<<"$stats" ||
      fail "$(head -3 <<<"$stats")"
    ! grep -q "damaged" <<<"$stats" || fail "$stats"
    out=$("$su55" replay "$trace" --library "$plain") || fail "replay: $out"
    ;;
  large)
    expected=$("$host" "$plain" large 4096)
    got=$(SU55_TRACE="$trace" "$host" "$traced" large 4096)
    [ "$got" = "$expected" ] || fail "results differ: '$got' against '$expected'"
    stats=$("$su55" trace stats "$trace")
    grep -q "^SU55IF_TEARVECTOR1D: 1 calls" <<<"$stats" || fail "$stats"
    out=$("$su55" replay "$trace" --library "$plain") || fail "replay: $out"
    ;;
  fifo)
    fifo="$work/trace.fifo"
    rm -f "$fifo"
    mkfifo "$fifo"
    expected=$("$host" "$plain" 1 3)
    got=$(SU55_TRACE="$fifo" watchdog "$host" "$traced" 1 3 2>"$work/fifo.txt") ||
      fail "the host did not finish"
    [ "$got" = "$expected" ] || fail "results differ"
    [ "$(cat "$work/fifo.txt")" = "su55 trace: cannot trace to $fifo: it is a FIFO; a trace goes to a regular file or a device such as /dev/null; tracing ended" ] ||
      fail "$(cat "$work/fifo.txt")"
    ;;
  own)
    SU55_TRACE="$trace" "$host" "$traced" 1 3 >/dev/null
    before=$(cksum <"$trace")
    out=$(SU55_TRACE="$trace" "$su55" replay "$trace" --library "$traced") || fail "replay: $out"
    [ "$(cksum <"$trace")" = "$before" ] || fail "the replay changed the trace it read"
    ;;
  priorities)
    status=0
    out=$(SU55_TRACE="$trace" watchdog "$host" "$traced" priorities 2000 2>"$work/err.txt") || status=$?
    if [ "$status" -eq 77 ]; then cat "$work/err.txt" >&2; exit 77; fi
    [ "$status" -eq 0 ] || fail "exit $status (a hang is stopped at 120 s): $(cat "$work/err.txt")"
    made=${out#priorities calls }
    [ "$(calls_in "$trace")" = "$made" ] || fail "$made calls made, $(calls_in "$trace") in the trace"
    ;;
  readers_agreement)
    SU55_TRACE="$trace" "$host" "$traced" 2 10 >/dev/null
    "$python" "$here/check_readers.py" agreement "$su55" "$plain" "$work" "$trace"
    ;;
  readers_*)
    "$python" "$here/check_readers.py" "${case_name#readers_}" "$su55" "$plain" "$work"
    ;;
  *)
    fail "unknown case"
    ;;
esac
echo "trace test $case_name: passed"
