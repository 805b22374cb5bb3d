#!/usr/bin/env bash
# A private, headless sound server for the tests and for trying the program without sound
# hardware. Everything it uses or creates lives in one folder; it never touches the user's
# own server, needs no display, no user session and no D-Bus of the user's, and works as root.
#
# MELVANE_SOUND_SERVER chooses the server: pulseaudio (the default) or pipewire, which runs
# pipewire, wireplumber and pipewire-pulse (the pulse server clients talk to) inside a
# private dbus-daemon of its own; clients cannot tell the two apart. It never opens real
# sound cards, cameras or Bluetooth devices.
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
#
# Where the two servers differ, as they do on a desktop: on PipeWire every source's volume
# is a gain on its samples, the speaker capture's too (on pulseaudio that one goes to the
# silent clock), so a recording of the speaker sets it to 100 % first, since every start of
# the program sets all capture sources to two thirds; stereo played to the mono speaker
# comes out as the sum of its channels at -3 dB there, their average on pulseaudio; and
# module-null-source does not exist there: a source of a test's own is
# `module-null-sink media.class=Audio/Source/Virtual sink_name=NAME channels=N`.
#
# DIR/pid holds the process id of the server clients talk to (pulseaudio or pipewire-pulse):
# killing or stopping it is what a crash or a hang of the user's server looks like.
set -euo pipefail

kind=${MELVANE_SOUND_SERVER:-pulseaudio}
case $kind in
pulseaudio | pipewire) ;;
*)
    echo "MELVANE_SOUND_SERVER must be pulseaudio or pipewire, not $kind" >&2
    exit 2
    ;;
esac

MIC_FEED_SINK=melvane_mic_feed
MIC_SOURCE=melvane_mic
SPEAKER_SINK=melvane_speaker
SPEAKER_CAPTURE_SOURCE=melvane_speaker_capture
CLOCK_SOURCE=melvane_clock
MIC_RAW_SOURCE=melvane_mic_raw

# shellcheck source=scripts/service-folder.sh
source "$(dirname "${BASH_SOURCE[0]}")/service-folder.sh"
service_folder "start|stop|status" "$@"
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

# A process counts as ours only when it is a pulseaudio running our own script file, or one
# of PipeWire's processes started with this folder's marker in its environment, so a
# recycled PID is never killed. Prints its rank in the order of stopping: the server clients
# talk to first, the bus last.
is_our_server() {
    local pid=$1 comm arg rank
    read -r comm 2>/dev/null <"/proc/$pid/comm" || return 1
    case $comm in
    pulseaudio | pipewire-pulse) rank=0 ;;
    wireplumber) rank=1 ;;
    pipewire) rank=2 ;;
    dbus-daemon) rank=3 ;;
    *) return 1 ;;
    esac
    if [ "$comm" = pulseaudio ]; then
        while IFS= read -r -d '' arg; do
            [ "$arg" = "--file=$config" ] && echo $rank && return 0
        done 2>/dev/null <"/proc/$pid/cmdline"
    else
        while IFS= read -r -d '' arg; do
            [ "$arg" = "MELVANE_SOUND_SERVER_DIR=$dir" ] && echo $rank && return 0
        done 2>/dev/null <"/proc/$pid/environ"
    fi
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
    # A frozen server only sees the TERM once it runs again.
    kill -CONT "$pid" 2>/dev/null || true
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

# Our server processes for this folder, in the order of stopping: any still running our
# script or carrying our marker, whichever server the variable asks for now (a PID file
# lost or overwritten by an earlier, interrupted run is no excuse to leave one behind).
our_servers() {
    local ranked=() pid rank
    for path in /proc/[0-9]*; do
        pid=${path#/proc/}
        rank=$(is_our_server "$pid") && ! is_gone "$pid" && ranked+=("$rank $pid")
    done
    [ ${#ranked[@]} -eq 0 ] || printf '%s\n' "${ranked[@]}" | sort -n -k1,1 | cut -d' ' -f2
}

stop_server() {
    local status=0
    for pid in $(our_servers); do
        stop_pid "$pid" || status=1
    done
    rm -f "$pidfile" "$socket" "$socket.new" "$dir/runtime/native" "$dir/bus"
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

# PipeWire reads its configuration from XDG_CONFIG_HOME first: a graph at 44100 Hz driven by
# its dummy driver, without real-time scheduling, portals or the X bell; a pulse server on our
# socket that loads nothing by itself; a session manager that watches no sound cards, cameras
# or Bluetooth devices. The bus offers no service activation, so nothing else gets started.
write_pipewire_files() {
    mkdir -p "$dir/config/pipewire" "$dir/config/wireplumber/main.lua.d" \
        "$dir/config/wireplumber/bluetooth.lua.d"
    # Default devices and volumes that wireplumber remembered belong to an earlier run.
    rm -rf "$dir/state/wireplumber"

    cat >"$dir/dbus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

    cat >"$dir/config/pipewire/pipewire.conf" <<EOF
context.properties = {
    link.max-buffers = 16
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-device-factory }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    # Without it no client is ever given access to anything.
    { name = libpipewire-module-access args = { } }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
        args = {
            factory.name = support.node.driver
            node.name = Dummy-Driver
            node.group = pipewire.dummy
            priority.driver = 20000
        }
    }
    { factory = spa-node-factory
        args = {
            factory.name = support.node.driver
            node.name = Freewheel-Driver
            priority.driver = 19000
            node.group = pipewire.freewheel
            node.freewheel = true
        }
    }
]
EOF

    cat >"$dir/config/pipewire/pipewire-pulse.conf" <<EOF
context.properties = {
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse args = { } }
]
pulse.cmd = [
]
# A recorder that asks for no particular latency (parecord) gets its samples in fragments of
# this size: 2 s by default here, against 20 ms on the pulseaudio server, and a recorder
# stopped with Ctrl-C loses the fragment it was filling.
pulse.properties = {
    server.address = [ "unix:$dir/runtime/native" ]
    pulse.default.frag = 882/44100
}
EOF

    echo 'alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false' >"$dir/config/wireplumber/main.lua.d/51-melvane-no-devices.lua"
    echo 'bluez_monitor.enabled = false' >"$dir/config/wireplumber/bluetooth.lua.d/51-melvane-no-devices.lua"
}

# The same devices as server.pa makes, through the pulse server's own modules: null sinks
# for the feed and the speaker, a silent source as the clock, remapped monitors as the raw
# microphone and the speaker capture, and a remap of the raw microphone whose volume is a
# gain of its own.
make_pipewire_devices() {
    local mono=(rate=44100 channels=1 channel_map=mono)
    local remap=(channels=1 channel_map=mono master_channel_map=mono)
    pactl load-module module-null-sink media.class=Audio/Source/Virtual sink_name=$CLOCK_SOURCE \
        "${mono[@]}" sink_properties=device.description=Clock >/dev/null &&
        pactl load-module module-null-sink sink_name=$MIC_FEED_SINK "${mono[@]}" \
            "sink_properties='device.description=\"Microphone feed\"'" >/dev/null &&
        pactl load-module module-remap-source source_name=$MIC_RAW_SOURCE \
            master=$MIC_FEED_SINK.monitor "${remap[@]}" \
            "source_properties='device.description=\"Microphone before its volume\"'" >/dev/null &&
        pactl load-module module-remap-source source_name=$MIC_SOURCE master=$MIC_RAW_SOURCE \
            "${remap[@]}" "source_properties='device.description=\"Virtual Microphone\"'" >/dev/null &&
        pactl load-module module-null-sink sink_name=$SPEAKER_SINK "${mono[@]}" \
            "sink_properties='device.description=\"Virtual Speaker\"'" >/dev/null &&
        pactl load-module module-remap-source source_name=$SPEAKER_CAPTURE_SOURCE \
            master=$SPEAKER_SINK.monitor "${remap[@]}" \
            "source_properties='device.description=\"Speaker capture\"'" >/dev/null &&
        pactl set-default-source $MIC_SOURCE && pactl set-default-sink $SPEAKER_SINK
}

start_pipewire() {
    # The pulse server listens in the private runtime folder; DIR/native only points there
    # once every device exists, so that no client (such as a program reconnecting after a
    # restart) finds a server without its devices, as none can with pulseaudio.
    local setup=$dir/runtime/native
    if [ ${#setup} -gt 107 ]; then
        echo "the socket path $setup is too long; use a shorter folder" >&2
        exit 1
    fi
    write_pipewire_files
    : >"$dir/pipewire.log"

    # As for pulseaudio: own stdio, own session, a shell that reaps them. The bus comes first
    # (wireplumber needs one), then the graph, its session manager and the pulse server.
    # MELVANE_SOUND_SERVER_DIR marks every process as this folder's.
    # shellcheck disable=SC2016  # the inner shell expands them
    env -u DISPLAY -u WAYLAND_DISPLAY -u PULSE_SERVER -u PIPEWIRE_REMOTE -u PIPEWIRE_CONFIG_DIR \
        -u PIPEWIRE_CONFIG_NAME -u PIPEWIRE_CONFIG_PREFIX -u PIPEWIRE_LOG -u JACK_DEFAULT_SERVER \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus" \
        PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state" \
        PULSE_COOKIE="$dir/cookie" PULSE_CLIENTCONFIG="$dir/client.conf" \
        XDG_RUNTIME_DIR="$dir/xdg-runtime" PIPEWIRE_RUNTIME_DIR="$dir/xdg-runtime" \
        XDG_CONFIG_HOME="$dir/config" XDG_STATE_HOME="$dir/state" XDG_DATA_HOME="$dir/home/share" \
        XDG_CACHE_HOME="$dir/home/cache" HOME="$dir/home" DISABLE_RTKIT=1 \
        MELVANE_SOUND_SERVER_DIR="$dir" MELVANE_PIDFILE="$pidfile" \
        setsid bash -c 'd=$MELVANE_SOUND_SERVER_DIR
            ready() { for ((i = 0; i < 200; i++)); do [ -S "$1" ] && return 0; sleep 0.05; done; return 1; }
            dbus-daemon --config-file="$d/dbus.conf" --nofork --nopidfile &
            ready "$d/bus" || exit 1
            pipewire &
            ready "$XDG_RUNTIME_DIR/pipewire-0" || exit 1
            wireplumber &
            pipewire-pulse & echo $! >"$MELVANE_PIDFILE.new" && mv "$MELVANE_PIDFILE.new" "$MELVANE_PIDFILE"
            wait' melvane-sound-server </dev/null >>"$dir/pipewire.log" 2>&1 &
    local reaper=$!

    local pid="" devices=""
    for ((i = 0; i < 200; i++)); do
        [ -n "$pid" ] || pid=$(cat "$pidfile" 2>/dev/null || true)
        if [ -n "$pid" ] && (client_env && PULSE_SERVER=unix:$setup timeout 5 pactl info >/dev/null 2>&1); then
            if [ -z "$devices" ]; then
                (client_env && PULSE_SERVER=unix:$setup make_pipewire_devices) \
                    >>"$dir/pipewire.log" 2>&1 </dev/null || break
                devices=made
            fi
            # The remapped sources appear once wireplumber has linked them to their masters.
            if (client_env && export PULSE_SERVER=unix:$setup &&
                pactl info | grep -qx "Default Source: $MIC_SOURCE" &&
                pactl list short sources | grep -q "	$SPEAKER_CAPTURE_SOURCE	") 2>/dev/null; then
                { ln -sfn "$setup" "$socket.new" && mv -T "$socket.new" "$socket"; } || break
                answers || break
                echo "sound server $pid (pipewire-pulse) answers at unix:$socket (source $dir/env to use it)"
                return 0
            fi
        fi
        is_gone "$reaper" && break
        sleep 0.05
    done
    echo "the sound server did not start; the end of $dir/pipewire.log:" >&2
    tail -n 20 "$dir/pipewire.log" >&2 || true
    stop_server || true
    exit 1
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
    if [ "$kind" = pipewire ]; then
        start_pipewire
        return
    fi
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
