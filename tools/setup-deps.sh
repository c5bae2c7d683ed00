#!/usr/bin/env bash
# Installs with apt-get whatever the build, the tests and the program need and
# is not on this Debian 12 machine yet. Shared by run.sh and test.sh.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev
    libsdl2-dev libsodium-dev
    libgtest-dev libgmock-dev
    ffmpeg xvfb xauth time
    desktop-file-utils libglib2.0-bin # the install tests check the desktop entry and start it with gio launch
    dpkg-dev appstream groff-base     # the package test makes the package and checks its AppStream file and manual page
    parallel # the README's recipe for several machines, and its test
    locales fonts-inter
    fonts-droid-fallback # the effect tabs' full-width colons
    fonts-dejavu-core    # burned-in subtitles (libass finds it through fontconfig)
    dbus-daemon          # the desktop tests' private session bus
    libxcb1-dev          # bench/startup.sh's watcher of window maps
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo_cmd=(sudo)
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A comma-decimal locale for the test that converts under one. Idempotent:
# only an entry still commented out is enabled, and only then regenerated.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo_cmd=(sudo)
    fi
    echo "Generating the locale de_DE.UTF-8"
    "${sudo_cmd[@]}" sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
    "${sudo_cmd[@]}" locale-gen >/dev/null
fi
