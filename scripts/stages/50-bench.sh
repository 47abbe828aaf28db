#!/usr/bin/env bash
# The benchmark program, built optimised, run once briefly: it proves that every procedure can
# still be resolved and called and that each benchmark's result checks out. Timings are not
# looked at; `scripts/bench.sh report BASELINE` measures.
set -euo pipefail
cd "$(dirname "$0")/../.."  # the repository, wherever the stage is started from
exec bash scripts/bench.sh check
