#!/usr/bin/env bash
# Proves the README's quick start on a fresh machine: makes a minimal Debian 12
# root with only git added (debootstrap, from the mirror this machine's apt
# uses), clones this checkout's HEAD into root's home folder there, and runs
# ./run.sh and then ./test.sh inside it (chroot), timing each. Needs root and
# debootstrap; the new root is made under WORKDIR (default: a new folder in
# /var/tmp) and removed at the end unless KEEP=1.
# Usage: scripts/fresh-debian-test.sh [WORKDIR]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
[ "$(id -u)" -eq 0 ] || { echo "fresh-debian-test: must run as root (debootstrap, chroot)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "fresh-debian-test: needs debootstrap (apt-get install debootstrap)" >&2; exit 2; }

work="${1:-$(mktemp -d /var/tmp/vellumar-fresh.XXXXXX)}"
root="$work/root"
mkdir -p "$work"

# The mirror this machine's apt already uses.
mirror=$(awk '/^URIs:/ && !/security/ { print $2; exit }' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && !/security/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian

mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[$i]}" 2>/dev/null || true; done
  if [ "${KEEP:-0}" != 1 ]; then rm -rf "$work"; fi
}
trap cleanup EXIT

echo "== debootstrap bookworm (minbase + git) from $mirror into $root"
debootstrap --variant=minbase --include=git,ca-certificates bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
  { tail -n 20 "$work/debootstrap.log"; exit 1; }
cp /etc/resolv.conf "$root/etc/resolv.conf"
for m in proc sys dev dev/pts; do
  mount --bind "/$m" "$root/$m"
  mounted+=("$root/$m")
done

echo "== a fresh clone of $(git -C "$top" rev-parse --short HEAD) in /root/vellumar"
git clone -q "$top" "$root/root/vellumar"

in_root() { chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb LANG=C.UTF-8 "$@"; }

status=0
for cmd in ./run.sh ./test.sh; do
  echo "== $cmd"
  start=$(date +%s)
  in_root bash -c "cd /root/vellumar && $cmd" >"$work/${cmd#./}.log" 2>&1 || status=$?
  end=$(date +%s)
  tail -n 15 "$work/${cmd#./}.log"
  echo "== $cmd: exit status $status after $((end - start)) s (log: $work/${cmd#./}.log)"
  [ "$status" -eq 0 ] || { KEEP=1; exit "$status"; }
done
echo "fresh-debian-test: both quick-start commands passed"
