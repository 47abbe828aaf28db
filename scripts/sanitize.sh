#!/usr/bin/env bash
# The whole native test suite built with sanitizers and run with ctest:
#
#   scripts/sanitize.sh address   AddressSanitizer and UndefinedBehaviorSanitizer (build/sanitize),
#                                 then the host-interop test under valgrind memcheck
#   scripts/sanitize.sh thread    ThreadSanitizer (build/threads), the concurrent-caller stress
#                                 test among the suite
#
# Any sanitizer report, memcheck error or definite leak fails the run. Every report is fatal: the
# build makes UBSan non-recoverable, and each sanitizer stops at its first error. GCC leaves the
# check of REAL-to-integer conversions out of "undefined", so it is named as well (in the
# sanitize preset): the call type and the counts a procedure derives from REALs are exactly such
# conversions. SU55_TEST_JOBS sets ctest's parallelism (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${SU55_TEST_JOBS:-$(nproc)}"

case "${1:-}" in
  address)
    preset=sanitize
    export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    ;;
  thread)
    preset=threads
    export TSAN_OPTIONS="halt_on_error=1:abort_on_error=0:exitcode=66:second_deadlock_stack=1"
    ;;
  *)
    echo "usage: scripts/sanitize.sh address|thread" >&2
    exit 2
    ;;
esac

cmake --preset "$preset" -DSU55_WERROR="${SU55_WERROR:-OFF}" >/dev/null
cmake --build --preset "$preset"
# The interop test loads the shared library by name from beside itself; under a sanitizer the
# runtime's dlopen wrapper becomes the caller, so the program's own search path no longer applies.
LD_LIBRARY_PATH="$PWD/build/$preset/bin${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  ctest --preset "$preset" -j "$jobs"

if [ "$1" = address ]; then
  # The host-interop test under memcheck, in the plain native build (memcheck and ASan do not
  # mix): the program loads the shared library at run time, so memcheck watches every call
  # across the module boundary.
  cmake --preset native -DSU55_WERROR="${SU55_WERROR:-OFF}" >/dev/null
  cmake --build --preset native --target test_interop test_unload
  valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
    --track-origins=yes --quiet build/native/bin/test_interop --gtest_brief=1
  # Loaded, used on threads, unloaded and loaded again: every thread's store released, no access
  # to an unloaded library (a thread left blocked at the process's end keeps its thread block,
  # which is only possibly lost).
  valgrind --tool=memcheck --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
    --show-possibly-lost=no --track-origins=yes --quiet build/native/bin/test_unload --gtest_brief=1
fi
