#!/usr/bin/env bash
# Installs what is missing, builds Wavelift and the virtual pedal when needed, and takes the README's pictures
# of the real program against the virtual pedal, in an X server of its own: docs/window.png,
# docs/not-connected.png, docs/export-to-device.png and docs/library.png.
#   scripts/screenshots.sh [build-dir]    (default build/debug, a plain debug build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
buildDir="$(realpath -m "${1:-$root/build/debug}")"

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$buildDir" Debug "" Wavelift virtual-pedal-harness

exec /usr/bin/python3 "$root/tests/e2e/wavelift_screenshots.py" \
    --program "$buildDir/app/Wavelift_artefacts/Debug/Wavelift" \
    --harness "$buildDir/tests/pedal/virtual-pedal-harness" \
    --docs "$root/docs"
