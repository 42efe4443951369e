#!/usr/bin/env bash
# Installs every Debian package that building and testing the project needs.
# Idempotent: the package lists are refreshed only when something is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build lld pkg-config ccache git patch
    juce-modules-source
    libflac-dev libvorbis-dev libogg-dev
    libfftw3-dev
    libasound2-dev libjack-jackd2-dev jackd2
    libx11-dev libxtst-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev
    libfreetype-dev libfontconfig1-dev libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libzita-convolver-dev libsoxr-dev
    fonts-inter python3 python3-pil
    xvfb xauth procps openbox util-linux mount
    mda-lv2 x42-plugins lsp-plugins-lv2 lilv-utils
    zam-plugins fomp swh-lv2 eq10q
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
