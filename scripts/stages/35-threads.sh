#!/usr/bin/env bash
# The thread suite: the whole native test suite under ThreadSanitizer, the concurrent-caller
# stress test among it (scripts/sanitize.sh thread).
set -euo pipefail
cd "$(dirname "$0")/../.."  # the repository, wherever the stage is started from
exec bash scripts/sanitize.sh thread
