#!/bin/sh
# Writes the seed inputs of the conversion fuzz targets: tiny files of every format the import reads,
# each target's into a folder of its own name.
#   make-conversion-seeds.sh <corpus folder>     (tests/fuzz/corpus)
# Each seed is one byte that picks the extension and the pedal's format (extension index + number of the
# target's extensions x format index, as FuzzHarness.cpp lists them), followed by the file. Needs sox,
# lame, opusenc and ffmpeg.
set -eu
corpus="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# seed <name> <selector byte> <file>, into the folder of the target named by $target
seed() {
    mkdir -p "$corpus/$target"
    printf "\\$(printf '%03o' "$2")" > "$corpus/$target/$1"
    cat "$3" >> "$corpus/$target/$1"
}

target=conversion

tone() { # tone <file> <rate> <channels> <bits> <seconds> [sox output options...]
    file="$1" rate="$2" channels="$3" bits="$4" seconds="$5"
    shift 5
    sox -R -n -r "$rate" -c "$channels" -b "$bits" "$@" "$file" synth "$seconds" sine 440 vol 0.5
}

# Already in the pedal's format (44.1 kHz, 16 bits, stereo): copied as it is.
tone "$scratch/pedal.wav" 44100 2 16 0.005
seed wav-in-pedal-format 0 "$scratch/pedal.wav"
tone "$scratch/mono8k.wav" 8000 1 16 0.02
seed wav-8k-mono-to-48k-24bit 5 "$scratch/mono8k.wav"
tone "$scratch/u8.wav" 11025 1 8 0.02
seed wav-8bit-to-22k-8bit 10 "$scratch/u8.wav"
tone "$scratch/float.wav" 8000 2 32 0.01 -e floating-point
seed wav-float-to-96k-32bit 15 "$scratch/float.wav"
tone "$scratch/mono.aiff" 8000 1 16 0.02
seed aiff-8k-mono 6 "$scratch/mono.aiff"
tone "$scratch/stereo24.aiff" 8000 2 24 0.01
seed aiff-24bit-stereo 1 "$scratch/stereo24.aiff"
tone "$scratch/mono.flac" 8000 1 16 0.02
seed flac-8k-mono 12 "$scratch/mono.flac"
tone "$scratch/stereo.flac" 8000 2 24 0.01
seed flac-24bit-stereo 2 "$scratch/stereo.flac"
sox -R -n -r 8000 -c 1 -C 0 "$scratch/mono.ogg" synth 0.02 sine 440 vol 0.5
seed ogg-8k-mono 18 "$scratch/mono.ogg"
tone "$scratch/source-mp3.wav" 8000 1 16 0.1
lame --quiet -b 8 --resample 8 "$scratch/source-mp3.wav" "$scratch/mono.mp3"
seed mp3-8k-mono 4 "$scratch/mono.mp3"
tone "$scratch/source-vbr.wav" 16000 2 16 0.1
lame --quiet -V 9 --resample 16 "$scratch/source-vbr.wav" "$scratch/vbr.mp3"
seed mp3-16k-stereo-vbr 9 "$scratch/vbr.mp3"
tone "$scratch/source-layer2.wav" 16000 1 16 0.1
ffmpeg -nostdin -v error -y -i "$scratch/source-layer2.wav" -fflags +bitexact -c:a mp2 -b:a 32k -f mp2 "$scratch/layer2.mp2"
seed mp2-16k-mono-as-mp3 14 "$scratch/layer2.mp2"
tone "$scratch/source-oggflac.wav" 8000 1 16 0.02
ffmpeg -nostdin -v error -y -i "$scratch/source-oggflac.wav" -fflags +bitexact -map_metadata -1 -c:a flac -f ogg "$scratch/flac.oga"
seed oggflac-8k-mono-as-ogg 3 "$scratch/flac.oga"

# A-law, mu-law, 64-bit float and PCM in wider containers as WAV (even bytes) and AIFF-C (odd bytes), and both
# as written to a pipe.
target=wavcodings
tone "$scratch/alaw.wav" 8000 1 8 0.02 -e a-law
seed wav-alaw-8k-mono 0 "$scratch/alaw.wav"
tone "$scratch/mulaw.wav" 8000 2 8 0.01 -e u-law
seed wav-mulaw-8k-stereo 4 "$scratch/mulaw.wav"
tone "$scratch/float64.wav" 8000 1 64 0.01 -e floating-point
seed wav-float64-8k-mono 6 "$scratch/float64.wav"
tone "$scratch/source-aifc.wav" 8000 1 16 0.02
tone "$scratch/source-aifc-stereo.wav" 8000 2 16 0.01
ffmpeg -nostdin -v error -y -i "$scratch/source-aifc.wav" -fflags +bitexact -map_metadata -1 -c:a pcm_alaw -f aiff "$scratch/alaw.aifc"
seed aifc-alaw-8k-mono 1 "$scratch/alaw.aifc"
ffmpeg -nostdin -v error -y -i "$scratch/source-aifc-stereo.wav" -fflags +bitexact -map_metadata -1 -c:a pcm_mulaw -f aiff "$scratch/ulaw.aifc"
seed aifc-ulaw-8k-stereo 3 "$scratch/ulaw.aifc"
ffmpeg -nostdin -v error -y -i "$scratch/source-aifc.wav" -fflags +bitexact -map_metadata -1 -c:a pcm_f64be -f aiff "$scratch/fl64.aifc"
seed aifc-fl64-8k-mono 7 "$scratch/fl64.aifc"
ffmpeg -nostdin -v error -i "$scratch/source-aifc.wav" -fflags +bitexact -map_metadata -1 -f wav - | cat > "$scratch/piped.wav"
seed wav-piped-8k-mono 2 "$scratch/piped.wav"
ffmpeg -nostdin -v error -i "$scratch/source-aifc-stereo.wav" -fflags +bitexact -map_metadata -1 -c:a pcm_s16be -f aiff - | cat > "$scratch/piped.aiff"
seed aiff-piped-8k-stereo 5 "$scratch/piped.aiff"
# PCM in wider containers, which sox does not write: 12 bits in 16 under a plain header, stereo, and 20 in
# 24 under an extensible one, mono.
pcm_in_container() { # pcm_in_container <file> <channels> <valid bits> <container bits> <extensible: 0 or 1>
    python3 - "$@" <<'PYTHON'
import math, struct, sys

path, channels, valid, container, extensible = sys.argv[1], *map(int, sys.argv[2:])
rate, count, size = 8000, 80, container // 8
frames = b"".join((round(0.5 * math.sin(2 * math.pi * 440 * n / rate) * (1 << (valid - 1))) << (container - valid)).to_bytes(size, "little", signed=True) * channels for n in range(count))
if extensible:
    fmt = struct.pack("<HHIIHHHHI", 0xfffe, channels, rate, rate * size * channels, size * channels, container, 22, valid, 4 if channels == 1 else 3) + bytes.fromhex("0100000000001000800000aa00389b71")
else:
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * size * channels, size * channels, valid)
with open(path, "wb") as out:
    out.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(frames)) + b"WAVE")
    out.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(frames)) + frames)
PYTHON
}
pcm_in_container "$scratch/pcm12.wav" 2 12 16 0
seed wav-pcm12-in-16-stereo 2 "$scratch/pcm12.wav"
pcm_in_container "$scratch/pcm20.wav" 1 20 24 1
seed wav-pcm20-in-24-extensible 4 "$scratch/pcm20.wav"

# Ogg Opus as .opus (even bytes) and as .ogg (odd bytes).
target=opus
tone "$scratch/source-opus.wav" 48000 1 16 0.05
opusenc --quiet --bitrate 16 "$scratch/source-opus.wav" "$scratch/mono.opus"
seed opus-mono 0 "$scratch/mono.opus"
tone "$scratch/source-opus-stereo.wav" 48000 2 16 0.03
opusenc --quiet --bitrate 24 "$scratch/source-opus-stereo.wav" "$scratch/stereo.opus"
seed opus-stereo-as-ogg 3 "$scratch/stereo.opus"

# AAC and ALAC in MPEG-4 (.m4a), raw ADTS (.aac) and Windows Media in ASF (.wma, .asf): the byte's
# remainder by 4 picks the extension.
target=ffmpeg
tone "$scratch/source-m4a.wav" 8000 1 16 0.1
ffmpeg -nostdin -v error -y -i "$scratch/source-m4a.wav" -fflags +bitexact -map_metadata -1 -c:a aac -b:a 16k "$scratch/aac.m4a"
seed aac-m4a-8k-mono 0 "$scratch/aac.m4a"
ffmpeg -nostdin -v error -y -i "$scratch/source-m4a.wav" -fflags +bitexact -map_metadata -1 -c:a alac -t 0.05 "$scratch/alac.m4a"
seed alac-m4a-8k-mono 4 "$scratch/alac.m4a"
ffmpeg -nostdin -v error -y -i "$scratch/source-m4a.wav" -fflags +bitexact -map_metadata -1 -c:a aac -b:a 16k -f adts "$scratch/raw.aac"
seed aac-adts-8k-mono 1 "$scratch/raw.aac"
tone "$scratch/source-wma.wav" 8000 1 16 0.3
ffmpeg -nostdin -v error -y -i "$scratch/source-wma.wav" -fflags +bitexact -map_metadata -1 -c:a wmav1 -b:a 32k "$scratch/v1.wma"
seed wmav1-8k-mono 2 "$scratch/v1.wma"
ffmpeg -nostdin -v error -y -i "$scratch/source-wma.wav" -fflags +bitexact -map_metadata -1 -c:a wmav2 -b:a 32k "$scratch/v2.wma"
seed wmav2-8k-mono-as-asf 3 "$scratch/v2.wma"
seed wmav2-8k-mono-to-48k 6 "$scratch/v2.wma"
