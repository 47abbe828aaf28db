#!/usr/bin/env bash
# Builds everything and runs every test suite, after installing what is missing.
# Each file in scripts/stages/ is one suite, run in the order of its name; the first that fails
# stops the run. SU55_WERROR=ON makes compiler warnings errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
for stage in scripts/stages/*.sh; do
  echo "=== ${stage##*/}"
  bash "$stage"
done
echo "=== all suites passed"
