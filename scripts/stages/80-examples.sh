#!/usr/bin/env bash
# The examples suite: the library built (the library preset) and installed into a scratch
# prefix, the examples built against that installation as a host's own project would be
# (find_package(su55)), then run with their checks; once more with AddressSanitizer and
# UndefinedBehaviorSanitizer in the examples' own code.
set -euo pipefail
cd "$(dirname "$0")/../.."  # the repository, wherever the stage is started from
work=build/examples
rm -rf "$work/prefix"
cmake --preset library -DSU55_WERROR="${SU55_WERROR:-OFF}" >/dev/null
cmake --build --preset library
cmake --install build/library --prefix "$work/prefix" >/dev/null

cmake -S examples -B "$work/build" -G Ninja -DSU55_WERROR="${SU55_WERROR:-OFF}" \
  -DCMAKE_PREFIX_PATH="$PWD/$work/prefix" >/dev/null
cmake --build "$work/build"
ctest --test-dir "$work/build" --output-on-failure
"$work/build/pressure_step/pressure_step"

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S examples -B "$work/sanitizers" -G Ninja -DSU55_WERROR="${SU55_WERROR:-OFF}" \
  -DCMAKE_PREFIX_PATH="$PWD/$work/prefix" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$work/sanitizers"
ctest --test-dir "$work/sanitizers" --output-on-failure
