#!/usr/bin/env bash
# Fails when a C++ source of the project is not formatted as .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/.."
files=$(git ls-files '*.cpp' '*.h' '*.inc' | grep -v '^build')
clang-format --dry-run --Werror $files
echo "clang-format: all files formatted"
