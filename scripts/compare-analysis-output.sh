#!/usr/bin/env bash
# Guards restructurings of the detectors and the note naming: records the console analysis of
# a broad generated corpus, then compares a later build's output with it byte for byte.
#   scripts/compare-analysis-output.sh record BUILD_DIR OUT_DIR   # before the change
#   scripts/compare-analysis-output.sh compare BUILD_DIR OUT_DIR  # after each step
# The corpus (synthetic tones, noise, chords, vibrato, silence, and notes rendered by
# fluidsynth with the three General MIDI sound fonts the set-up installs) is written once to
# ${CORPUS:-/tmp/melvane-compare-corpus}. Not run in CI: it takes a minute or two.
set -euo pipefail
mode="$1"; build="$2"; out="$3"
tool="$build/src/shell/tuner-melvane"
corpus="${CORPUS:-/tmp/melvane-compare-corpus}"
mkdir -p "$corpus/synthetic" "$corpus/rendered"

[[ -e $corpus/synthetic/.done ]] || { "$build/bench/pitch_accuracy" --write "$corpus/synthetic"; touch "$corpus/synthetic/.done"; }

PYTHONPATH="$(dirname "$0")" python3 - "$corpus/rendered" <<'PY'
import os, sys
work = sys.argv[1]
from midi_notes import FONTS as fonts, render, write_midi
# Program, lowest and highest MIDI note, step: plucked, bowed, blown, struck and sustained.
INSTRUMENTS = [(0, 21, 108, 5), (24, 40, 86, 3), (40, 55, 100, 3), (42, 36, 76, 3), (32, 28, 55, 2),
               (73, 60, 96, 3), (56, 54, 86, 3), (19, 36, 96, 4), (11, 53, 89, 4), (105, 48, 84, 4),
               (52, 48, 79, 3), (81, 36, 96, 5)]
for fi, font in enumerate(fonts):
    for prog, lo, hi, step in INSTRUMENTS:
        wav = os.path.join(work, f"sf{fi}-p{prog}.wav")
        if os.path.exists(wav):
            continue
        timed, t = [], 0.0
        for i, note in enumerate(range(lo, hi + 1, step)):
            bend = 8192 + (i * 977) % 1400 - 700  # small bends, different for each note
            # A note held, a short gap, then the next: onsets, fades and octave jumps all occur.
            timed += [(t, bytes([0xE0, bend & 0x7F, bend >> 7])), (t + 0.05, bytes([0x90, note, 100])),
                      (t + 1.55, bytes([0x80, note, 0]))]
            t += 1.9
        mid = wav[:-4] + ".mid"
        write_midi(mid, prog, timed, t + 0.5)
        render(font, mid, wav)
PY

mapfile -t files < <(ls "$corpus"/synthetic/*.wav "$corpus"/rendered/*.wav)
# Each variant: a name and the options it adds.
variants=(
    "plain|"
    "a4-415|--a4 415"
    "a4-466|--a4 466.2"
    "lock-A4|--lock A4"
    "lock-E2|--lock 19"
    "werck|--temperament werckmeister3 --root D"
    "mean|--temperament meantone --root Eb"
    "just-lock|--temperament just --root G --lock #C/bD5"
    "transpose|--transpose Bb"
    "transpose-mean|--transpose Eb --temperament meantone"
    "summary|--summary"
    "summary-mean|--summary --temperament meantone --a4 442"
    "summary-lock|--summary --lock A3"
    "hop-1024|--hop 1024"
    "hop-2048-just|--hop 2048 --temperament just --a4 415"
)
mkdir -p "$out"
check="$out"
[[ $mode == compare ]] && check="$(mktemp -d)"
failed=0
for v in "${variants[@]}"; do
    name="${v%%|*}"; read -r -a opts <<<"${v#*|}"
    for d in classic precise; do
        "$tool" --analyze "${files[@]}" --format csv --detector "$d" "${opts[@]}" >"$check/$name-$d.csv" 2>&1 || true
        if [[ $mode == compare ]] && ! cmp -s "$out/$name-$d.csv" "$check/$name-$d.csv"; then
            echo "differs: $name-$d ($check/$name-$d.csv)"; failed=1
        fi
    done
done
[[ $mode == compare && $failed == 0 ]] && { echo "all outputs the same"; rm -rf "$check"; }
exit $failed
