#!/usr/bin/env bash
# Cross-builds Wavelift for 64-bit Windows on Debian 12 with Debian's MinGW-w64.
#
#   scripts/build-windows.sh [build-dir] [extra targets...]
#
# Installs what is missing from Debian (the cross toolchain, Wine, NSIS, zip), takes the sources of the
# libraries Wavelift needs from the machine's own archive with `apt-get source`, cross-builds each as a
# static library into a cache outside the tree keyed by its version and its recipe, then builds
# Wavelift.exe and wavelift-cli.exe (Release, static: they need only Windows' own DLLs).
#
# WAVELIFT_WINDOWS_CACHE  where the sources and the built libraries are kept (/var/cache/wavelift-windows,
#                         or ~/.cache/wavelift-windows when that cannot be written)
# WAVELIFT_JOBS           parallel compile jobs (2)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
# Absolute, since makensis and Wine run from other folders.
buildDir="$(realpath -m "${1:-$root/build/windows}")"
shift || true
extraTargets=("$@")
jobs="${WAVELIFT_JOBS:-2}"
host=x86_64-w64-mingw32
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
juceDir=/usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5

if [ -n "${WAVELIFT_WINDOWS_CACHE:-}" ]; then
    cache="$WAVELIFT_WINDOWS_CACHE"
elif mkdir -p /var/cache/wavelift-windows 2> /dev/null && [ -w /var/cache/wavelift-windows ]; then
    cache=/var/cache/wavelift-windows
else
    cache="$HOME/.cache/wavelift-windows"
fi
mkdir -p "$cache"

log() { printf '[build-windows] %s\n' "$*" >&2; }

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

#==============================================================================
# Debian packages
packages=(
    g++-mingw-w64-x86-64-posix mingw-w64 libz-mingw-w64-dev
    wine wine64 nsis zip
    # the host side of the build: JUCE's modules and juceaide, the embedded font, GoogleTest's source
    juce-modules-source fonts-roboto-unhinted libgtest-dev
    cmake ninja-build make autoconf automake libtool patch dpkg-dev xz-utils bzip2 nasm
)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2> /dev/null | grep -q "install ok installed" || missing+=("$package")
done
aptUpdated=0
if [ ${#missing[@]} -gt 0 ]; then
    log "installing: ${missing[*]}"
    $sudo apt-get update -qq
    aptUpdated=1
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
fi

# `apt-get source` needs deb-src entries for the same archive and suites as the binary packages.
debSources=/etc/apt/sources.list.d/debian.sources
srcList=/etc/apt/sources.list.d/wavelift-deb-src.sources
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    log "adding deb-src entries for the archive in $debSources"
    sed 's/^Types: deb$/Types: deb-src/' "$debSources" | $sudo tee "$srcList" > /dev/null
    aptUpdated=0
fi
if [ "$aptUpdated" -eq 0 ] && ! apt-cache showsrc libogg > /dev/null 2>&1; then
    $sudo apt-get update -qq
fi

#==============================================================================
# Sources, checked as dpkg-source checks them

# Prints the versions apt knows for a source package, newest first.
source_versions()
{
    local versions sorted=() v i
    mapfile -t versions < <(apt-cache showsrc "$1" 2> /dev/null | awk '/^Version:/ { print $2 }' | sort -u)
    for v in "${versions[@]}"; do
        i=0
        while [ $i -lt ${#sorted[@]} ] && dpkg --compare-versions "${sorted[$i]}" gt "$v"; do
            i=$((i + 1))
        done
        sorted=("${sorted[@]:0:$i}" "$v" "${sorted[@]:$i}")
    done
    printf '%s\n' "${sorted[@]}"
}

# Unpacks a source package whose .dsc dpkg-source refuses because a file it names (an upstream signature,
# or Debian's own tarball) is missing from the archive: every file that is there must match the .dsc's
# SHA-256 sums, the upstream tarballs must all be there, and Debian's patches, when there, are applied in
# the order of debian/patches/series.
unpack_by_hand()
{
    local dsc="$1" tree="$2" dir name sum file p level
    dir="$(dirname "$dsc")"
    rm -rf "$tree" && mkdir -p "$tree"

    while read -r sum _ name; do
        [ -n "$name" ] || continue
        file="$dir/$name"
        if [ ! -f "$file" ]; then
            case "$name" in
                *.asc | *.sig) log "  $name is missing from the archive; the tarballs are checked without it"; continue ;;
                *.debian.tar.*) log "  $name is missing from the archive; the checked upstream source is built without Debian's changes"; continue ;;
                *) log "  $name is missing"; return 1 ;;
            esac
        fi
        echo "$sum  $file" | sha256sum --quiet -c - || { log "  $name does not match its checksum"; return 1; }
    done < <(awk '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 } on' "$dsc")

    for file in "$dir"/*.orig.tar.*; do
        case "$file" in *.asc | *.sig) continue ;; esac
        tar -xf "$file" -C "$tree" --strip-components=1
    done
    for file in "$dir"/*.orig-*.tar.*; do
        [ -e "$file" ] || continue
        case "$file" in *.asc | *.sig) continue ;; esac
        name="${file##*.orig-}"
        name="${name%%.tar.*}"
        mkdir -p "$tree/$name" && tar -xf "$file" -C "$tree/$name" --strip-components=1
    done
    for file in "$dir"/*.debian.tar.*; do
        [ -e "$file" ] && tar -xf "$file" -C "$tree"
    done

    if [ -f "$tree/debian/patches/series" ]; then
        while read -r p level; do
            [ -n "$p" ] || continue
            log "  applying $p"
            patch -d "$tree" -s -f -N ${level:--p1} < "$tree/debian/patches/$p"
        done < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$tree/debian/patches/series")
    fi
}

# Fetches and unpacks one source package into the cache, falling back to older versions when the newest
# cannot be had. Sets srcTree and srcVersion.
fetch_source()
{
    local package="$1" version dir dsc
    for version in $(source_versions "$package"); do
        dir="$cache/sources/${package}_${version#*:}"
        if [ -f "$dir/.unpacked" ]; then
            srcTree="$dir/tree"
            srcVersion="$version"
            return 0
        fi
        rm -rf "$dir" && mkdir -p "$dir/download"
        log "fetching $package $version"
        (cd "$dir/download" && apt-get source --download-only -qq -o APT::Sandbox::User=root "$package=$version") \
            > "$dir/fetch.log" 2>&1 || true
        dsc="$(ls "$dir"/download/*.dsc 2> /dev/null || true)"
        if [ -z "$dsc" ]; then
            log "  $package $version: no .dsc in the archive, trying the previous version"
            continue
        fi
        if ! dpkg-source -x "$dsc" "$dir/tree" > "$dir/unpack.log" 2>&1; then
            log "  dpkg-source refused $package $version ($(grep -m1 'error' "$dir/unpack.log" || true)); unpacking it by hand"
            rm -rf "$dir/tree"
            if ! unpack_by_hand "$dsc" "$dir/tree"; then
                log "  $package $version cannot be unpacked, trying the previous version"
                continue
            fi
        fi
        touch "$dir/.unpacked"
        srcTree="$dir/tree"
        srcVersion="$version"
        return 0
    done
    log "no usable source of $package in the archive"
    return 1
}

#==============================================================================
# The libraries, each a static build into a prefix of its own

cmake_library()
{
    local src="$1" prefix="$2"
    shift 2
    cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF \
        -DCMAKE_POLICY_DEFAULT_CMP0074=NEW "$@"
    cmake --build "$work/build" -j "$jobs"
    cmake --install "$work/build"
}

autotools_library()
{
    local src="$1" prefix="$2"
    shift 2
    cp -a "$src/." "$work/src"
    (cd "$work/src" &&
        ./configure --host=$host --prefix="$prefix" --enable-static --disable-shared \
            CC=$host-gcc-posix CXX=$host-g++-posix "$@" &&
        make -j "$jobs" && make install)
}

mingwZlib=(-DZLIB_LIBRARY=/usr/$host/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$host/include)

build_libusb_1_0() { autotools_library "$1" "$2"; }
build_libogg() { cmake_library "$1" "$2" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF; }
build_libvorbis() { cmake_library "$1" "$2" -DWAVELIFT_WINDOWS_PREFIX="$3" -DBUILD_TESTING=OFF; }
build_flac()
{
    # MinGW's static runtime has no __stack_chk_fail.
    cmake_library "$1" "$2" -DWAVELIFT_WINDOWS_PREFIX="$3" -DWITH_STACK_PROTECTOR=OFF -DBUILD_CXXLIBS=OFF \
        -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF \
        -DWITH_OGG=ON
}
build_libpng1_6()
{
    cmake_library "$1" "$2" "${mingwZlib[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
        -DPNG_EXECUTABLES=OFF
}
build_libjpeg_turbo()
{
    # No nasm: the portable C code. JUCE includes jpegint.h, which libjpeg-turbo does not install. Its own
    # install folders are cache paths, which CMake would make absolute against the current folder.
    cmake_library "$1" "$2" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
        -DCMAKE_INSTALL_LIBDIR="$2/lib"
    install -m 644 "$1/jpegint.h" "$2/include/"
}
build_libsoxr()
{
    cmake_library "$1" "$2" -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF
}
build_mpg123() { autotools_library "$1" "$2" --disable-components --enable-libmpg123; }
# MinGW has no sys/queue.h: the library's own copy.
build_libebur128() { cmake_library "$1" "$2" -DBUILD_STATIC_LIBS=ON -DENABLE_INTERNAL_QUEUE_H=ON; }
# As Debian builds it; its fortified memcpy would need __memcpy_chk, which MinGW's static runtime lacks.
build_opus()
{
    autotools_library "$1" "$2" --enable-custom-modes --disable-doc --disable-extra-programs \
        CPPFLAGS=-D_FORTIFY_SOURCE=0
}
# Finds libogg and libopus through their .pc files, in the prefixes given as dependencies.
build_opusfile()
{
    local pkgConfigPath="" prefix
    for prefix in $3; do
        pkgConfigPath="$pkgConfigPath${pkgConfigPath:+:}$prefix/lib/pkgconfig"
    done
    PKG_CONFIG_LIBDIR="$pkgConfigPath" autotools_library "$1" "$2" --disable-http --disable-examples --disable-doc
}
# Only what the import reads through it: the MP4/MOV, ADTS, ASF, Ogg and MP3 containers and the AAC, ALAC,
# Windows Media, Vorbis, Opus (with libswresample, which it needs) and MP3 decoders. With nasm, the SIMD
# assembly of Debian's own build, chosen for the processor at run time: without it the floating point
# decoders land further from Linux's samples. Nothing found on the build machine is used.
build_ffmpeg()
{
    mkdir -p "$work/build"
    (cd "$work/build" &&
        "$1/configure" --prefix="$2" --enable-cross-compile --target-os=mingw32 --arch=x86_64 \
            --cross-prefix=$host- --cc=$host-gcc-posix --enable-static --disable-shared --disable-autodetect \
            --disable-debug --disable-programs --disable-doc --disable-network \
            --disable-everything --disable-avdevice --disable-avfilter --disable-swscale \
            --disable-postproc --enable-demuxer=mov,aac,asf,ogg,mp3 --enable-parser=aac,mpegaudio \
            --enable-decoder=aac,alac,wmav1,wmav2,wmapro,wmalossless,vorbis,opus,mp3float &&
        make -j "$jobs" && make install)
}
# The tempo stretch of the Windows build, in floating point and without OpenMP, so that a stretch is the
# same from run to run.
build_soundtouch()
{
    cmake_library "$1" "$2" -DSOUNDSTRETCH=OFF -DSOUNDTOUCH_DLL=OFF -DOPENMP=OFF -DINTEGER_SAMPLES=OFF
}

toolchainId="$($host-gcc-posix --version | head -1)|$(sha256sum "$toolchain" | cut -c1-16)"
prefixes=()

# build_one <source package> [dependency prefixes]
build_one()
{
    local package="$1" deps="${2:-}" recipe key prefix started
    fetch_source "$package"
    recipe="build_${package//[-.]/_}"
    key="$(printf '%s|%s|%s|%s|%s' "$srcVersion" "$toolchainId" "$(declare -f "$recipe" cmake_library autotools_library)" \
        "${mingwZlib[*]}" "$deps" | sha256sum | cut -c1-16)"
    prefix="$cache/prefix/${package}_${srcVersion#*:}_$key"
    if [ ! -f "$prefix/.complete" ]; then
        log "building $package $srcVersion"
        started=$SECONDS
        work="$(mktemp -d "$cache/work.XXXXXX")"
        rm -rf "$prefix"
        mkdir -p "$work/src"
        # From a folder of its own: a relative path a recipe lets slip lands there, not in the source tree.
        if ! (cd "$work" && "$recipe" "$srcTree" "$prefix" "$deps") > "$work/build.log" 2>&1; then
            tail -40 "$work/build.log" >&2
            log "building $package failed (log: $work/build.log)"
            exit 1
        fi
        rm -rf "$work"
        touch "$prefix/.complete"
        log "  $package built in $((SECONDS - started)) s"
    fi
    built="$prefix"
    prefixes+=("$prefix")
}

build_one libogg
oggPrefix="$built"
build_one libvorbis "$oggPrefix"
build_one flac "$oggPrefix"
build_one libpng1.6
build_one libjpeg-turbo
build_one libsoxr
build_one mpg123
build_one libusb-1.0
build_one libebur128
build_one opus
opusPrefix="$built"
build_one opusfile "$oggPrefix $opusPrefix"
build_one ffmpeg
build_one soundtouch

#==============================================================================
# Wavelift
prefixList="$(IFS=';'; echo "${prefixes[*]}")"
mkdir -p "$buildDir"
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
log "configuring $buildDir"
cmake -S "$root" -B "$buildDir" -G Ninja "${launcher[@]}" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DJUCE_DIR="$juceDir" -DWAVELIFT_WINDOWS_PREFIX="$prefixList" \
    -DWAVELIFT_BUILD_BENCH=OFF -DWAVELIFT_WITH_OPUS=ON -DWAVELIFT_WITH_FFMPEG=ON \
    -DWAVELIFT_TIME_STRETCHER=soundtouch > "$buildDir/configure.log" 2>&1 || { cat "$buildDir/configure.log"; exit 1; }
log "building Wavelift.exe and wavelift-cli.exe ${extraTargets[*]}"
cmake --build "$buildDir" -j "$jobs" --target Wavelift wavelift-cli "${extraTargets[@]}"

#==============================================================================
# The installer and the portable zip
version="$(sed -n 's/^project (Wavelift VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
dist="$buildDir/dist"
stage="$dist/wavelift-$version"
rm -rf "$stage" && mkdir -p "$stage"
$host-strip -o "$stage/Wavelift.exe" "$buildDir/app/Wavelift_artefacts/Release/Wavelift.exe"
$host-strip -o "$stage/wavelift-cli.exe" "$buildDir/cli/wavelift-cli.exe"
# The README's Windows section, with Windows line ends, goes along as README.txt.
awk '/^## Windows/ { on = 1 } /^## / && !/^## Windows/ { on = 0 } on' "$root/README.md" | sed 's/$/\r/' > "$stage/README.txt"

log "making wavelift-$version-setup.exe and the portable zip"
makensis -V2 -DVERSION="$version" -DBIN_DIR="$stage" -DOUT_FILE="$dist/wavelift-$version-setup.exe" \
    -DICON_FILE="$buildDir/app/Wavelift_artefacts/JuceLibraryCode/icon.ico" -DREADME_FILE="$stage/README.txt" \
    "$root/packaging/windows/wavelift.nsi"
rm -f "$dist/wavelift-$version-windows-x64.zip"
(cd "$dist" && zip -q -r "wavelift-$version-windows-x64.zip" "wavelift-$version")
log "done: $dist/wavelift-$version-setup.exe, $dist/wavelift-$version-windows-x64.zip"
