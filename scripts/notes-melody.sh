#!/usr/bin/env bash
# Scores --notes on melodies of rendered instruments: a C major scale up and down played
# detached (0.45 s notes, 0.15 s apart) and then legato (each note off as the next starts),
# on violin, flute, clarinet, trumpet, grand piano and nylon guitar of every sound font the
# set-up installs, reverb and chorus off.
#   scripts/notes-melody.sh BUILD_DIR
# For each melody: the notes played, those found with the right name over the played time,
# the notes found that were not played, and the median and worst error of starts and ends
# (ms). Renders go to ${WORK:-/tmp/melvane-notes}. Not run in CI.
set -euo pipefail
build="$1"
tool="$build/src/shell/tuner-melvane"
work="${WORK:-/tmp/melvane-notes}"
mkdir -p "$work"
PYTHONPATH="$(dirname "$0")" python3 - "$tool" "$work" <<'PY'
import csv, io, os, statistics, subprocess, sys
tool, work = sys.argv[1], sys.argv[2]
from midi_notes import FONTS as fonts, render as synthesize, write_midi
PROGRAMS = [(40, "violin"), (73, "flute"), (71, "clarinet"), (56, "trumpet"), (0, "piano"),
            (24, "guitar")]
SCALE = [60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62, 60]

def melody():
    played, t = [], 0.3
    for n in SCALE:
        played.append((n, t, t + 0.45))
        t += 0.6
    t += 0.4
    for n in SCALE:
        played.append((n, t, t + 0.4))
        t += 0.4
    return played, t + 0.5

def render(font, prog, played, end, wav):
    mid = wav[:-4] + ".mid"
    timed = []
    for n, on, off in played:
        timed += [(on, bytes([0x90, n, 90])), (off, bytes([0x80, n, 0]))]
    timed.sort(key=lambda e: (e[0], e[1][0] == 0x90))
    write_midi(mid, prog, timed, end)
    synthesize(font, mid, wav, effects=False)

played, end = melody()
print(f"{'font':26} {'instrument':10} {'played':>6} {'found':>5} {'extra':>5} "
      f"{'start med/worst ms':>19} {'end med/worst ms':>17}")
for font in fonts:
    for prog, label in PROGRAMS:
        wav = os.path.join(work, f"{os.path.basename(font)}-{prog}.wav")
        render(font, prog, played, end, wav)
        out = subprocess.run([tool, "--analyze", wav, "--detector", "precise", "--notes",
                              "--format", "csv"], check=True, capture_output=True, text=True).stdout
        found = [(int(r["note_index"]), float(r["start_s"]), float(r["end_s"]))
                 for r in csv.DictReader(io.StringIO(out))]
        used, starts, ends = set(), [], []
        for n, on, off in played:
            index = n - 21  # A0 is MIDI note 21
            best = None
            for i, (f, s, e) in enumerate(found):
                if i in used or f != index or e < on or s > off:
                    continue
                if best is None or abs(s - on) < abs(found[best][1] - on):
                    best = i
            if best is not None:
                used.add(best)
                starts.append(1000 * abs(found[best][1] - on))
                ends.append(1000 * abs(found[best][2] - off))
        cell = lambda v: f"{statistics.median(v):.0f} / {max(v):.0f}" if v else "-"
        print(f"{os.path.basename(font):26} {label:10} {len(played):6} {len(used):5} "
              f"{len(found) - len(used):5} {cell(starts):>19} {cell(ends):>17}")
PY
