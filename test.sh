#!/usr/bin/env bash
# Quick start: installs what the build and the tests need (Debian packages,
# through sudo when not root), builds and runs every test: the format check,
# the normal and the ASan+UBSan builds with their tests, a short fuzz run.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh all
exec make test
