#!/usr/bin/env bash
# Makes the MP3 fixtures of the converter tests with Debian's lame, from two tones written by python3:
# 440 Hz on the left and 660 Hz on the right at half scale, 44.1 kHz stereo.
#   two-tones-44k1-stereo.mp3: one second at a constant 128 kbit/s, with the Info frame that tells a
#       decoder the number of frames, as lame writes by default.
#   two-tones-44k1-untagged.mp3: ten seconds at a constant 32 kbit/s without that frame, so that a
#       decoder can only estimate the length from the file's size.
# Run it from anywhere; it needs python3 and lame.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

write_tones() {
    python3 - "$1" "$2" <<'PYTHON'
import math, struct, sys, wave

path, seconds, rate = sys.argv[1], int(sys.argv[2]), 44100
with wave.open(path, "wb") as out:
    out.setnchannels(2)
    out.setsampwidth(2)
    out.setframerate(rate)
    frames = bytearray()
    for n in range(rate * seconds):
        left = int(16384 * math.sin(2 * math.pi * 440 * n / rate))
        right = int(16384 * math.sin(2 * math.pi * 660 * n / rate))
        frames += struct.pack("<hh", left, right)
    out.writeframes(bytes(frames))
PYTHON
}

write_tones "$scratch/one-second.wav" 1
write_tones "$scratch/ten-seconds.wav" 10

lame --quiet --cbr -b 128 -m s "$scratch/one-second.wav" "$here/two-tones-44k1-stereo.mp3"
lame --quiet --cbr -b 32 --resample 44.1 -t "$scratch/ten-seconds.wav" "$here/two-tones-44k1-untagged.mp3"
