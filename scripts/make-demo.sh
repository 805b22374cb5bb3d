#!/usr/bin/env bash
# Makes the demo recording: a violin's four open strings plucked one after another, the A
# string tuned about 12 cents sharp (443 Hz).
set -euo pipefail
out="$1"
[ -s "$out" ] && exit 0
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
parts=()
for note in G3 D4 443 E5; do
  sox -q -n -r 44100 -c 1 -b 16 "$tmp/$note.wav" synth 1.6 pluck "$note" vol 0.8
  parts+=("$tmp/$note.wav")
done
sox -q "${parts[@]}" "$out"
