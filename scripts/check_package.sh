#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, installs it with apt-get, checks what it put in place,
# removes it with --purge and checks that nothing of it is left. It installs and removes the package
# system-wide, so it leaves alone a machine where wavelift is already installed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

failures=0
fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

deb="$("$root/scripts/package.sh" | tail -n 1)"
echo "Package: $deb"
dpkg-deb --info "$deb"
dpkg-deb --contents "$deb"

echo "--- lintian"
# lintian exits non-zero on errors; warnings and notes are only shown.
if ! lintian --info --display-level ">=info" "$deb"; then
    fail "lintian reports errors"
fi

if dpkg-query -W -f='${Status}' wavelift 2> /dev/null | grep -q "install ok installed"; then
    echo "wavelift is installed on this machine: not installing the package over it, nor removing it."
    exit $((failures > 0))
fi

echo "--- install"
aptOptions=()
# Minimal Debian images tell dpkg to leave out manual pages; this package's own must still be installed.
if grep -qs "^path-exclude.*/usr/share/man" /etc/dpkg/dpkg.cfg.d/*; then
    aptOptions+=(-o "DPkg::Options::=--path-include=/usr/share/man/man1/wavelift-cli.1.gz"
                 -o "DPkg::Options::=--path-include=/usr/share/man/man1/Wavelift.1.gz")
fi
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${aptOptions[@]}" "$deb"

installedPaths="$(mktemp)"
trap 'rm -f "$installedPaths"' EXIT
dpkg -L wavelift > "$installedPaths"

expectFile() {
    [ -f "$1" ] || fail "$1 is not installed"
}

expectFile /usr/bin/Wavelift
expectFile /usr/bin/wavelift-cli
expectFile /usr/lib/udev/rules.d/70-wavelift-pedal.rules
expectFile /usr/share/applications/wavelift.desktop
expectFile /usr/share/applications/wavelift-library.desktop
expectFile /usr/share/doc/wavelift/copyright
for size in 48x48 128x128 256x256 512x512; do
    expectFile "/usr/share/icons/hicolor/$size/apps/wavelift.png"
done
expectFile /usr/share/icons/hicolor/scalable/apps/wavelift.svg

for entry in wavelift wavelift-library; do
    if ! desktop-file-validate "/usr/share/applications/$entry.desktop"; then
        fail "desktop-file-validate rejects the desktop entry $entry.desktop"
    fi
done

# The second menu entry opens the library window.
if ! grep -qx "Name=Wavelift Library" /usr/share/applications/wavelift-library.desktop \
    || ! grep -qx "Exec=Wavelift --library" /usr/share/applications/wavelift-library.desktop; then
    fail "the menu entry wavelift-library.desktop is not \"Wavelift Library\" running \"Wavelift --library\""
fi

if ! manual="$(MANPAGER=cat MANWIDTH=80 man Wavelift)" || ! grep -q "looper pedal" <<< "$manual"; then
    fail "man Wavelift does not show the manual page"
elif ! grep -q -- "--library" <<< "$manual"; then
    fail "man Wavelift does not describe --library"
fi

if ! version="$(wavelift-cli --version)"; then
    fail "wavelift-cli --version failed"
fi
echo "wavelift-cli --version: $version"

if ! MANPAGER=cat MANWIDTH=80 man wavelift-cli | grep -q "move recorded phrases"; then
    fail "man wavelift-cli does not show the manual page"
fi

echo "--- remove"
DEBIAN_FRONTEND=noninteractive $sudo apt-get remove --purge -y -qq wavelift

if dpkg-query -W -f='${Status}' wavelift 2> /dev/null | grep -q "installed"; then
    fail "dpkg still lists wavelift after the purge"
fi

# Every file of the package must be gone; a directory may stay only when something else keeps it.
while IFS= read -r path; do
    if [ -d "$path" ] && [ ! -L "$path" ]; then
        if [ -z "$(ls -A "$path")" ] && ! dpkg -S "$path" > /dev/null 2>&1; then
            fail "$path is left behind, empty and owned by no package"
        fi
    elif [ -e "$path" ] || [ -L "$path" ]; then
        fail "$path is left behind"
    fi
done < "$installedPaths"

if [ $failures -ne 0 ]; then
    echo "The package failed $failures check(s)."
    exit 1
fi

echo "The package passed its checks."
