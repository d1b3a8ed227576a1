#!/usr/bin/env bash
# Installs what is missing, builds Wavelift and wavelift-cli, and starts Wavelift.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build/release" Release "" Wavelift wavelift-cli
exec "$root/build/release/app/Wavelift_artefacts/Release/Wavelift" "$@"
