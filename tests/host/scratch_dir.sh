# Sourced by the window's shell tests with the program as $1: sets $bin to
# it as an absolute path, and makes a scratch folder holding the sample NFO
# the current one, removed at exit.
bin="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/assets/vellumar.nfo" "$work/"
cd "$work"
