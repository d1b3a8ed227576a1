#!/usr/bin/env bash
# Makes the MPEG audio fixtures of the converter tests with Debian's lame and ffmpeg, from signals written
# by python3.
#   two-tones-44k1-stereo.mp3: one second of 440 Hz on the left and 660 Hz on the right at half scale,
#       44.1 kHz stereo, at a constant 128 kbit/s, with the tag that tells a decoder the number of frames
#       and the encoder's delay and padding, as lame writes by default.
#   two-tones-44k1-untagged.mp3: the same tones for ten seconds at a constant 32 kbit/s without that
#       tag, so that a decoder must count the frames to know the length.
#   noise-burst-44k1.mp3: a quarter of a second of 44.1 kHz mono, 11025 samples: 2048 of silence, 4096
#       of noise and silence again. The noise comes from the generator in noise_sample below, which the
#       tests repeat to know the source exactly.
#   tone-22k05-mpeg2.mp3 and tone-11k025-mpeg25.mp3: half a second of 440 Hz mono at 22.05 kHz and
#       11.025 kHz, which lame writes as MPEG-2 and MPEG-2.5 layer III; 64 kbit/s leaves room in the
#       first frame for the tag.
#   tone-44k1-layer2.mp3: half a second of 440 Hz mono at 44.1 kHz as MPEG-1 layer II, by ffmpeg.
# Run it from anywhere; it needs python3, lame and ffmpeg.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# write_signal PATH KIND RATE SAMPLES, KIND being "two-tones", "tone" or "noise-burst".
write_signal() {
    python3 - "$@" <<'PYTHON'
import math, struct, sys, wave

path, kind, rate, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])

def noise_sample(state):
    state = (1103515245 * state + 12345) % 2147483648
    return state, (((state >> 15) & 0xFFFF) - 32768) // 2

with wave.open(path, "wb") as out:
    out.setnchannels(2 if kind == "two-tones" else 1)
    out.setsampwidth(2)
    out.setframerate(rate)
    frames = bytearray()
    state = 1
    for n in range(count):
        if kind == "two-tones":
            left = int(16384 * math.sin(2 * math.pi * 440 * n / rate))
            right = int(16384 * math.sin(2 * math.pi * 660 * n / rate))
            frames += struct.pack("<hh", left, right)
        elif kind == "tone":
            frames += struct.pack("<h", int(16384 * math.sin(2 * math.pi * 440 * n / rate)))
        else:
            value = 0
            if 2048 <= n < 2048 + 4096:
                state, value = noise_sample(state)
            frames += struct.pack("<h", value)
    out.writeframes(bytes(frames))
PYTHON
}

write_signal "$scratch/one-second.wav" two-tones 44100 44100
write_signal "$scratch/ten-seconds.wav" two-tones 44100 441000
write_signal "$scratch/burst.wav" noise-burst 44100 11025
write_signal "$scratch/tone-22k05.wav" tone 22050 11025
write_signal "$scratch/tone-11k025.wav" tone 11025 5512
write_signal "$scratch/tone-44k1.wav" tone 44100 22050

lame --quiet --cbr -b 128 -m s "$scratch/one-second.wav" "$here/two-tones-44k1-stereo.mp3"
lame --quiet --cbr -b 32 --resample 44.1 -t "$scratch/ten-seconds.wav" "$here/two-tones-44k1-untagged.mp3"
lame --quiet --cbr -b 128 -m m "$scratch/burst.wav" "$here/noise-burst-44k1.mp3"
lame --quiet --cbr -b 64 -m m "$scratch/tone-22k05.wav" "$here/tone-22k05-mpeg2.mp3"
lame --quiet --cbr -b 64 -m m "$scratch/tone-11k025.wav" "$here/tone-11k025-mpeg25.mp3"
ffmpeg -nostdin -v error -y -i "$scratch/tone-44k1.wav" -c:a mp2 -b:a 96k -f mp2 "$here/tone-44k1-layer2.mp3"
