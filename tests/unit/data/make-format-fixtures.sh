#!/usr/bin/env bash
# Makes the fixtures of the converter's tests for the formats beyond WAV, AIFF, FLAC, Ogg Vorbis and MP3,
# with Debian's sox, opusenc (opus-tools) and ffmpeg, from one signal written by python3: a noise burst,
# silent but for 4096 samples of noise from sample 2048 on, made by the generator in noise_sample below
# (the same as make-mp3-fixture.sh's), which the tests repeat to know the source exactly.
#   burst-8k-alaw.wav, burst-8k-mulaw.wav, burst-8k-float64.wav: 6400 samples of 8 kHz mono as G.711
#       A-law and mu-law and as 64-bit floating point.
#   burst-8k-none.aifc, burst-8k-sowt.aifc, burst-8k-fl32.aifc: the same as AIFF-C, big-endian 16-bit
#       ('NONE', by sox), little-endian 16-bit ('sowt', by ffmpeg) and 32-bit floating point ('fl32').
#   burst-44k1.oga: 11025 samples of 44.1 kHz mono as Ogg Vorbis.
#   burst-48k.opus: 12000 samples of 48 kHz mono as Ogg Opus, whose encoder delay the pre-skip records.
#   burst-44k1-aac.m4a, burst-44k1-alac.m4a: 11025 samples of 44.1 kHz mono as AAC and ALAC in MPEG-4,
#       whose edit list records the AAC encoder's delay and the true length.
#   burst-44k1-adts.aac: the same AAC as a raw ADTS stream, which records neither.
# Run it from anywhere.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# write_burst PATH RATE SAMPLES
write_burst() {
    python3 - "$@" <<'PYTHON'
import struct, sys, wave

path, rate, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])

def noise_sample(state):
    state = (1103515245 * state + 12345) % 2147483648
    return state, (((state >> 15) & 0xFFFF) - 32768) // 2

with wave.open(path, "wb") as out:
    out.setnchannels(1)
    out.setsampwidth(2)
    out.setframerate(rate)
    frames = bytearray()
    state = 1
    for n in range(count):
        value = 0
        if 2048 <= n < 2048 + 4096:
            state, value = noise_sample(state)
        frames += struct.pack("<h", value)
    out.writeframes(bytes(frames))
PYTHON
}

write_burst "$scratch/8k.wav" 8000 6400
write_burst "$scratch/44k1.wav" 44100 11025
write_burst "$scratch/48k.wav" 48000 12000

sox "$scratch/8k.wav" -e a-law "$here/burst-8k-alaw.wav"
sox "$scratch/8k.wav" -e u-law "$here/burst-8k-mulaw.wav"
sox "$scratch/8k.wav" -e floating-point -b 64 "$here/burst-8k-float64.wav"

sox "$scratch/8k.wav" -t aifc "$here/burst-8k-none.aifc"
ffmpeg -nostdin -v error -y -i "$scratch/8k.wav" -c:a pcm_s16le -f aiff "$here/burst-8k-sowt.aifc"
sox "$scratch/8k.wav" -e floating-point -b 32 -t aifc "$here/burst-8k-fl32.aifc"

sox "$scratch/44k1.wav" -t ogg -C 3 "$here/burst-44k1.oga"
opusenc --quiet --bitrate 96 "$scratch/48k.wav" "$here/burst-48k.opus"

# -fflags +bitexact and the metadata switches keep the encoder's name and version out of the files.
ffmpeg -nostdin -v error -y -i "$scratch/44k1.wav" -fflags +bitexact -map_metadata -1 -c:a aac -b:a 128k "$here/burst-44k1-aac.m4a"
ffmpeg -nostdin -v error -y -i "$scratch/44k1.wav" -fflags +bitexact -map_metadata -1 -c:a alac "$here/burst-44k1-alac.m4a"
ffmpeg -nostdin -v error -y -i "$scratch/44k1.wav" -fflags +bitexact -map_metadata -1 -c:a aac -b:a 128k -f adts "$here/burst-44k1-adts.aac"
