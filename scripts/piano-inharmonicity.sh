#!/usr/bin/env bash
# Prints the inharmonicity B the console measures along the keys of the General MIDI pianos
# of the sound fonts the set-up installs, one C a line from C1 to C8: a piano's B is
# smallest around the middle of the keyboard and grows from there up.
#   scripts/piano-inharmonicity.sh BUILD_DIR
# Each note is rendered by fluidsynth on its own (held 2 s) into ${WORK:-/tmp/melvane-piano};
# B is the median over the note's blocks, with how many blocks gave one. Not run in CI.
set -euo pipefail
build="$1"
tool="$build/src/shell/tuner-melvane"
work="${WORK:-/tmp/melvane-piano}"
mkdir -p "$work"
PYTHONPATH="$(dirname "$0")" python3 - "$tool" "$work" <<'PY'
import csv, io, os, statistics, subprocess, sys
tool, work = sys.argv[1], sys.argv[2]
from midi_notes import FONTS as fonts, render as synthesize, write_midi
PROGRAMS = [(0, "grand"), (1, "bright")]
NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
def render(font, prog, note, wav):
    mid = wav[:-4] + ".mid"
    write_midi(mid, prog, [(0.0, bytes([0x90, note, 90])), (2.0, bytes([0x80, note, 0]))], 2.2)
    synthesize(font, mid, wav)
notes = list(range(24, 109, 12))
print(f"{'font':8} {'program':>7} " + " ".join(f"{NAMES[n % 12] + str(n // 12 - 1):>10}" for n in notes))
for fi, font in enumerate(fonts):
    for prog, label in PROGRAMS:
        cells = []
        for note in notes:
            wav = os.path.join(work, f"sf{fi}-p{prog}-n{note}.wav")
            if not os.path.exists(wav):
                render(font, prog, note, wav)
            run = subprocess.run([tool, "--analyze", wav, "--detector", "precise", "--partials", "8",
                                  "--format", "csv"], check=True, capture_output=True, text=True)
            values = [float(r["inharmonicity"]) for r in csv.DictReader(io.StringIO(run.stdout))
                      if r["inharmonicity"]]
            cells.append(f"{statistics.median(values):.6f}({len(values)})" if values else "-")
        print(f"{os.path.basename(font)[:8]} {label:>7} " + " ".join(f"{c:>10}" for c in cells))
PY
