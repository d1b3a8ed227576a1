#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: a build with AddressSanitizer and
# UndefinedBehaviorSanitizer that runs them all, a ThreadSanitizer build for the tests that run jobs on
# threads, the end-to-end tests on the Release build that scripts/launch.sh makes, and a short run of each
# fuzz target; then builds, installs, checks and removes the Debian package; then the Windows build, under
# Wine (scripts/test-windows.sh). Prints how long each stage took. Exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/setup.sh"

# The tests that open windows need an X server; start one when there is no display.
if [ -z "${DISPLAY:-}" ]; then
    for display in $(seq 90 99); do
        [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] || break
    done
    Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp > /dev/null 2>&1 &
    xvfbPid=$!
    trap 'kill $xvfbPid 2>/dev/null || true' EXIT
    export DISPLAY=":$display"
    for _ in $(seq 50); do
        xdpyinfo > /dev/null 2>&1 && break
        sleep 0.1
    done
fi

jobs="${WAVELIFT_TEST_JOBS:-2}"
status=0
stageTable=""

# Runs a stage and notes its time and result for the table at the end.
stage() {
    local name="$1" started result
    shift
    started=$(date +%s)
    if "$@"; then result=passed; else result=FAILED; status=1; fi
    stageTable+="$(printf '%-22s %6d s  %s' "$name" $(( $(date +%s) - started )) "$result")"$'\n'
}

run_flavour() {
    local name="$1" buildType="$2" sanitizers="$3" labelArgs="$4"
    shift 4
    echo "=== $name build ==="
    "$root/scripts/build.sh" "$root/build/$name" "$buildType" "$sanitizers" "$@" || return 1
    echo "=== $name tests ==="
    # shellcheck disable=SC2086
    ctest --test-dir "$root/build/$name" --output-on-failure -j "$jobs" $labelArgs
}

# Every test runs under AddressSanitizer and UndefinedBehaviorSanitizer in a debug build (a plain debug
# build would run the same tests again and catch nothing more).
stage "asan+ubsan" run_flavour asan Debug "address,undefined" ""
stage "tsan (threaded)" run_flavour tsan Debug "thread" "-L threaded" wavelift_threaded_tests
# The build users run: scripts/launch.sh's Release build with link-time optimisation, in the same folder and
# configured the same way, through the end-to-end tests (only the program and the pedal's harness are built:
# linking every test program with link-time optimisation would take longer than the tests).
stage "release (e2e)" run_flavour release Release "" "-L e2e" Wavelift virtual-pedal-harness

# Each fuzz target for a short, fixed time, so that a regression in what they reach shows here too.
echo "=== fuzzing ==="
stage "fuzzing" "$root/scripts/fuzz.sh" "${WAVELIFT_FUZZ_SECONDS:-25}"

echo "=== Debian package ==="
stage "Debian package" "$root/scripts/check_package.sh"

# The Windows build under Wine: its unit tests, conversions byte-identical to Linux, the window, the command
# line and the installer. WAVELIFT_SKIP_WINDOWS=1 leaves it out of a local run.
if [ "${WAVELIFT_SKIP_WINDOWS:-0}" != 1 ]; then
    echo "=== Windows ==="
    stage "windows" "$root/scripts/test-windows.sh"
fi

echo "=== stages ==="
printf '%s' "$stageTable"
if [ $status -ne 0 ]; then
    echo "Some tests failed."
fi
exit $status
