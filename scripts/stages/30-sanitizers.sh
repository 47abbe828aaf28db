#!/usr/bin/env bash
# The sanitizer suite: the whole native test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the host-interop test under valgrind memcheck
# (scripts/sanitize.sh address).
set -euo pipefail
cd "$(dirname "$0")/../.."  # the repository, wherever the stage is started from
exec bash scripts/sanitize.sh address
