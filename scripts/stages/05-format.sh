#!/usr/bin/env bash
# Formatting: every C and C++ source and header follows .clang-format. To apply it to a file:
#   clang-format -i FILE
set -euo pipefail
cd "$(dirname "$0")/../.."  # the repository, wherever the stage is started from
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "format: every source follows .clang-format"
