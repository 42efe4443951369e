#!/usr/bin/env bash
# Builds everything, the Windows products included, and runs every test. GUI tests need a display:
# each GUI test process starts an Xvfb server of its own (scripts/own-display.sh), and the rest of
# the run has one too.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELUNDA_BUILD_DIR:-$root/build}"
jobs="${VELUNDA_JOBS:-$(nproc)}"

# The Windows products first: the Linux run checks them under Wine.
windows_build_dir="${VELUNDA_WINDOWS_BUILD_DIR:-$root/build-windows}"
VELUNDA_WINDOWS_BUILD_DIR="$windows_build_dir" bash "$root/scripts/build-windows.sh"

VELUNDA_CMAKE_ARGS="-DVELUNDA_BUILD_TESTS=ON -DVELUNDA_WINDOWS_PRODUCTS=$windows_build_dir/products ${VELUNDA_CMAKE_ARGS:-}" \
    bash "$root/scripts/build.sh"

bash "$root/scripts/own-display.sh" \
    ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs"
