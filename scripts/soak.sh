#!/usr/bin/env bash
# An hour (or --seconds N) of the tuner window listening on a private X display, with a few
# notes looping into the microphone of a private sound server: every minute a line with the
# resident memory and the counts of blocks and analysis passes, then the verdict (memory
# within 2 MB of the first minute's, no dropped pass). Not part of the test suite.
#
#   bash scripts/soak.sh [--log FILE] [--seconds N] [--interval N]
#
# The log goes to FILE (default soak-YYYYmmdd-HHMMSS.log in the build folder) as well as to
# the terminal. Exit status: the soak program's (0 when both targets are met).
# MELVANE_SOUND_SERVER=pipewire runs it on PipeWire instead of PulseAudio.
#
# A real X display rather than Qt's offscreen platform: the window then maps, gets exposed
# and paints through the same window-system path and shared-memory images as on a desktop.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-soak"

log=""
args=()
while [ $# -gt 0 ]; do
    case $1 in
    --log)
        [ $# -ge 2 ] || { echo "usage: $0 [--log FILE] [--seconds N] [--interval N]" >&2; exit 2; }
        log=$2
        shift 2
        ;;
    *)
        args+=("$1")
        shift
        ;;
    esac
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMELVANE_BUILD_TESTS=OFF \
    -DMELVANE_BUILD_BENCH=ON -DMELVANE_BUILD_FUZZ=OFF >/dev/null
ninja -C "$build" soak_window >/dev/null
[ -n "$log" ] || log="$build/soak-$(date -u +%Y%m%d-%H%M%S).log"

work=$(mktemp -d "${TMPDIR:-/tmp}/melvane-soak-run-XXXXXX")
pid=""
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    bash "$root/scripts/sound-server.sh" stop "$work/sound" >/dev/null 2>&1 || true
    bash "$root/scripts/virtual-display.sh" stop "$work/display" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

bash "$root/scripts/virtual-display.sh" start "$work/display" >/dev/null
bash "$root/scripts/sound-server.sh" start "$work/sound" >/dev/null

# A new user's profile (no web page to open at the end) and runtime folder, away from the
# caller's own.
mkdir -p "$work/config/Vexalo" "$work/run"
chmod 700 "$work/run"
printf '[User]\nHomePage=\n' >"$work/config/Vexalo/TunerMelvane.conf"

(
    # shellcheck disable=SC1091
    source "$work/display/env"
    # shellcheck disable=SC1091
    source "$work/sound/env"
    unset WAYLAND_DISPLAY
    export QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" \
        TMPDIR="$work/run"
    echo "soak: started $(date -u '+%Y-%m-%d %H:%M:%S') UTC on display $DISPLAY," \
        "${MELVANE_SOUND_SERVER:-pulseaudio}; log $log"
    exec "$build/bench/soak_window" "${args[@]}"
) > >(tee -i "$log") 2>&1 &
pid=$!
# Ctrl-C or a TERM ends the run early the program's own way: the window closes, the report
# still comes.
trap 'kill -TERM "$pid" 2>/dev/null || true' INT TERM HUP
status=0
while :; do
    wait "$pid" && status=0 || status=$?
    kill -0 "$pid" 2>/dev/null || break
done
pid=""
exit "$status"
