#!/usr/bin/env bash
# Pitch accuracy of the classic estimator, the precise detector and aubio's YIN, side by side:
# General MIDI instruments rendered with fluidsynth over their playable ranges (one file per
# instrument, each note held 2 s with a pitch bend of a few cents), the ends of the keyboard
# (every piano key, soft top notes, the lowest organ, reed and bass notes, each note alone),
# the synthetic signals and the no-note recordings `pitch_accuracy --write` makes. Prints
# Markdown tables.
#
#   bash scripts/bench-accuracy.sh [build folder] [work folder]
#
# The build folder needs the benchmark targets (-DMELVANE_BUILD_BENCH=ON, `ninja pitch_accuracy`).
# The classic column runs `tuner-melvane --analyze --detector classic`; the precise column runs
# `--detector precise` (PRECISE=tool runs the pitch_accuracy tool instead: the same detector
# code without the program around it). Set PROGRAM to choose the tuner-melvane binary,
# SOUNDFONTS for the fonts (space-separated; default: FluidR3, MuseScore General and TimGM6mb,
# those that are installed).
# A full run takes some minutes; it is not part of the test command.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=${2:-$(mktemp -d)}
mkdir -p "$work"
tool=$build/bench/pitch_accuracy
program=${PROGRAM:-}
if [[ -z $program ]]; then
    for p in "$build/src/shell/tuner-melvane" "$root/build/src/shell/tuner-melvane"; do
        [[ -x $p ]] && { program=$p; break; }
    done
fi
[[ -x $tool ]] || { echo "no $tool: build it (ninja -C $build pitch_accuracy)" >&2; exit 1; }
# aubio-tools is a comparison tool only; it is installed here when missing.
if ! command -v aubiopitch >/dev/null; then
    sudo=""
    [[ $(id -u) -ne 0 ]] && sudo=sudo
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends aubio-tools >/dev/null 2>&1 ||
        { echo "cannot install aubio-tools" >&2; exit 1; }
fi
for t in fluidsynth aubiopitch python3; do
    command -v "$t" >/dev/null || { echo "$t is missing" >&2; exit 1; }
done
# Every General MIDI font that is installed, each once (the default-GM links name one of them).
fonts=${SOUNDFONTS:-}
if [[ -z $fonts ]]; then
    seen=" "
    for f in /usr/share/sounds/sf2/FluidR3_GM.sf2 /usr/share/sounds/sf3/MuseScore_General_Lite.sf3 \
             /usr/share/sounds/sf2/TimGM6mb.sf2 /usr/share/sounds/sf2/default-GM.sf2 \
             /usr/share/sounds/sf3/default-GM.sf3; do
        [[ -e $f ]] || continue
        real=$(readlink -f "$f")
        [[ $seen == *" $real "* ]] && continue
        seen="$seen$real "
        fonts="$fonts $f"
    done
fi

has_detector=0
if [[ -n $program ]] && "$program" --help 2>&1 | grep -q -- '--detector'; then has_detector=1; fi

# One CSV per method and file list, all in the same columns:
# file,block,time_s,frequency_hz,note_index,note,cents
run_classic() {
    [[ -n $program ]] || return 0
    local args=()
    [[ $has_detector == 1 ]] && args=(--detector classic)
    "$program" --analyze "$@" "${args[@]}" --format csv
}
run_precise() {
    if [[ ${PRECISE:-program} == program && $has_detector == 1 ]]; then
        "$program" --analyze "$@" --detector precise --format csv
    else
        "$tool" "$@"
    fi
}
run_yin() {
    echo "file,block,time_s,frequency_hz"
    local f
    for f in "$@"; do
        aubiopitch -p yin -B 8192 -H 8192 -i "$f" | awk -v f="$f" '{ printf "%s,%d,%s,%s\n", f, NR - 1, $1, $2 }'
    done
}

echo "rendering into $work" >&2
PYTHONPATH="$(dirname "$0")" python3 - "$work" $fonts <<'PY'
import os, random, sys
from midi_notes import render, write_midi

work, fonts = sys.argv[1], sys.argv[2:]
# group, General MIDI program (0-based), lowest and highest MIDI note
INSTRUMENTS = [
    ("brass", 56, "trumpet", 54, 84), ("brass", 57, "trombone", 40, 72),
    ("brass", 60, "horn", 34, 77), ("brass", 58, "tuba", 34, 58),
    ("reeds", 71, "clarinet", 50, 91), ("reeds", 68, "oboe", 58, 91),
    ("reeds", 70, "bassoon", 34, 75), ("reeds", 65, "alto sax", 49, 81),
    ("reeds", 66, "tenor sax", 44, 76), ("reeds", 64, "soprano sax", 56, 87),
    ("voice", 52, "choir aahs", 40, 81), ("voice", 53, "voice oohs", 40, 81),
    ("bowed", 40, "violin", 55, 100), ("bowed", 41, "viola", 48, 88),
    ("bowed", 42, "cello", 36, 76), ("bowed", 43, "contrabass", 40, 67),
    ("plucked", 24, "nylon guitar", 40, 84), ("plucked", 25, "steel guitar", 40, 84),
    ("plucked", 27, "clean guitar", 40, 86), ("plucked", 46, "harp", 24, 103),
    ("plucked", 45, "pizzicato", 36, 96),
    ("keyboards", 0, "grand piano", 21, 108), ("keyboards", 1, "bright piano", 21, 108),
    ("keyboards", 6, "harpsichord", 29, 89), ("keyboards", 4, "e-piano 1", 28, 103),
    ("keyboards", 5, "e-piano 2", 28, 103),
    ("organ", 19, "church organ", 36, 96), ("organ", 20, "reed organ", 36, 96),
    ("organ", 18, "rock organ", 36, 96), ("organ", 16, "drawbar organ", 36, 96),
    ("low bass", 32, "acoustic bass", 28, 55), ("low bass", 33, "electric bass", 28, 55),
    ("low bass", 34, "pick bass", 28, 55), ("low bass", 58, "tuba low", 28, 45),
    ("low bass", 43, "contrabass low", 28, 45),
    # The other General MIDI families with a pitch. Tubular bells are left out: their partials
    # are inharmonic and the strike note heard is a virtual pitch that no partial carries.
    ("mallets", 8, "celesta", 60, 108), ("mallets", 9, "glockenspiel", 79, 108),
    ("mallets", 10, "music box", 60, 96), ("mallets", 11, "vibraphone", 53, 89),
    ("mallets", 12, "marimba", 45, 96), ("mallets", 13, "xylophone", 65, 108),
    ("mallets", 15, "dulcimer", 48, 96),
    ("pipe", 72, "piccolo", 74, 108), ("pipe", 73, "flute", 60, 96),
    ("pipe", 74, "recorder", 60, 96), ("pipe", 75, "pan flute", 60, 96),
    ("pipe", 77, "shakuhachi", 55, 90), ("pipe", 78, "whistle", 72, 100),
    ("pipe", 79, "ocarina", 60, 91),
    ("ensembles", 48, "string ensemble", 28, 96), ("ensembles", 44, "tremolo strings", 28, 96),
    ("ensembles", 61, "brass section", 36, 84), ("ensembles", 21, "accordion", 53, 89),
    ("ensembles", 22, "harmonica", 60, 84), ("ensembles", 23, "bandoneon", 48, 84),
    ("synth", 80, "square lead", 36, 96), ("synth", 81, "saw lead", 36, 96),
    ("synth", 87, "bass lead", 28, 72), ("synth", 88, "new age pad", 36, 96),
    ("synth", 89, "warm pad", 36, 96), ("synth", 38, "synth bass", 28, 60),
    ("ethnic", 104, "sitar", 48, 84), ("ethnic", 105, "banjo", 48, 84),
    ("ethnic", 106, "shamisen", 50, 84), ("ethnic", 107, "koto", 55, 90),
    ("ethnic", 108, "kalimba", 48, 84), ("ethnic", 109, "bagpipe", 60, 79),
    ("ethnic", 110, "fiddle", 55, 96), ("ethnic", 111, "shanai", 60, 84),
    ("electric guitar", 26, "jazz guitar", 40, 86), ("electric guitar", 29, "overdrive guitar", 40, 86),
    ("electric guitar", 30, "distortion guitar", 40, 86),
]
HOLD, GAP = 2.0, 0.6  # seconds

rng = random.Random(5)
manifest = open(os.path.join(work, "notes.csv"), "w")
manifest.write("wav,group,instrument,midi,cents,on_s,off_s\n")
for fi, font in enumerate(fonts):
    for group, prog, name, lo, hi in INSTRUMENTS:
        timed, t = [], 0.0
        wav = os.path.join(work, f"sf{fi}-{name.replace(' ', '_')}.wav")
        for note in range(lo, hi + 1):
            cents = rng.uniform(-12, 12)
            bend = 8192 + int(round(cents / 200.0 * 8192))
            on, off = t + 0.05, t + 0.05 + HOLD
            timed += [(t, bytes([0xE0, bend & 0x7F, bend >> 7])), (on, bytes([0x90, note, 100])),
                      (off, bytes([0x80, note, 0]))]
            manifest.write(f"{wav},{group},{name},{note},{cents:.3f},{on:.3f},{off:.3f}\n")
            t = off + GAP
        mid = wav[:-4] + ".mid"
        write_midi(mid, prog, timed, t + 1.0)
        if not os.path.exists(wav):
            render(font, mid, wav)
manifest.close()
with open(os.path.join(work, "fonts.txt"), "w") as f:
    f.write("\n".join(os.path.basename(x) for x in fonts) + "\n")
PY

# The ends of the keyboard, each note alone (held 2.5 s, then 1.5 s of release and silence) and
# scaled so that its first block has a microphone's level, -20 dBFS, or -32 dBFS for a soft
# strike (velocity 30): every piano key, the top octave soft and of harp and mallets, the
# lowest organ, reed and bass notes.
mkdir -p "$work/extremes"
PYTHONPATH="$(dirname "$0")" python3 - "$work/extremes" $fonts <<'PY'
import array, math, os, sys, wave
from midi_notes import render, write_midi

work, fonts = sys.argv[1], sys.argv[2:]
HOLD, GAP = 2.5, 1.5
SETS = [("every piano key", p, list(range(21, 109)), 100) for p in (0, 1)]
SETS += [("top octave struck softly", p, list(range(103, 109)), 30) for p in (0, 1, 46, 8, 9, 10)]
SETS += [("top octave", p, list(range(103, 109)), 100) for p in (46, 8, 9, 10)]
SETS += [("lowest organ and reed", p, list(range(24, 41)), 100) for p in (19, 20, 21)]
SETS += [("lowest bass", p, list(range(24, 41)), 100) for p in (70, 58, 43, 32)]

manifest = open(os.path.join(work, "notes.csv"), "w")
manifest.write("wav,set,program,midi,on_s,next_s\n")
for fi, font in enumerate(fonts):
    for name, prog, keys, vel in SETS:
        wav = os.path.join(work, f"sf{fi}-p{prog}-v{vel}-{keys[0]}.wav")
        timed, t = [], 0.5
        spans = []
        for key in keys:
            timed += [(t, bytes([0x90, key, vel])), (t + HOLD, bytes([0x80, key, 0]))]
            spans.append((key, t, t + HOLD + GAP))
            manifest.write(f"{wav},{name},{prog},{key},{t:.3f},{t + HOLD + GAP:.3f}\n")
            t += HOLD + GAP
        if os.path.exists(wav):
            continue
        mid, raw = wav[:-4] + ".mid", wav[:-4] + "-raw.wav"
        write_midi(mid, prog, timed, t, all_off=False)
        render(font, mid, raw)
        w = wave.open(raw)
        n = w.getnframes()
        frames = array.array("h", w.readframes(n))
        w.close()
        mono = [0.5 * (frames[2 * i] + frames[2 * i + 1]) for i in range(n)]
        out = array.array("h", bytes(2 * n))
        target = 32768 * 10 ** ((-32 if vel < 64 else -20) / 20)
        for key, on, nxt in spans:
            a, b = int(math.ceil(on * 44100)), min(n, int(nxt * 44100))
            first = mono[a:a + 8192]
            rms = math.sqrt(sum(x * x for x in first) / max(1, len(first))) or 1.0
            g = target / rms
            for i in range(a, b):
                out[i] = max(-32768, min(32767, int(round(mono[i] * g))))
        w = wave.open(wav, "wb")
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(44100)
        w.writeframes(out.tobytes())
        w.close()
        os.remove(raw)
manifest.close()
PY

mkdir -p "$work/synthetic"
[[ -e $work/synthetic/none-band300-3000.wav ]] || "$tool" --write "$work/synthetic"

mapfile -t rendered < <(tail -n +2 "$work/notes.csv" | cut -d, -f1 | sort -u)
mapfile -t synthetic < <(ls "$work"/synthetic/*.wav)
mapfile -t extremes < <(tail -n +2 "$work/extremes/notes.csv" | cut -d, -f1 | sort -u)
echo "analysing" >&2
# The tool's rows carry each block's level, which decides the blocks every method is judged on.
"$tool" "${rendered[@]}" >"$work/levels-instruments.csv"
"$tool" "${extremes[@]}" >"$work/levels-extremes.csv"
for set in instruments synthetic extremes; do
    case $set in
        instruments) files=("${rendered[@]}") ;;
        synthetic) files=("${synthetic[@]}") ;;
        extremes) files=("${extremes[@]}") ;;
    esac
    # REUSE=1 keeps the classic and YIN results of an earlier run in the same work folder.
    for m in classic yin; do
        [[ ${REUSE:-0} == 1 && -s $work/$m-$set.csv ]] || "run_$m" "${files[@]}" >"$work/$m-$set.csv"
    done
    run_precise "${files[@]}" >"$work/precise-$set.csv"
done

python3 - "$work" <<'PY'
import collections, csv, math, os, re, statistics, sys

work = sys.argv[1]
BLOCK = 8192 / 44100
METHODS = ["classic", "precise", "yin"]

def load(name):
    path = os.path.join(work, name)
    rows = collections.defaultdict(list)
    if not os.path.exists(path) or os.path.getsize(path) == 0:
        return None
    for r in csv.DictReader(open(path)):
        f = r.get("file") or ""
        hz = float(r["frequency_hz"] or 0)
        # A row names a note when its note field is filled (YIN: a frequency above 0).
        has = bool(r.get("note")) if "note" in r else hz > 0
        rows[f].append((int(r["block"]), hz if has else 0.0))
    return rows

def nearest(hz):
    return round(12 * math.log2(hz / 440.0)) + 69

def pct(a, b):
    return f"{100.0 * a / b:.1f}" if b else "-"

# --- instruments -----------------------------------------------------------------------------
notes = list(csv.DictReader(open(os.path.join(work, "notes.csv"))))
level = collections.defaultdict(dict)
for r in csv.DictReader(open(os.path.join(work, "levels-instruments.csv"))):
    level[r["file"]][int(r["block"])] = float(r["level_db"])
skipped = 0
data = {m: load(f"{m}-instruments.csv") for m in METHODS}
stats = {m: collections.defaultdict(lambda: [0, 0, 0, 0, 0, 0]) for m in METHODS}
spread = {m: [] for m in METHODS}
flips = {m: 0 for m in METHODS}
misses = collections.Counter()
byfont = {m: collections.defaultdict(lambda: [0, 0]) for m in METHODS}
fontnames = open(os.path.join(work, "fonts.txt")).read().split()
for n in notes:
    midi = int(n["midi"])
    on, off = float(n["on_s"]), float(n["off_s"])
    # Middle blocks: from 0.3 s after the onset to the note off, while the note sounds above
    # -60 dBFS (some fonts are silent at the ends of a range; plucked notes fade).
    lv = level[n["wav"]]
    middle = {b for b in lv if b * BLOCK >= on + 0.3 and (b + 1) * BLOCK <= off and lv[b] >= -60}
    if len(middle) < 2:
        skipped += 1
        continue
    for m in METHODS:
        if data[m] is None:
            continue
        blocks = data[m].get(n["wav"], [])
        mid = [hz for b, hz in blocks if b in middle]
        if not mid:
            continue
        s = stats[m][n["group"]]
        font = re.match(r"sf(\d+)-", os.path.basename(n["wav"])).group(1)
        fs = byfont[m][(font, n["group"])]
        named = [hz for hz in mid if hz > 0]
        s[0] += 1
        fs[0] += 1
        if named:
            med = statistics.median(named)
            if nearest(med) == midi:
                s[1] += 1
                fs[1] += 1
            elif (nearest(med) - midi) % 12 == 0:
                s[2] += 1
            if m == "precise" and nearest(med) != midi:
                misses[(fontnames[int(font)], n["instrument"], nearest(med) - midi)] += 1
        s[3] += len(mid)
        s[4] += sum(1 for hz in named if nearest(hz) == midi)
        s[5] += sum(1 for hz in named if nearest(hz) != midi and (nearest(hz) - midi) % 12 == 0)
        ok = [1200 * math.log2(hz / (440 * 2 ** ((midi - 69) / 12))) for hz in named if nearest(hz) == midi]
        if len(ok) >= 3:
            spread[m].append(statistics.pstdev(ok))
        seq = [nearest(hz) if hz > 0 else None for hz in mid]
        for a, b, c in zip(seq, seq[1:], seq[2:]):
            if a is not None and a == c and b is not None and b != a and (b - a) % 12 == 0:
                flips[m] += 1

groups = ["brass", "reeds", "voice", "bowed", "plucked", "keyboards", "organ", "low bass",
          "mallets", "pipe", "ensembles", "synth", "ethnic", "electric guitar"]
print("## Instrument notes (fluidsynth, General MIDI programs over their ranges)\n")
print("Right note / octave errors, % of notes (median of each note's middle blocks) and of blocks;"
      f" {skipped} notes left out that do not sound 0.7 s above -60 dBFS.\n")
head = "| group | notes |" + "".join(f" {m} right | {m} octave | {m} right (blocks) |" for m in METHODS)
print(head)
print("|" + "---|" * (2 + 3 * len(METHODS)))
total = {m: [0] * 6 for m in METHODS}
for g in groups + ["all"]:
    row = f"| {g} |"
    count = None
    cells = ""
    for m in METHODS:
        s = total[m] if g == "all" else stats[m].get(g, [0] * 6)
        if g != "all":
            for i in range(6):
                total[m][i] += s[i]
        if s[0]:
            count = s[0]
        cells += f" {pct(s[1], s[0])} | {pct(s[2], s[0])} | {pct(s[4], s[3])} |"
    print(row + f" {count or 0} |" + cells)
print()
print("Steadiness: median over notes of the cents' standard deviation between middle blocks; "
      "single-block octave flips.\n")
print("| method | cents SD (median) | octave flips |")
print("|---|---|---|")
for m in METHODS:
    sd = f"{statistics.median(spread[m]):.3f}" if spread[m] else "-"
    print(f"| {m} | {sd} | {flips[m]} |")
print("\nRight note per sound font, % of notes:\n")
print("| method | font |" + "".join(f" {g} |" for g in groups))
print("|---|---|" + "---|" * len(groups))
for m in ("precise", "yin"):
    for i, name in enumerate(fontnames):
        cells = "".join(f" {pct(*reversed(byfont[m].get((str(i), g), [0, 0])))} |" for g in groups)
        print(f"| {m} | {name} |" + cells)
if misses:
    print("\nPrecise detector, notes named wrong (font, instrument, semitones from the key: notes):",
          "; ".join(f"{k[0]} {k[1]} {k[2]:+d}: {v}" for k, v in sorted(misses.items())))

# --- the ends of the keyboard -----------------------------------------------------------------
print("\n## The ends of the keyboard (each note alone, first block at -20 dBFS, soft at -32)\n")
print("Notes named from the strike (the key on one of the first two blocks after the onset) and "
      "notes with a block that names another note while the note sounds (within 30 dB of its "
      "first block), %.\n")
level = collections.defaultdict(dict)
for r in csv.DictReader(open(os.path.join(work, "levels-extremes.csv"))):
    level[r["file"]][int(r["block"])] = float(r["level_db"])
data = {m: load(f"{m}-extremes.csv") for m in METHODS}
per = collections.OrderedDict()
for n in csv.DictReader(open(os.path.join(work, "extremes", "notes.csv"))):
    midi, on, nxt = int(n["midi"]), float(n["on_s"]), float(n["next_s"])
    lv = level[n["wav"]]
    blocks = sorted(b for b in lv if b * BLOCK >= on and (b + 1) * BLOCK <= nxt)
    if not blocks:
        continue
    strike = lv[blocks[0]]
    for m in METHODS:
        if data[m] is None:
            continue
        got = dict(data[m].get(n["wav"], []))
        seq = [(got.get(b, 0.0), lv[b]) for b in blocks]
        s = per.setdefault(n["set"], {x: [0, 0, 0] for x in METHODS})[m]
        s[0] += 1
        s[1] += any(hz > 0 and nearest(hz) == midi for hz, _ in seq[:2])
        s[2] += any(hz > 0 and nearest(hz) != midi and l >= strike - 30 for hz, l in seq)
print("| set | notes |" + "".join(f" {m} named | {m} another note |" for m in METHODS))
print("|---|---|" + "---|---|" * len(METHODS))
for name, s in per.items():
    count = max(s[m][0] for m in METHODS)
    print(f"| {name} | {count} |" + "".join(f" {pct(s[m][1], s[m][0])} | {pct(s[m][2], s[m][0])} |"
                                          for m in METHODS))

# --- synthetic signals ------------------------------------------------------------------------
data = {m: load(f"{m}-synthetic.csv") for m in METHODS}
print("\n## Synthetic signals, 110 to 4000 Hz (32 frequencies each, blocks 1..8 of 10)\n")
print("| signal |" + "".join(f" {m} right % | {m} median error (cents) |" for m in METHODS))
print("|---|" + "---|---|" * len(METHODS))
kinds = collections.OrderedDict()
steady = {m: [] for m in METHODS}
for m in METHODS:
    if data[m] is None:
        continue
    for f, blocks in data[m].items():
        mt = re.search(r"synth-(\w+)-([\d.]+)\.wav$", f)
        if not mt:
            continue
        kind, true = mt.group(1), float(mt.group(2))
        k = kinds.setdefault(kind, {x: [0, 0, []] for x in METHODS})[m]
        use = [hz for b, hz in blocks if 1 <= b <= 8]
        for hz in use:
            k[1] += 1
            if hz > 0:
                err = 1200 * math.log2(hz / true)
                if abs(err) < 50:
                    k[0] += 1
                    k[2].append(abs(err))
        if kind in ("sine", "saw", "square"):
            cs = [1200 * math.log2(hz / true) for hz in use if hz > 0]
            if len(cs) >= 3:
                steady[m].append(statistics.pstdev(cs))
for kind, per in kinds.items():
    row = f"| {kind} |"
    for m in METHODS:
        k = per[m]
        med = f"{statistics.median(k[2]):.4f}" if k[2] else "-"
        row += f" {pct(k[0], k[1])} | {med} |"
    print(row)
print("\nSteady tones (sine, saw, square): cents standard deviation between blocks, median / worst "
      "over files.\n")
print("| method | median SD | worst SD |")
print("|---|---|---|")
for m in METHODS:
    if steady[m]:
        print(f"| {m} | {statistics.median(steady[m]):.4f} | {max(steady[m]):.4f} |")

print("\n## No note: blocks that name one\n")
print("| recording | blocks |" + "".join(f" {m} |" for m in METHODS))
print("|---|---|" + "---|" * len(METHODS))
for name in ["white", "pink", "brown", "band300-3000", "silence", "quietroom", "breath"]:
    row = None
    for m in METHODS:
        if data[m] is None:
            continue
        for f, blocks in data[m].items():
            if f.endswith(f"none-{name}.wav"):
                if row is None:
                    row = f"| {name} | {len(blocks)} |"
                row += f" {sum(1 for _, hz in blocks if hz > 0)} |"
    if row:
        print(row)
PY
