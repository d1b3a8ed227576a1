#!/usr/bin/env bash
# The Windows stage of the tests: cross-builds Wavelift for Windows (scripts/build-windows.sh), builds the
# Linux converter to compare with, and runs tests/windows/wavelift_windows_test.py under Wine, in a Wine
# prefix of its own and on an X server of its own when there is no display. Exits non-zero on any failure.
#
#   scripts/test-windows.sh [build-dir] [parts...]      parts: unit conversions stretch window library cli imports
#                                                       installer
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
# Absolute, since makensis and Wine run from other folders.
buildDir="$(realpath -m "${1:-$root/build/windows}")"
shift || true
started=$SECONDS

log() { printf '[test-windows] %s\n' "$*" >&2; }

"$root/scripts/build-windows.sh" "$buildDir" wavelift_windows_unit_tests wavelift_convert_file \
    wavelift_broadcast_device_change
log "Windows build ready after $((SECONDS - started)) s"

# The same converter and command line for Linux, from the Release build that scripts/launch.sh makes.
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build/release" Release "" wavelift_convert_file wavelift-cli > /dev/null
linuxConverter="$root/build/release/tests/tools/wavelift_convert_file"

output="$buildDir/test-output"
rm -rf "$output" && mkdir -p "$output"

export WINEPREFIX="$buildDir/wineprefix"
export WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all
rm -rf "$WINEPREFIX"
log "making the Wine prefix"
wineboot --init > "$output/wineboot.log" 2>&1
wineserver -w

xvfbPid=""
cleanup()
{
    wineserver -k 2> /dev/null || true
    if [ -n "$xvfbPid" ]; then
        kill "$xvfbPid" 2> /dev/null || true
    fi
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
    # Xvfb picks a free display itself and writes its number to descriptor 3.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$output/xvfb.display" > "$output/xvfb.log" 2>&1 &
    xvfbPid=$!
    for _ in $(seq 100); do
        [ -s "$output/xvfb.display" ] && break
        sleep 0.1
    done
    export DISPLAY=":$(head -1 "$output/xvfb.display")"
    log "started Xvfb on $DISPLAY"
fi

status=0
/usr/bin/python3 "$root/tests/windows/wavelift_windows_test.py" "$buildDir" "$linuxConverter" "$output" "$@" || status=$?

log "Windows stage took $((SECONDS - started)) s (exit $status); output in $output"
exit $status
