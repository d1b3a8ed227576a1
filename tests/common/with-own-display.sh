#!/usr/bin/env bash
# Runs a command on an X server of its own, so that window tests running side by side never take each
# other's keyboard focus or windows. Xvfb picks a free display number itself (-displayfd), so servers
# started at the same moment cannot race for one. Without Xvfb, the command runs on the display it was
# given (a developer's desktop), or skips its window tests when there is none.
#   tests/common/with-own-display.sh COMMAND [ARGS...]
set -euo pipefail

if ! command -v Xvfb > /dev/null; then
    exec "$@"
fi

folder="$(mktemp -d "${TMPDIR:-/tmp}/wavelift-display.XXXXXX")"
serverPid=""

cleanup() {
    if [ -n "$serverPid" ]; then
        kill "$serverPid" 2>/dev/null || true
        wait "$serverPid" 2>/dev/null || true
    fi
    rm -rf "$folder"
}
trap cleanup EXIT

mkfifo "$folder/display-number"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3> "$folder/display-number" > "$folder/xvfb.log" 2>&1 &
serverPid=$!

number=""
read -r -t 30 number < "$folder/display-number" || true
if [ -z "$number" ]; then
    echo "with-own-display.sh: Xvfb did not start:" >&2
    cat "$folder/xvfb.log" >&2
    exit 1
fi

export DISPLAY=":$number"
status=0
"$@" || status=$?
exit $status
