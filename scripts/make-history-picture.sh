#!/usr/bin/env bash
# Makes docs/history.png, the README's picture of the History view, from the real widget
# drawn offscreen over a melody the precise detector analysed.
# Usage: make-history-picture.sh [BUILD_DIR] [OUT]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
out="${2:-$root/docs/history.png}"
ninja -C "$build" history_picture >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench/history_picture" "$out"
echo "wrote $out"
