#!/usr/bin/env bash
# The bounded fuzz runs: every libFuzzer target for SU55_FUZZ_SECONDS each (default 60) from its
# committed corpus (scripts/fuzz.sh, which long runs use as well).
set -euo pipefail
cd "$(dirname "$0")/../.."  # the repository, wherever the stage is started from
exec bash scripts/fuzz.sh "${SU55_FUZZ_SECONDS:-60}"
