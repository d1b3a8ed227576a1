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
#   burst-8k-alaw.aifc, burst-8k-ulaw.aifc, burst-8k-fl64.aifc: the 8 kHz burst as AIFF-C in A-law, mu-law
#       and 64-bit floating point, by ffmpeg.
#   burst-8k-piped-ffmpeg.wav, burst-8k-piped-sox.wav, burst-8k-piped-ffmpeg.aiff, burst-8k-piped-sox.aiff:
#       the 8 kHz burst as 16-bit WAV and AIFF written to a pipe, whose sizes the writer could not go back
#       to fill in: ffmpeg leaves 0xFFFFFFFF in WAV and 0 in AIFF, sox its own large placeholders.
#   burst-44k1-flac.oga: the 44.1 kHz burst as FLAC in Ogg, by ffmpeg, which leaves the length unknown.
#   burst-44k1-layer2.mp2: the 44.1 kHz burst as MPEG-1 layer II, by ffmpeg with twolame, which records no
#       length.
#   burst-44k1-wmav1.wma, burst-44k1-wmav2.wma: the 44.1 kHz burst as Windows Media Audio 1 and 2 in ASF,
#       by ffmpeg. FFmpeg's decoders drop two frames, the delay of Windows Media's own encoders, where its
#       encoder delays by one: a frame of silence (2048 samples) before the burst gives them that delay.
#   tones-48k-5.1.opus, tones-48k-5.1.oga, tones-48k-3.0.oga, tones-48k-5.1-aac.m4a, tones-48k-5.1-alac.m4a:
#       9600 samples of 48 kHz 5.1 (and of L R C), a tone of its own on each speaker (see write_speaker_tones),
#       from a WAV file whose channel mask says which speaker each channel is, as Opus and Ogg Vorbis (whose
#       encoders reorder them into Vorbis's order), AAC and ALAC.
#   tones-48k-6.1-flac.oga: the same for 6.1 (L R C LFE, back centre, side left and right) as FLAC in Ogg.
#   burst-44k1-pages.oga, burst-48k-pages.opus, tones-48k-5.1-pages.oga, tones-48k-5.1-pages.opus: the
#       44.1 kHz and 48 kHz bursts and the 5.1 tones as Ogg Vorbis and Opus in pages of 20 ms, so that
#       their audio spans many pages, as that of any longer file does (the fixtures above fit in one).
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

# write_speaker_tones PATH MASK: a channel for each speaker of the WAV channel mask, in its order, each
# with its own tone at a quarter of full scale: L 400 Hz, R 600 Hz, C 1000 Hz, LFE 80 Hz, Ls 1400 Hz,
# Rs 1800 Hz, Lc 3400 Hz, Rc 3800 Hz, back centre 3000 Hz, side left 2200 Hz, side right 2600 Hz.
write_speaker_tones() {
    python3 - "$@" <<'PYTHON'
import math, struct, sys

path, mask, rate, count = sys.argv[1], int(sys.argv[2], 0), 48000, 9600
frequencies = [f for bit, f in enumerate([400, 600, 1000, 80, 1400, 1800, 3400, 3800, 3000, 2200, 2600]) if mask & (1 << bit)]
channels = len(frequencies)
frames = bytearray()
for n in range(count):
    for frequency in frequencies:
        frames += struct.pack("<h", round(8192 * math.sin(2 * math.pi * frequency * n / rate)))
guid = bytes.fromhex("0100000000001000800000aa00389b71")
fmt = struct.pack("<HHIIHHHHI", 0xfffe, channels, rate, rate * 2 * channels, 2 * channels, 16, 22, 16, mask) + guid
with open(path, "wb") as out:
    out.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(frames)) + b"WAVE")
    out.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
    out.write(b"data" + struct.pack("<I", len(frames)) + frames)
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

ffmpeg -nostdin -v error -y -i "$scratch/8k.wav" -fflags +bitexact -map_metadata -1 -c:a pcm_alaw -f aiff "$here/burst-8k-alaw.aifc"
ffmpeg -nostdin -v error -y -i "$scratch/8k.wav" -fflags +bitexact -map_metadata -1 -c:a pcm_mulaw -f aiff "$here/burst-8k-ulaw.aifc"
ffmpeg -nostdin -v error -y -i "$scratch/8k.wav" -fflags +bitexact -map_metadata -1 -c:a pcm_f64be -f aiff "$here/burst-8k-fl64.aifc"

ffmpeg -nostdin -v error -i "$scratch/8k.wav" -fflags +bitexact -map_metadata -1 -c:a pcm_s16le -f wav - | cat > "$here/burst-8k-piped-ffmpeg.wav"
ffmpeg -nostdin -v error -i "$scratch/8k.wav" -fflags +bitexact -map_metadata -1 -c:a pcm_s16be -f aiff - | cat > "$here/burst-8k-piped-ffmpeg.aiff"
# Raw samples from a pipe leave sox without the length, as a recording would.
sox "$scratch/8k.wav" -t raw - | sox -V1 -t raw -r 8000 -e signed -b 16 -c 1 - -t wav - | cat > "$here/burst-8k-piped-sox.wav"
sox "$scratch/8k.wav" -t raw - | sox -V1 -t raw -r 8000 -e signed -b 16 -c 1 - -t aiff - | cat > "$here/burst-8k-piped-sox.aiff"

ffmpeg -nostdin -v error -y -i "$scratch/44k1.wav" -fflags +bitexact -map_metadata -1 -c:a flac -f ogg "$here/burst-44k1-flac.oga"
ffmpeg -nostdin -v error -y -i "$scratch/44k1.wav" -fflags +bitexact -map_metadata -1 -c:a libtwolame -b:a 192k -f mp2 "$here/burst-44k1-layer2.mp2"

sox "$scratch/44k1.wav" "$scratch/44k1-delayed.wav" pad 2048s 0
for version in 1 2; do
    ffmpeg -nostdin -v error -y -i "$scratch/44k1-delayed.wav" -fflags +bitexact -map_metadata -1 -c:a "wmav$version" -b:a 128k "$here/burst-44k1-wmav$version.wma"
done

write_speaker_tones "$scratch/tones-5.1.wav" 0x3f
write_speaker_tones "$scratch/tones-3.0.wav" 0x7
ffmpeg -nostdin -v error -y -i "$scratch/tones-5.1.wav" -fflags +bitexact -map_metadata -1 -c:a libvorbis -q:a 8 "$here/tones-48k-5.1.oga"
ffmpeg -nostdin -v error -y -i "$scratch/tones-3.0.wav" -fflags +bitexact -map_metadata -1 -c:a libvorbis -q:a 8 "$here/tones-48k-3.0.oga"
write_speaker_tones "$scratch/tones-6.1.wav" 0x70f
ffmpeg -nostdin -v error -y -i "$scratch/tones-6.1.wav" -fflags +bitexact -map_metadata -1 -c:a flac -f ogg "$here/tones-48k-6.1-flac.oga"
opusenc --quiet --bitrate 256 "$scratch/tones-5.1.wav" "$here/tones-48k-5.1.opus"
ffmpeg -nostdin -v error -y -i "$scratch/tones-5.1.wav" -fflags +bitexact -map_metadata -1 -c:a aac -b:a 384k "$here/tones-48k-5.1-aac.m4a"
ffmpeg -nostdin -v error -y -i "$scratch/tones-5.1.wav" -fflags +bitexact -map_metadata -1 -c:a alac "$here/tones-48k-5.1-alac.m4a"
ffmpeg -nostdin -v error -y -i "$scratch/44k1.wav" -fflags +bitexact -map_metadata -1 -c:a libvorbis -q:a 3 -page_duration 20000 "$here/burst-44k1-pages.oga"
opusenc --quiet --bitrate 96 --max-delay 20 "$scratch/48k.wav" "$here/burst-48k-pages.opus"
ffmpeg -nostdin -v error -y -i "$scratch/tones-5.1.wav" -fflags +bitexact -map_metadata -1 -c:a libvorbis -q:a 8 -page_duration 20000 "$here/tones-48k-5.1-pages.oga"
opusenc --quiet --bitrate 256 --max-delay 20 "$scratch/tones-5.1.wav" "$here/tones-48k-5.1-pages.opus"
