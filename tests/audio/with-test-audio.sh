#!/usr/bin/env bash
# Runs a command with an audio output of its own: a private PulseAudio whose only sink is a null sink,
# "testsink", at 44.1 kHz stereo in 32-bit float (the samples JUCE gives it, unconverted), which ALSA's "default" device reaches through libasound2-plugins. What
# is played can be recorded from "testsink.monitor" (WAVELIFT_TEST_AUDIO_MONITOR). The server lives in a
# folder of its own and ends with the command, so a desktop's own sound server is neither used nor touched.
#   tests/audio/with-test-audio.sh COMMAND [ARGS...]
set -euo pipefail

folder="$(mktemp -d "${TMPDIR:-/tmp}/wavelift-audio.XXXXXX")"
mkdir -m 700 "$folder/runtime" "$folder/home"
serverPid=""

cleanup() {
    if [ -n "$serverPid" ]; then
        kill "$serverPid" 2>/dev/null || true
        wait "$serverPid" 2>/dev/null || true
    fi
    rm -rf "$folder"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$folder/runtime"
export PULSE_SERVER="unix:$folder/runtime/pulse/native"
export PULSE_RUNTIME_PATH="$folder/runtime/pulse"

# Clients pass audio through the socket, not shared memory: umockdev's preload (which the pedal's tests
# run under) keeps a small table of the files opened under /dev, and every shared memory segment is one.
printf 'enable-shm = no\nenable-memfd = no\nautospawn = no\n' > "$folder/client.conf"
export PULSE_CLIENTCONFIG="$folder/client.conf"

# Run as root (CI), PulseAudio warns that it is not meant for root and goes on: only --system would
# change that, and it is not wanted here. Its cookie goes into the private home; clients need none.
# Without norewinds=1 the null sink drops the start of each stream.
HOME="$folder/home" pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes \
    -L "module-null-sink sink_name=testsink format=float32le rate=44100 channels=2 norewinds=1" \
    -L "module-native-protocol-unix auth-anonymous=1" > "$folder/pulseaudio.log" 2>&1 &
serverPid=$!

for _ in $(seq 100); do
    pactl info > /dev/null 2>&1 && break
    if ! kill -0 "$serverPid" 2>/dev/null; then
        echo "with-test-audio.sh: PulseAudio did not start:" >&2
        cat "$folder/pulseaudio.log" >&2
        exit 1
    fi
    sleep 0.05
done

if ! pactl set-default-sink testsink; then
    echo "with-test-audio.sh: PulseAudio did not answer:" >&2
    cat "$folder/pulseaudio.log" >&2
    exit 1
fi

export WAVELIFT_TEST_AUDIO_MONITOR=testsink.monitor
status=0
"$@" || status=$?
exit $status
