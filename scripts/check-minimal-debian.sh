#!/usr/bin/env bash
# Checks that the README's set-up commands work on a fresh, minimal Debian 12: makes a
# minbase root with debootstrap, clones this checkout into it and runs the two commands in
# the root, in the README's order, as the README states them. Slow (everything is installed
# and built from nothing), so it is not part of the test command.
#
#   sudo bash scripts/check-minimal-debian.sh [ROOT_DIR]   (default /var/tmp/melvane-minimal)
#
# The root is kept afterwards for a look inside; remove it by hand once nothing is mounted
# under it. Exits 0 when both commands passed.
set -uo pipefail
src="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-/var/tmp/melvane-minimal}"
mirror="${MELVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}"

if [ "$(id -u)" -ne 0 ]; then
  exec sudo -E bash "$0" "$@"
fi

# The commands come from the README itself, so this check follows it when it changes: the
# indented lines of its set-up section.
mapfile -t commands < <(sed -n '/^## Set-up/,/^## /p' "$src/README.md" | sed -n 's/^    \(.*[^ ]\) *$/\1/p')
if [ ${#commands[@]} -ne 2 ]; then
  echo "FAIL: expected two set-up commands in README.md, found ${#commands[@]}: ${commands[*]}" >&2
  exit 1
fi

if ! command -v debootstrap >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap ||
    { apt-get update -qq && apt-get install -y -qq --no-install-recommends debootstrap; } || exit 1
fi

if [ -e "$dir" ] && [ -n "$(ls -A "$dir" 2>/dev/null)" ]; then
  echo "FAIL: $dir exists and is not empty; give another folder or remove it first" >&2
  exit 1
fi
mkdir -p "$dir"

echo "=== debootstrap --variant=minbase bookworm $dir $mirror ==="
if ! debootstrap --variant=minbase bookworm "$dir" "$mirror"; then
  echo "FAIL: debootstrap" >&2
  exit 1
fi
cp /etc/resolv.conf "$dir/etc/resolv.conf"

# Committed state only, as a fresh checkout has it.
work=/root/tuner-melvane
git clone --quiet "$src" "$dir$work" || { echo "FAIL: git clone" >&2; exit 1; }

mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount -l "${mounted[i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mount_in() { # TARGET then mount's own arguments
  local target="$dir$1"; shift
  mkdir -p "$target"
  mount "$@" "$target" && mounted+=("$target")
}
mount_in /proc -t proc proc || exit 1
mount_in /sys -t sysfs sysfs || exit 1
mount_in /dev --bind /dev || exit 1
mount_in /dev/pts --bind /dev/pts || exit 1
mount_in /dev/shm -t tmpfs tmpfs || exit 1

results=()
status=0
for cmd in "${commands[@]}"; do
  echo "=== in the root: $cmd ==="
  log="$dir/root/$(printf %s "$cmd" | tr -c "a-zA-Z0-9" "_").log"
  # A clean environment, as a fresh login has it: no display, no sound server, no bus.
  chroot "$dir" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd $work && $cmd" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  verdict=FAIL
  if [ "$rc" -eq 0 ]; then
    verdict=PASS
  elif [ "$rc" -eq 2 ] && grep -q "no display to open the tuner window on" "$log"; then
    # The start command has built the program and it said, as it should, that the root has
    # no display.
    verdict="PASS (built; no display in the root)"
  fi
  [ "$verdict" = FAIL ] && status=1
  results+=("$verdict: $cmd (exit $rc, log ${log#"$dir"} in the root)")
done

echo "=== Minimal Debian 12 ==="
printf '%s\n' "${results[@]}"
exit "$status"
