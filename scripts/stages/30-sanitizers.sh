#!/usr/bin/env bash
# The sanitizer suite: the whole native test suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer and run with ctest, then the host-interop test under valgrind
# memcheck. Any sanitizer report or memcheck error fails the stage. GCC leaves the check of
# REAL-to-integer conversions out of "undefined", so it is named as well: the call type and the
# counts a procedure derives from REALs are exactly such conversions.
set -euo pipefail

# Every report is fatal: the build makes UBSan non-recoverable, and ASan stops at its first error.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

cmake -S . -B build/sanitize -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSU55_WERROR="${SU55_WERROR:-OFF}" \
  -DSU55_SANITIZE=address,undefined,float-cast-overflow \
  -DSU55_BUILD_TOOLS=ON -DSU55_BUILD_BENCH=OFF >/dev/null
cmake --build build/sanitize
# The interop test loads the shared library by name from beside itself; under ASan the runtime's
# dlopen wrapper becomes the caller, so the program's own search path no longer applies.
LD_LIBRARY_PATH="$PWD/build/sanitize/bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  ctest --test-dir build/sanitize --output-on-failure -j "$(nproc)"

# The host-interop test under memcheck, in the plain native build (memcheck and ASan do not mix):
# the program loads the shared library at run time, so memcheck watches every call across the
# module boundary. Any memcheck error, or a definite leak, fails the stage.
cmake -S . -B build/native -G Ninja -DSU55_WERROR="${SU55_WERROR:-OFF}" -DBUILD_TESTING=ON \
  >/dev/null
cmake --build build/native --target test_interop test_unload
valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
  --track-origins=yes --quiet build/native/bin/test_interop --gtest_brief=1
# Loaded, used on threads, unloaded and loaded again: every thread's store released, no access to
# an unloaded library (a thread left blocked at the process's end keeps its thread block, which
# is only possibly lost).
valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
  --show-possibly-lost=no --track-origins=yes --quiet build/native/bin/test_unload --gtest_brief=1
