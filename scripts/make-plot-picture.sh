#!/usr/bin/env bash
# Makes the README's picture of --plot: a short violin melody rendered with fluidsynth
# (FluidR3, reverb and chorus off), some notes bent sharp or flat, drawn by the build's
# program.
#   scripts/make-plot-picture.sh BUILD_DIR [OUT]   (default docs/plot.png)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
out="${2:-$root/docs/plot.png}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
PYTHONPATH="$root/scripts" python3 - "$tmp" <<'PY'
import sys
from midi_notes import render, write_midi
work = sys.argv[1]
# (MIDI note, cents off, start s, end s); the font's violin plays its own vibrato. The pitch
# wheel bends +-2 semitones over its 14 bits.
MELODY = [(62, 0, 0.3, 0.9), (64, 20, 1.0, 1.6), (66, -3, 1.7, 2.3), (67, -22, 2.4, 3.0),
          (69, 0, 3.2, 4.4), (71, 8, 4.6, 5.2), (69, -35, 5.3, 5.9), (74, 2, 6.1, 7.4)]

def bend(cents):
    value = 8192 + round(cents / 200.0 * 8192)
    return bytes([0xE0, value & 0x7F, value >> 7])

timed = []
for note, cents, on, off in MELODY:
    timed += [(on - 0.05, bend(cents)), (on, bytes([0x90, note, 96])), (off, bytes([0x80, note, 0]))]
timed.sort(key=lambda e: e[0])
write_midi(f"{work}/melody.mid", 40, timed, 8.0)
render("/usr/share/sounds/sf2/FluidR3_GM.sf2", f"{work}/melody.mid", f"{work}/melody.wav",
       effects=False)
PY
# The name the picture's title shows.
cp "$tmp/melody.wav" "$tmp/violin-melody.wav"
(cd "$tmp" && "$build/src/shell/tuner-melvane" --analyze violin-melody.wav --plot plot.png >/dev/null)
mv "$tmp/plot.png" "$out"
echo "$out"
