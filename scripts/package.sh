#!/usr/bin/env bash
# Installs what is missing, builds the Release programs (with link-time optimisation) and makes the Debian
# package from them: build/release/wavelift_<version>_<arch>.deb
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$root/build/release" Release "" wavelift-deb

version="$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$root/build/release/CPackConfig.cmake")"
deb="$root/build/release/wavelift_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "CPack did not make $deb" >&2; exit 1; }
echo "$deb"
