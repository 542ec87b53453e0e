#!/usr/bin/env bash
# Proves the README's quick start on a fresh machine: makes a minimal Debian 12
# root with only git added (debootstrap, from the mirror this machine's apt
# uses), clones this checkout's HEAD into root's home folder there, and runs
# ./run.sh and then ./test.sh inside it (chroot), timing each. Then it builds
# the Debian package there (scripts/make-deb.sh), installs it with apt-get
# into a second fresh root, which has nothing of the build, and records a
# few seconds of the show with the installed program from /tmp. Needs root
# and debootstrap; the roots are made under WORKDIR (default: a new folder in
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

# A new minimal Debian 12 in $1, with git, the host's name resolution and
# its /proc, /sys and /dev.
new_root() {
  echo "== debootstrap bookworm (minbase + git) from $mirror into $1"
  debootstrap --variant=minbase --include=git,ca-certificates bookworm "$1" "$mirror" >"$1.log" 2>&1 ||
    { tail -n 20 "$1.log"; exit 1; }
  # This machine's way to the network, carried over: its name resolution and
  # the certificate authorities it trusts beyond Debian's (a proxy's own).
  cp /etc/resolv.conf "$1/etc/resolv.conf"
  if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
    cp /usr/local/share/ca-certificates/*.crt "$1/usr/local/share/ca-certificates/"
    chroot "$1" update-ca-certificates >/dev/null 2>&1 || true
  fi
  for m in proc sys dev dev/pts; do
    mount --bind "/$m" "$1/$m"
    mounted+=("$1/$m")
  done
}
new_root "$root"

echo "== a fresh clone of $(git -C "$top" rev-parse --short HEAD) in /root/vellumar"
git clone -q "$top" "$root/root/vellumar"

# node (npm, the browser test) trusts only its own list unless told of the
# system's, as this machine tells it.
node_ca=()
[ -n "${NODE_EXTRA_CA_CERTS:-}" ] && node_ca=(NODE_EXTRA_CA_CERTS="$NODE_EXTRA_CA_CERTS")
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb \
    LANG=C.UTF-8 "${node_ca[@]}" "$@"
}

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

echo "== the Debian package"
in_root bash -c "cd /root/vellumar && scripts/make-deb.sh" >"$work/deb.log" 2>&1 || { tail -n 20 "$work/deb.log"; exit 1; }
deb=$(tail -n 1 "$work/deb.log")
other="$work/other"
new_root "$other"
cp "$root$deb" "$other/tmp/"
in_other() { chroot "$other" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb LANG=C.UTF-8 "$@"; }
start=$(date +%s)
in_other bash -c "export DEBIAN_FRONTEND=noninteractive; apt-get update -qq && apt-get install -y -qq /tmp/$(basename "$deb")" >"$work/install.log" 2>&1 ||
  { tail -n 20 "$work/install.log"; KEEP=1; exit 1; }
echo "== $(basename "$deb") installed with its dependencies in $(($(date +%s) - start)) s"
# The time limit ends the run (status 124) with the recording finished.
in_other bash -c "cd /tmp && cp /usr/share/vellumar/vellumar.nfo . && vellumar --headless --time-limit 5 --record show.mp4" \
  >"$work/installed-run.log" 2>&1 || true
tail -n 2 "$work/installed-run.log"
[ -s "$other/tmp/show.mp4" ] || { echo "fresh-debian-test: no recording from the installed program"; KEEP=1; exit 1; }
echo "fresh-debian-test: the package installs on a fresh Debian 12 and its program records"
