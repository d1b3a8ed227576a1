#!/usr/bin/env bash
# Makes two-tones-44k1-stereo.mp3, the MP3 fixture of the converter tests: one second of 44.1 kHz stereo,
# 440 Hz on the left and 660 Hz on the right at half scale, encoded at a constant 128 kbit/s by Debian's
# lame (which also writes the Info frame that tells a decoder the number of frames).
# Run it from anywhere; it needs python3 and lame.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

python3 - "$scratch/two-tones.wav" <<'PYTHON'
import math, struct, sys, wave

rate, seconds = 44100, 1
with wave.open(sys.argv[1], "wb") as out:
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

lame --quiet --cbr -b 128 -m s "$scratch/two-tones.wav" "$here/two-tones-44k1-stereo.mp3"
