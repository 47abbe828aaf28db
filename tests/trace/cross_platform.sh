#!/usr/bin/env bash
# A trace written by su55.dll under Wine replays on Linux with no difference, and a trace written
# by libsu55.so replays under Wine with no difference.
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
windows_path() { echo "Z:${1//\//\\}"; }

SU55_TRACE="$work/windows.su55trace" "$wine" "$windows/bin/trace_host.exe" \
  "$(windows_path "$PWD/$windows/bin/trace/su55.dll")" 3 20 | tr -d '\r' >"$work/windows.txt"
"$native/bin/su55" replay "$work/windows.su55trace" --library "$native/bin/libsu55.so" ||
  { echo "trace cross-check: the Wine trace differs on Linux" >&2; exit 1; }

SU55_TRACE="$work/linux.su55trace" "$native/bin/trace_host" "$native/bin/trace/libsu55.so" 3 20 \
  >"$work/linux.txt"
cmp -s "$work/windows.txt" "$work/linux.txt" ||
  { echo "trace cross-check: the hosts' results differ: $(cat "$work/windows.txt" "$work/linux.txt")" >&2; exit 1; }
"$wine" "$windows/bin/su55.exe" replay "$(windows_path "$work/linux.su55trace")" \
  --library "$(windows_path "$PWD/$windows/bin/su55.dll")" | tr -d '\r' ||
  { echo "trace cross-check: the Linux trace differs under Wine" >&2; exit 1; }
echo "trace cross-check: both traces replay on the other platform with no difference"
