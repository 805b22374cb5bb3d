#!/usr/bin/env bash
# A private, headless sound server for the tests and for trying the program without sound
# hardware. Everything it uses or creates lives in one folder; it never touches the user's
# own server, needs no display, no user session and no D-Bus, and works as root.
#
#   bash scripts/sound-server.sh start DIR    start it (a stale one in DIR is stopped first)
#   bash scripts/sound-server.sh stop DIR     stop it and wait until it is gone
#   bash scripts/sound-server.sh status DIR   exit 0 when it answers
#
# Clients find it through these variables (DIR/env has them as export lines, so a developer
# can `source DIR/env` and then run the program, pactl, paplay or parecord against it):
#   PULSE_SERVER=unix:DIR/native  PULSE_CLIENTCONFIG=DIR/client.conf  PULSE_COOKIE=DIR/cookie
#   MELVANE_SOUND_DIR=DIR
# PULSE_SERVER alone is enough to reach it (it takes anonymous clients); DIR is the folder of
# its socket.
#
# Devices (names are stable; DIR/env exports them too):
#   MIC_FEED_SINK=melvane_mic_feed          play into this sink and it comes out of the microphone
#   MIC_SOURCE=melvane_mic                  "Virtual Microphone", the default source; its volume
#                                           is a real gain on what the feed sink receives
#   SPEAKER_SINK=melvane_speaker            "Virtual Speaker", the default sink
#   SPEAKER_CAPTURE_SOURCE=melvane_speaker_capture
#                                           record here to get what was played to the speaker
#   CLOCK_SOURCE=melvane_clock              silent source that paces the two above
#   MIC_RAW_SOURCE=melvane_mic_raw          the microphone before its volume is applied
#
# All of them run at 44100 Hz, mono. Besides the two sinks' monitors, four capture sources
# exist: clock, mic_raw, mic and speaker_capture.
set -euo pipefail

MIC_FEED_SINK=melvane_mic_feed
MIC_SOURCE=melvane_mic
SPEAKER_SINK=melvane_speaker
SPEAKER_CAPTURE_SOURCE=melvane_speaker_capture
CLOCK_SOURCE=melvane_clock
MIC_RAW_SOURCE=melvane_mic_raw

usage() {
    echo "usage: $0 start|stop|status DIR" >&2
    exit 2
}

[ $# -eq 2 ] || usage
command=$1
[ -n "$2" ] || usage
if [ ! -d "$2" ]; then
    case $command in
    start) mkdir -p "$2" ;;
    stop) exit 0 ;;
    status) exit 1 ;;
    *) usage ;;
    esac
fi
dir=$(cd "$2" && pwd -P)
[ "$dir" != / ] || { echo "refusing to use / as the server folder" >&2; exit 2; }

config=$dir/server.pa
pidfile=$dir/pid
socket=$dir/native

# The variables a client needs, for pactl here and for DIR/env.
client_env() {
    export PULSE_SERVER=unix:$socket
    export PULSE_CLIENTCONFIG=$dir/client.conf
    export PULSE_COOKIE=$dir/cookie
}

# A process counts as ours only when it is a pulseaudio running our own script file, so a
# recycled PID is never killed.
is_our_server() {
    local pid=$1 comm arg
    read -r comm 2>/dev/null <"/proc/$pid/comm" || return 1
    [ "$comm" = pulseaudio ] || return 1
    while IFS= read -r -d '' arg; do
        [ "$arg" = "--file=$config" ] && return 0
    done 2>/dev/null <"/proc/$pid/cmdline"
    return 1
}

# Gone means no such process or a zombie: an exited server that nobody has reaped yet still
# answers kill -0 but holds nothing any more.
is_gone() {
    local state
    state=$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) || return 0
    [ -z "$state" ] || [ "$state" = Z ] || [ "$state" = X ]
}

wait_gone() {
    local pid=$1 tries=$2
    for ((i = 0; i < tries; i++)); do
        is_gone "$pid" && return 0
        sleep 0.05
    done
    is_gone "$pid"
}

stop_pid() {
    local pid=$1
    kill -TERM "$pid" 2>/dev/null || true
    if ! wait_gone "$pid" 100; then
        kill -KILL "$pid" 2>/dev/null || true
        wait_gone "$pid" 100 || { echo "sound server $pid does not go away" >&2; return 1; }
    fi
    # Give its reaper a moment, so that not even a zombie is left; a server from a run
    # without one stays a zombie of init, which does no harm.
    for ((i = 0; i < 20; i++)); do
        [ -e "/proc/$pid" ] || break
        sleep 0.05
    done
}

# Our servers for this folder: the one in the PID file, and any other still running our
# script (a PID file lost or overwritten by an earlier, interrupted run).
our_servers() {
    local pids=() pid
    if [ -r "$pidfile" ]; then
        pid=$(cat "$pidfile")
        [[ "$pid" =~ ^[0-9]+$ ]] && is_our_server "$pid" && pids+=("$pid")
    fi
    for path in /proc/[0-9]*; do
        pid=${path#/proc/}
        [[ " ${pids[*]} " == *" $pid "* ]] && continue
        is_our_server "$pid" && ! is_gone "$pid" && pids+=("$pid")
    done
    echo "${pids[@]}"
}

stop_server() {
    local status=0
    for pid in $(our_servers); do
        stop_pid "$pid" || status=1
    done
    rm -f "$pidfile" "$socket"
    return $status
}

answers() {
    (client_env && timeout 5 pactl info >/dev/null 2>&1)
}

write_files() {
    mkdir -p "$dir/runtime" "$dir/state" "$dir/xdg-runtime" "$dir/config" "$dir/home"
    chmod 700 "$dir/runtime" "$dir/xdg-runtime"
    [ -s "$dir/cookie" ] || head -c 256 /dev/urandom >"$dir/cookie"
    chmod 600 "$dir/cookie"

    # autospawn = no: a client that misses this server must fail, not start one of its own.
    cat >"$dir/client.conf" <<EOF
autospawn = no
default-server = unix:$socket
cookie-file = $dir/cookie
EOF

    # module-virtual-source shares its volume with its master (here the silent clock), so a
    # volume on it would change nothing; the remapped source on top has a volume of its own
    # that really scales the samples, as a microphone's capture level does.
    cat >"$config" <<EOF
.fail
load-module module-native-protocol-unix socket="$socket" auth-anonymous=1 auth-cookie="$dir/cookie"
load-module module-null-source source_name=$CLOCK_SOURCE rate=44100 channels=1 max_latency_msec=20 description=Clock
load-module module-virtual-source source_name=$MIC_RAW_SOURCE master=$CLOCK_SOURCE uplink_sink=$MIC_FEED_SINK source_properties='device.description="Microphone before its volume"'
load-module module-remap-source source_name=$MIC_SOURCE master=$MIC_RAW_SOURCE channels=1 channel_map=mono master_channel_map=mono source_properties='device.description="Virtual Microphone"'
load-module module-virtual-source source_name=$SPEAKER_CAPTURE_SOURCE master=$CLOCK_SOURCE uplink_sink=$SPEAKER_SINK source_properties='device.description="Speaker capture"'
update-sink-proplist $MIC_FEED_SINK device.description="Microphone feed"
update-sink-proplist $SPEAKER_SINK device.description="Virtual Speaker"
set-default-source $MIC_SOURCE
set-default-sink $SPEAKER_SINK
EOF

    {
        for pair in "PULSE_SERVER=unix:$socket" "PULSE_CLIENTCONFIG=$dir/client.conf" \
            "PULSE_COOKIE=$dir/cookie" "MELVANE_SOUND_DIR=$dir" \
            "MIC_FEED_SINK=$MIC_FEED_SINK" "MIC_SOURCE=$MIC_SOURCE" \
            "SPEAKER_SINK=$SPEAKER_SINK" "SPEAKER_CAPTURE_SOURCE=$SPEAKER_CAPTURE_SOURCE" \
            "CLOCK_SOURCE=$CLOCK_SOURCE" "MIC_RAW_SOURCE=$MIC_RAW_SOURCE"; do
            echo "export ${pair%%=*}='${pair#*=}'"
        done
    } >"$dir/env"
}

start_server() {
    # The kernel limits a unix socket path to 107 bytes, and PULSE_SERVER is a list of
    # addresses separated by blanks.
    if [ ${#socket} -gt 107 ]; then
        echo "the socket path $socket is too long; use a shorter folder" >&2
        exit 1
    fi
    if [[ "$dir" =~ [[:space:]] ]]; then
        echo "the server folder must not contain blanks: $dir" >&2
        exit 1
    fi
    stop_server
    write_files
    : >"$dir/pulse.log"

    # The server's stdio must not be the caller's: a daemon holding the caller's stdout
    # keeps a pipe such as `... | tee` open for ever. setsid keeps a Ctrl-C in the caller's
    # terminal away from it. The variables keep every file it reads or writes in DIR.
    # A small shell stays its parent and reaps it when it ends: once this script has
    # returned it would otherwise belong to init, and a container's init may never reap it.
    # shellcheck disable=SC2016  # the inner shell expands them
    env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u PULSE_SERVER \
        PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state" \
        PULSE_COOKIE="$dir/cookie" PULSE_CLIENTCONFIG="$dir/client.conf" \
        XDG_RUNTIME_DIR="$dir/xdg-runtime" XDG_CONFIG_HOME="$dir/config" HOME="$dir/home" \
        MELVANE_PIDFILE="$pidfile" \
        setsid bash -c 'pulseaudio "$@" & echo $! >"$MELVANE_PIDFILE.new" &&
            mv "$MELVANE_PIDFILE.new" "$MELVANE_PIDFILE"; wait $!' melvane-sound-server \
        --daemonize=no --exit-idle-time=-1 --use-pid-file=false --disallow-exit \
        --realtime=no --no-cpu-limit -n "--file=$config" "--log-target=file:$dir/pulse.log" \
        </dev/null >/dev/null 2>&1 &
    local reaper=$!

    local pid=""
    for ((i = 0; i < 100; i++)); do
        [ -n "$pid" ] || pid=$(cat "$pidfile" 2>/dev/null || true)
        if [ -n "$pid" ] && answers; then
            echo "sound server $pid answers at unix:$socket (source $dir/env to use it)"
            return 0
        fi
        if is_gone "$reaper"; then
            break
        fi
        sleep 0.05
    done
    echo "the sound server did not start; the end of $dir/pulse.log:" >&2
    tail -n 20 "$dir/pulse.log" >&2 || true
    stop_server || true
    exit 1
}

case $command in
start) start_server ;;
stop) stop_server ;;
status) answers ;;
*) usage ;;
esac
