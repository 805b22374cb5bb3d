#!/usr/bin/env bash
# CPU cost of `tuner-melvane --analyze` (with the classic and with the precise detector)
# against aubio's YIN pitch tracker on the same 60-second 44.1 kHz WAV, block and hop 8192
# like our analysis. The three run alternately, several times each; every run's CPU time
# (user + system) is printed, then the medians and their ratios (ours / YIN; at most 1 is
# the goal for both).
#
#   bash scripts/bench-versus-yin.sh [path/to/tuner-melvane] [runs]
#
# aubio-tools is a comparison tool only; it is installed here when missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/src/shell/tuner-melvane}
runs=${2:-7}

if [[ ! -x $program ]]; then
    echo "no program at $program: build it first (bash scripts/build.sh) or name it" >&2
    exit 1
fi
if ! command -v aubiopitch >/dev/null; then
    sudo=""
    [[ $(id -u) -ne 0 ]] && sudo=sudo
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends aubio-tools >/dev/null 2>&1 ||
        { echo "cannot install aubio-tools" >&2; exit 1; }
fi
for tool in sox aubiopitch; do
    command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wav=$work/tone-60s.wav
# G3 with two overtones, re-struck every two seconds, as bench_analysis uses.
sox -n -r 44100 -b 16 -c 1 "$wav" synth 2 sine 196 sine 392 sine 588 remix - \
    fade l 0 2 1.9 gain -n -3 repeat 29

# Both must work on the file before their times mean anything.
"$program" --analyze "$wav" --format csv >/dev/null || { echo "$program --analyze failed" >&2; exit 1; }
"$program" --analyze "$wav" --format csv --detector precise >/dev/null ||
    { echo "$program --analyze --detector precise failed" >&2; exit 1; }
aubiopitch -p yin -B 8192 -H 8192 -i "$wav" >/dev/null || { echo "aubiopitch failed" >&2; exit 1; }

# CPU seconds (user + system) of one run of the command given.
cpu_of() {
    local TIMEFORMAT='%U %S'
    local t
    t=$({ time "$@" >/dev/null 2>&1; } 2>&1)
    awk '{ printf "%.3f", $1 + $2 }' <<<"$t"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ours=()
precise=()
yin=()
for ((i = 1; i <= runs; i++)); do
    a=$(cpu_of "$program" --analyze "$wav" --format csv)
    p=$(cpu_of "$program" --analyze "$wav" --format csv --detector precise)
    b=$(cpu_of aubiopitch -p yin -B 8192 -H 8192 -i "$wav")
    ours+=("$a")
    precise+=("$p")
    yin+=("$b")
    printf 'run %d: tuner-melvane --analyze %s s, with --detector precise %s s, aubiopitch -p yin %s s\n' \
        "$i" "$a" "$p" "$b"
done
m_ours=$(printf '%s\n' "${ours[@]}" | median)
m_precise=$(printf '%s\n' "${precise[@]}" | median)
m_yin=$(printf '%s\n' "${yin[@]}" | median)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf 'median CPU: tuner-melvane --analyze %s s (ratio %s), --detector precise %s s (ratio %s), aubiopitch -p yin %s s\n' \
    "$m_ours" "$(ratio "$m_ours" "$m_yin")" "$m_precise" "$(ratio "$m_precise" "$m_yin")" "$m_yin"
