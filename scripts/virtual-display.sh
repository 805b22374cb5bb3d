#!/usr/bin/env bash
# A private X display in memory (Xvfb) for the end-to-end tests and benchmarks, and for
# trying the window on a machine without a screen. Everything it creates lives in one
# folder; it takes the first free display number and never touches another display.
#
#   bash scripts/virtual-display.sh start DIR    start it (a stale one in DIR is stopped first)
#   bash scripts/virtual-display.sh stop DIR     stop it and wait until it is gone
#
# DIR/display holds its name (":N"); DIR/env has `export DISPLAY=:N`. The screen is
# 1280 × 1024 in 24-bit colour on a black background, with no window manager: a window
# appears exactly where the program puts it.
set -euo pipefail

# shellcheck source=scripts/service-folder.sh
source "$(dirname "${BASH_SOURCE[0]}")/service-folder.sh"
service_folder "start|stop" "$@"
pidfile=$dir/pid

# Ours only when it is an Xvfb whose display file is in DIR, so a recycled PID is never killed.
is_ours() {
    local pid=$1 comm
    read -r comm 2>/dev/null <"/proc/$pid/comm" || return 1
    [ "$comm" = Xvfb ] || return 1
    tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qx -- "-auth" || return 1
    tr '\0' '\n' <"/proc/$pid/cmdline" 2>/dev/null | grep -qx -- "$dir/auth"
}

is_gone() {
    local state
    state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 0
    [ -z "$state" ] || [ "$state" = Z ] || [ "$state" = X ]
}

stop_display() {
    local pid
    pid=$(cat "$pidfile" 2>/dev/null || true)
    if [[ "$pid" =~ ^[0-9]+$ ]] && is_ours "$pid"; then
        kill -TERM "$pid" 2>/dev/null || true
        for ((i = 0; i < 100; i++)); do
            is_gone "$pid" && break
            sleep 0.05
        done
        is_gone "$pid" || kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile" "$dir/display" "$dir/env"
}

start_display() {
    command -v Xvfb >/dev/null || { echo "Xvfb is not installed (package xvfb)" >&2; exit 1; }
    stop_display
    : >"$dir/auth"
    : >"$dir/xvfb.log"
    rm -f "$dir/display.new"
    # -displayfd writes the number it took once the server is ready for clients. setsid
    # keeps a Ctrl-C in the caller's terminal away from it; its stdio is not the caller's,
    # so a pipe such as `... | tee` is not held open; a small shell stays its parent and
    # reaps it when it ends.
    # shellcheck disable=SC2016  # the inner shell expands them
    MELVANE_DIR="$dir" setsid bash -c \
        'Xvfb -displayfd 3 -screen 0 1280x1024x24 -br -nolisten tcp -auth "$MELVANE_DIR/auth" \
             3>"$MELVANE_DIR/display.new" &
         echo $! >"$MELVANE_DIR/pid"; wait $!' melvane-virtual-display \
        </dev/null >>"$dir/xvfb.log" 2>&1 &
    local reaper=$!
    for ((i = 0; i < 200; i++)); do
        # The number is complete once its line has ended.
        local number
        [ -f "$dir/display.new" ] || { is_gone "$reaper" && break; sleep 0.05; continue; }
        number=$(tr -dc '0-9' <"$dir/display.new")
        if [ -n "$number" ] && [ "$(wc -l <"$dir/display.new")" -ge 1 ]; then
            echo ":$number" >"$dir/display"
            echo "export DISPLAY=':$number'" >"$dir/env"
            echo "virtual display :$number is ready (source $dir/env to use it)"
            return 0
        fi
        is_gone "$reaper" && break
        sleep 0.05
    done
    echo "the virtual display did not start; the end of $dir/xvfb.log:" >&2
    tail -n 20 "$dir/xvfb.log" >&2 || true
    stop_display
    exit 1
}

case $command in
start) start_display ;;
stop) stop_display ;;
*) usage ;;
esac
