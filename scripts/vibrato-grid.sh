#!/usr/bin/env bash
# Scores the vibrato figures of --notes on synthetic held notes (three harmonics, as the tests
# render them) over a grid: notes A3..E5, rates 4.8, 5.5 and 6.2 Hz, extents ±18, ±25 and
# ±40 cents, and each note begun at four places within a hop (0, 256, 512 and 768 samples
# late), as a player's note falls anywhere between two results.
#   scripts/vibrato-grid.sh BUILD_DIR [HOP]
# HOP (default: none, the hop --notes takes itself) is passed on as --hop. For each rate and
# extent: the notes played, those found as one note with a vibrato, the median and worst
# error of the centre (cents) and the least and most extent as a share of the played one.
# Renders go to ${WORK:-/tmp/melvane-vibrato}. Not run in CI.
set -euo pipefail
build="$1"
hop="${2:-}"
tool="$build/src/shell/tuner-melvane"
work="${WORK:-/tmp/melvane-vibrato}"
mkdir -p "$work"
python3 - "$tool" "$work" "$hop" <<'PY'
import csv, io, math, os, statistics, struct, subprocess, sys, wave
from concurrent.futures import ProcessPoolExecutor
tool, work, hop = sys.argv[1], sys.argv[2], sys.argv[3]
RATE = 44100
NOTES = [36, 39, 42, 45, 48, 51, 54]  # A0 = 0
OFFSETS = [0, 256, 512, 768]
REST, HELD = 0.3, 1.5

def render(hz, cents, offset, path):
    out, starts = [0.0] * int(REST * RATE + offset), []
    for note in NOTES:
        starts.append(len(out) / RATE)
        f0 = 440.0 * 2.0 ** ((note - 48) / 12.0)
        phase, n = 0.0, int(HELD * RATE)
        for i in range(n):
            c = cents * math.sin(2.0 * math.pi * hz * i / RATE)
            phase += 2.0 * math.pi * f0 * 2.0 ** (c / 1200.0) / RATE
            ramp = min(1.0, i / 44.0, (n - i) / 44.0)
            out.append(0.3 * 32767.0 * ramp *
                       (math.sin(phase) + 0.5 * math.sin(2 * phase) + 0.25 * math.sin(3 * phase)))
        out += [0.0] * int(REST * RATE)
    with wave.open(path, "wb") as w:
        w.setnchannels(1), w.setsampwidth(2), w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", max(-32768, min(32767, round(x)))) for x in out))
    return starts

def score(args):
    hz, cents, offset = args
    wav = os.path.join(work, f"vibrato-{hz}-{cents}-{offset}.wav")
    starts = render(hz, cents, offset, wav)
    cmd = [tool, "--analyze", wav, "--detector", "precise", "--notes", "--format", "csv"]
    if hop:
        cmd += ["--hop", hop]
    rows = list(csv.DictReader(io.StringIO(
        subprocess.run(cmd, check=True, capture_output=True, text=True).stdout)))
    found = []
    for note, start in zip(NOTES, starts):
        mine = [r for r in rows if float(r["end_s"]) > start and float(r["start_s"]) < start + HELD]
        if len(mine) == 1 and int(mine[0]["note_index"]) == note and mine[0]["vibrato_hz"]:
            found.append((float(mine[0]["cents"]), float(mine[0]["vibrato_cents"]) / cents))
    return hz, cents, found

cases = [(hz, cents, offset) for hz in (4.8, 5.5, 6.2) for cents in (18, 25, 40) for offset in OFFSETS]
by = {}
with ProcessPoolExecutor(max_workers=6) as pool:
    for hz, cents, found in pool.map(score, cases):
        by.setdefault((hz, cents), []).extend(found)
print(f"{'rate Hz':>7} {'cents':>5} {'played':>6} {'found':>5} {'centre med/worst':>16} "
      f"{'extent least/most':>17}")
for (hz, cents), found in sorted(by.items()):
    played = len(NOTES) * len(OFFSETS)
    errors = [abs(c) for c, _ in found]
    shares = [s for _, s in found]
    centre = f"{statistics.median(errors):.2f} / {max(errors):.2f}" if found else "-"
    extent = f"{min(shares):.2f} / {max(shares):.2f}" if found else "-"
    print(f"{hz:7.1f} {cents:5d} {played:6d} {len(found):5d} {centre:>16} {extent:>17}")
PY
