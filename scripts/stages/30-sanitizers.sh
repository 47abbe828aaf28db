#!/usr/bin/env bash
# The sanitizer suite: the whole native test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the host-interop test under valgrind memcheck
# (scripts/sanitize.sh address).
set -euo pipefail
exec bash scripts/sanitize.sh address
