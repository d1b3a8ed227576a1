#!/usr/bin/env bash
# Configures and builds one flavour of the project.
#   scripts/build.sh <build-dir> <build-type> [sanitizers] [targets...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
buildDir="$1"; buildType="$2"; sanitizers="${3:-}"
shift 3 || shift $#

mkdir -p "$buildDir"
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$buildDir" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE="$buildType" -DWAVELIFT_SANITIZE="$sanitizers" \
      -DWAVELIFT_BUILD_BENCH=OFF > "$buildDir/configure.log" 2>&1 || { cat "$buildDir/configure.log"; exit 1; }
cmake --build "$buildDir" ${1:+--target "$@"}
