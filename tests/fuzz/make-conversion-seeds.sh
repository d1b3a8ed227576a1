#!/bin/sh
# Writes the seed inputs of the conversion fuzz target: tiny files of every format the import reads.
#   make-conversion-seeds.sh <folder>
# Each seed is one byte that picks the extension and the pedal's format (extension index + 5 x format
# index, as FuzzHarness.h lists them), followed by the file. Needs sox and lame.
set -eu
folder="$1"
mkdir -p "$folder"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# seed <name> <selector byte> <file>
seed() {
    printf "\\$(printf '%03o' "$2")" > "$folder/$1"
    cat "$3" >> "$folder/$1"
}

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
