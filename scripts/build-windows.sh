#!/usr/bin/env bash
# Cross-builds the 64-bit Windows products on Debian: Velunda.vst3 (the Windows bundle,
# Contents/x86_64-win/Velunda.vst3), Tarsoma.exe, and the programs and test plug-in that the test
# run starts under Wine. They land in build-windows/products (or $VELUNDA_WINDOWS_BUILD_DIR/products).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELUNDA_WINDOWS_BUILD_DIR:-$root/build-windows}"
deps="${VELUNDA_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/velunda/mingw64}"
jobs="${VELUNDA_JOBS:-$(nproc)}"

bash "$root/scripts/install-deps.sh"
VELUNDA_WINDOWS_DEPS="$deps" bash "$root/scripts/install-windows-deps.sh"

# As in scripts/build.sh: a new build folder is made for Ninja.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/MinGW64.cmake" \
    -DVELUNDA_WINDOWS_DEPS="$deps" \
    -DJUCE_DIR="$(dirname "$(find /usr/lib -name JUCEConfig.cmake -path '*JUCE-7*' | head -n 1)")"
cmake --build "$build_dir" -j "$jobs" \
    --target Velunda_VST3 Tarsoma CrashOnScan_VST3 velunda_plugin_probe tarsoma_dpi_probe

products="$build_dir/products"
rm -rf "$products"
mkdir -p "$products"
for bundle in plugin/Velunda_artefacts/Release/VST3/Velunda.vst3 CrashOnScan_artefacts/Release/VST3/CrashOnScan.vst3; do
    cp -r "$build_dir/$bundle" "$products/"
done
cp "$build_dir/host/Tarsoma_artefacts/Release/Tarsoma.exe" "$products/"
cp "$build_dir/velunda_plugin_probe.exe" "$build_dir/tarsoma_dpi_probe.exe" "$products/"
echo "Windows products are in $products"
