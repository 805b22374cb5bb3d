# shellcheck shell=bash
# Sourced by the scripts that run one private service in a folder of its own
# (sound-server.sh, virtual-display.sh): reads their "COMMAND DIR" arguments the same way.
#
#   service_folder "start|stop|status" "$@"
#
# sets `command` and `dir` (the folder as a physical path, made for start). Without the
# folder there is nothing to stop, so stop succeeds at once, and nothing answers, so status
# fails. A call that does not fit the script's commands ends it with its usage line; so does
# `usage` later.

usage() {
    echo "usage: $0 $service_commands DIR" >&2
    exit 2
}

service_folder() {
    service_commands=$1
    shift
    [ $# -eq 2 ] || usage
    command=$1
    [ -n "$2" ] || usage
    case "|$service_commands|" in
    *"|$command|"*) ;;
    *) usage ;;
    esac
    if [ ! -d "$2" ]; then
        case $command in
        start) mkdir -p "$2" ;;
        stop) exit 0 ;;
        status) exit 1 ;;
        esac
    fi
    # shellcheck disable=SC2034 # the sourcing script's own
    dir=$(cd "$2" && pwd -P)
}
