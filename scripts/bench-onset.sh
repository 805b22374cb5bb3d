#!/usr/bin/env bash
# Onset latency of the precise detector, every block and with --hop 1024: synthetic tones
# (E1..C7) and General MIDI notes rendered with fluidsynth (plucked, struck, bowed, blown),
# each starting at five places within a block. Prints a Markdown table; the notes a wrong
# note was named for first go to standard error.
#
#   bash scripts/bench-onset.sh [build folder] [work folder]
#
# The build folder needs the benchmark targets (ninja bench_onset). SOUNDFONT chooses the
# font (default FluidR3). Not part of the test command.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=${2:-$(mktemp -d)}
mkdir -p "$work"
tool=$build/bench/bench_onset
[[ -x $tool ]] || { echo "no $tool: build it (ninja -C $build bench_onset)" >&2; exit 1; }
font=${SOUNDFONT:-/usr/share/sounds/sf2/FluidR3_GM.sf2}
for t in fluidsynth python3; do
    command -v "$t" >/dev/null || { echo "$t is missing" >&2; exit 1; }
done
[[ -e $font ]] || { echo "no sound font $font" >&2; exit 1; }

echo "rendering into $work" >&2
PYTHONPATH="$(dirname "$0")" python3 - "$work" "$font" <<'PY'
import os, struct, sys, wave
from midi_notes import TICKS_PER_QUARTER as TPQ, render, write_midi_ticks

work, font = sys.argv[1], sys.argv[2]
# group, General MIDI program (0-based), name, lowest and highest MIDI note
INSTRUMENTS = [
    ("plucked", 24, "nylon guitar", 40, 84), ("plucked", 46, "harp", 24, 103),
    ("struck", 0, "grand piano", 21, 108), ("struck", 12, "marimba", 45, 96),
    ("bowed", 40, "violin", 55, 100), ("bowed", 42, "cello", 36, 76),
    ("blown", 73, "flute", 60, 96), ("blown", 71, "clarinet", 50, 91),
    ("blown", 56, "trumpet", 54, 84),
]
RATE, BLOCK, OFFSETS = 44100, 8192, 5
HOLD, EVERY = 1.5, 2.5  # seconds

manifest = open(os.path.join(work, "notes.csv"), "w")
manifest.write("wav,group,instrument,midi,onset_sample,off_sample\n")
for group, prog, name, lo, hi in INSTRUMENTS:
    notes = list(range(lo, hi + 1, 3))
    for k in range(OFFSETS):
        offset = k * BLOCK // OFFSETS
        base = os.path.join(work, f"{name.replace(' ', '_')}-{k}")
        events, timed = [], []
        for i, note in enumerate(notes):
            # The note-on on a whole tick near `offset` samples into a block.
            block = int((1.0 + i * EVERY) * RATE) // BLOCK
            on_tick = round((block * BLOCK + offset) / RATE * 2 * TPQ)
            off_tick = on_tick + round(HOLD * 2 * TPQ)
            events += [(on_tick, bytes([0x90, note, 100])), (off_tick, bytes([0x80, note, 0]))]
            timed.append((note, on_tick * RATE // (2 * TPQ), off_tick * RATE // (2 * TPQ)))
        write_midi_ticks(base + ".mid", prog, events, events[-1][0] + 2 * TPQ)
        wav = base + ".wav"
        if not os.path.exists(wav):
            render(font, base + ".mid", wav, RATE, effects=False)
        with wave.open(wav) as w:
            channels, frames = w.getnchannels(), w.readframes(w.getnframes())
        samples = struct.unpack(f"<{len(frames) // 2}h", frames)
        mono = [sum(samples[i:i + channels]) / channels for i in range(0, len(samples), channels)]
        # The onset is where the sound starts, which the synthesiser may put a little after
        # the note-on: the first sample well above what came before.
        for note, on, off in timed:
            before = max((abs(v) for v in mono[max(0, on - 1323):max(1, on - 441)]), default=0.0)
            level = max(104.0, 4.0 * before)
            onset = next((i for i in range(on - 441, min(len(mono), on + 4410))
                          if abs(mono[i]) > level), None)
            if onset is not None:
                manifest.write(f"{wav},{group},{name},{note},{onset},{off}\n")
manifest.close()
PY

"$tool" "$work" "$work/notes.csv"
