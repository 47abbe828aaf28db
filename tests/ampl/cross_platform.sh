#!/usr/bin/env bash
# su55_ampl.dll under Wine gives what su55_ampl.so gives on Linux: the function table of the
# native build, compared by the Windows build's host (values, library rows and error texts the
# same; difference quotients within their rounding).
#   cross_platform.sh NATIVE_BUILD WINDOWS_BUILD WORK_FOLDER
# Needs both builds and Wine with WINEPREFIX set.
set -euo pipefail
native=$1 windows=$2 work=$3
if [ ! -x "$native/bin/ampl_function_table" ] || [ ! -f "$windows/bin/ampl_function_table.exe" ]; then
  echo "ampl cross-check: skipped, needs ampl_function_table in both $native and $windows"
  exit 0
fi
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine)
mkdir -p "$work"
work=$(cd "$work" && pwd)
"$native/bin/ampl_function_table" >"$work/linux.txt"
"$wine" "$windows/bin/ampl_function_table.exe" --compare "Z:${work//\//\\}\\linux.txt" | tr -d '\r' ||
  { echo "ampl cross-check: su55_ampl.dll differs from su55_ampl.so" >&2; exit 1; }
