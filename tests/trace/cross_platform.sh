#!/usr/bin/env bash
# A trace written by su55.dll under Wine replays on Linux with no difference, and a trace written
# by libsu55.so replays under Wine with no difference; under Wine, two hosts writing one trace at
# once and a host that loads, calls and unloads the library again and again keep every call.
#   cross_platform.sh NATIVE_BUILD WINDOWS_BUILD WORK_FOLDER
# Needs both builds (the native one with its tools and tests) and Wine with WINEPREFIX set.
set -euo pipefail
native=$1 windows=$2 work=$3
if [ ! -x "$native/bin/su55" ] || [ ! -x "$native/bin/trace_host" ]; then
  echo "trace cross-check: skipped, needs the native build's su55 and trace_host in $native"
  exit 0
fi
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine)
mkdir -p "$work"
work=$(cd "$work" && pwd)
# A trace is appended to: every run starts from none.
rm -f "$work"/*.su55trace
windows_path() { echo "Z:${1//\//\\}"; }
fail() { echo "trace cross-check: $*" >&2; exit 1; }
dll=$(windows_path "$PWD/$windows/bin/trace/su55.dll")

SU55_TRACE="$work/windows.su55trace" "$wine" "$windows/bin/trace_host.exe" "$dll" 3 20 |
  tr -d '\r' >"$work/windows.txt"
"$native/bin/su55" replay "$work/windows.su55trace" --library "$native/bin/libsu55.so" ||
  fail "the Wine trace differs on Linux"

SU55_TRACE="$work/linux.su55trace" "$native/bin/trace_host" "$native/bin/trace/libsu55.so" 3 20 \
  >"$work/linux.txt"
cmp -s "$work/windows.txt" "$work/linux.txt" ||
  fail "the hosts' results differ: $(cat "$work/windows.txt" "$work/linux.txt")"
"$wine" "$windows/bin/su55.exe" replay "$(windows_path "$work/linux.su55trace")" \
  --library "$(windows_path "$PWD/$windows/bin/su55.dll")" | tr -d '\r' ||
  fail "the Linux trace differs under Wine"

# Two hosts at once on one trace under Wine: both kept whole, each a segment of its own.
SU55_TRACE="$work/processes.su55trace" "$wine" "$windows/bin/trace_host.exe" "$dll" 2 20 |
  tr -d '\r' >"$work/a.txt" &
first=$!
SU55_TRACE="$work/processes.su55trace" "$wine" "$windows/bin/trace_host.exe" "$dll" 3 20 |
  tr -d '\r' >"$work/b.txt"
wait "$first"
made=$(( $(sed -n 's/^calls \([0-9]*\).*/\1/p' "$work/a.txt") + $(sed -n 's/^calls \([0-9]*\).*/\1/p' "$work/b.txt") ))
stats=$("$native/bin/su55" trace stats "$work/processes.su55trace")
grep -q "^[^:]*: $made calls, 2 binding calls" <<<"$stats" || fail "two hosts made $made calls: $(head -2 <<<"$stats")"
grep -q "^2 segments" <<<"$stats" || fail "two hosts: $(head -2 <<<"$stats")"
! grep -q "damaged" <<<"$stats" || fail "two hosts: $stats"
"$native/bin/su55" replay "$work/processes.su55trace" --library "$native/bin/libsu55.so" >/dev/null ||
  fail "the two hosts' trace differs on Linux"

# Loaded, called and unloaded again and again under Wine: every call of every load kept.
SU55_TRACE="$work/reload.su55trace" "$wine" "$windows/bin/trace_reload.exe" "$dll" 20 5 |
  tr -d '\r' >"$work/reload.txt"
grep -q "^calls 100 " "$work/reload.txt" || fail "reload: $(cat "$work/reload.txt")"
stats=$("$native/bin/su55" trace stats "$work/reload.su55trace")
grep -q "^[^:]*: 100 calls" <<<"$stats" || fail "reload: $(head -2 <<<"$stats")"
grep -q "^20 segments" <<<"$stats" || fail "reload: $(head -2 <<<"$stats")"
"$native/bin/su55" replay "$work/reload.su55trace" --library "$native/bin/libsu55.so" >/dev/null ||
  fail "the reloads' trace differs on Linux"
echo "trace cross-check: both traces replay on the other platform with no difference; two" \
  "hosts at once and 20 loads under Wine kept every call"
