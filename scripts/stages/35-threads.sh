#!/usr/bin/env bash
# The thread suite: the whole native test suite built with ThreadSanitizer and run with ctest,
# the concurrent-caller stress test among it. Any data race, lock-order inversion or other
# ThreadSanitizer report fails the stage.
set -euo pipefail

export TSAN_OPTIONS="halt_on_error=1:abort_on_error=0:exitcode=66:second_deadlock_stack=1"

cmake -S . -B build/threads -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSU55_WERROR="${SU55_WERROR:-OFF}" \
  -DSU55_SANITIZE=thread \
  -DSU55_BUILD_TOOLS=ON -DSU55_BUILD_BENCH=OFF >/dev/null
cmake --build build/threads
# The interop test loads the shared library by name from beside itself; under the sanitizer the
# runtime's dlopen wrapper becomes the caller, so the program's own search path no longer applies.
LD_LIBRARY_PATH="$PWD/build/threads/bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  ctest --test-dir build/threads --output-on-failure -j "$(nproc)"
