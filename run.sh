#!/usr/bin/env bash
# Quick start: installs what the build needs (Debian packages, through sudo
# when not root), builds the program and runs the show. Arguments go to the
# program (see README).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh run
make program
exec scripts/run.sh "$@"
