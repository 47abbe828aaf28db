#!/usr/bin/env bash
# The Windows suite: cross-build su55.dll and the test programs with mingw-w64 and run every test
# program under Wine. The Wine prefix is private to the build folder; it is initialised once
# before the tests run in parallel, and one persistent server serves the whole run.
set -euo pipefail
cd "$(dirname "$0")/../.."  # the repository, wherever the stage is started from
build=build/windows
cmake --preset windows -DSU55_WERROR="${SU55_WERROR:-OFF}" >/dev/null
cmake --build --preset windows

export WINEPREFIX="$PWD/$build/wineprefix"
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX"  # the server needs the folder; wineboot fills it
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# Started here with their output detached, the server and Wine's services outlive every test
# program without holding ctest's output pipes open.
if ! wineserver -p >/dev/null 2>&1 </dev/null; then
  echo "windows: cannot start wineserver for $WINEPREFIX" >&2
  exit 1
fi
if ! wineboot --init >/dev/null 2>&1 </dev/null; then
  echo "windows: wineboot --init failed for $WINEPREFIX" >&2
  exit 1
fi
ctest --preset windows -j "${SU55_TEST_JOBS:-$(nproc)}"
bash tests/trace/cross_platform.sh build/native "$build" "$build/trace-cross"
bash tests/ampl/cross_platform.sh build/native "$build" "$build/ampl-cross"
