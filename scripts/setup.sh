#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Wavelift need, when any is missing.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ pkg-config
    juce-modules-source libusb-1.0-0-dev
    libflac-dev libvorbis-dev libogg-dev libsoxr-dev libmpg123-dev libfreetype-dev libpng-dev libjpeg-dev zlib1g-dev
    libopusfile-dev libavformat-dev libavcodec-dev libavutil-dev
    libebur128-dev librubberband-dev
    libx11-dev
    # playback through the computer's audio output (ALSA, which reaches PulseAudio and PipeWire)
    libasound2-dev
    fonts-roboto-unhinted
    # desktop: the native file dialogs
    zenity
    # tests: GoogleTest, the virtual pedal, an X server, screenshots and input
    libgtest-dev umockdev libumockdev-dev libglib2.0-dev
    xvfb xdotool imagemagick x11-utils python3
    # tests: a private sound server with a null sink whose output the playback tests record
    pulseaudio pulseaudio-utils libasound2-plugins
    # the Debian package: CPack's dependency scan, and the checks of the package
    dpkg-dev file lintian desktop-file-utils man-db
    # fuzzing: clang with libFuzzer and the sanitizers' runtimes
    clang-14 libclang-rt-14-dev
    # the shaping benchmark's real recording (espeak-ng, its speech, is optional like the tools below)
    sound-theme-freedesktop
    # the test fixtures' generators (lame, sox, opusenc, ffmpeg) and the conversion benchmark's reference
    # tools are optional
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
