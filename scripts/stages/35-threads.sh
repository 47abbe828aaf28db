#!/usr/bin/env bash
# The thread suite: the whole native test suite under ThreadSanitizer, the concurrent-caller
# stress test among it (scripts/sanitize.sh thread).
set -euo pipefail
exec bash scripts/sanitize.sh thread
