#!/usr/bin/env bash
# How soon the window's note panel names a note played into the microphone with the precise
# detector, read over the accessibility bus as a screen reader reads it: runs the end-to-end
# test tests/e2e/precise_panel_test.py (five notes after silence) RUNS times and prints the
# median and worst time from each note's first sample being due at the player to the panel
# naming it. Builds nothing: `ninja -C build tuner-melvane` first.
#
#   bash scripts/bench-panel-onset.sh [RUNS] [build folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs=${1:-3}
build=${2:-$root/build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for run in $(seq "$runs"); do
    MELVANE_PANEL_ONSET_FIGURE="$out/$run.txt" ctest --test-dir "$build" -R '^precise_panel_test$' \
        >"$out/ctest-$run.log" 2>&1 || { cat "$out/ctest-$run.log"; exit 1; }
done
cat "$out"/*.txt | awk '{print $2}' | sort -n |
    awk '{ms[NR] = $1} END {printf "onset to note panel text, %d notes: median %.0f ms, worst %.0f ms\n", NR, ms[int((NR + 1) / 2)], ms[NR]}'
