#!/usr/bin/env bash
# Builds everything and runs every test. GUI tests need a display: each GUI test process starts an
# Xvfb server of its own (scripts/own-display.sh), and the rest of the run has one too.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELUNDA_BUILD_DIR:-$root/build}"
jobs="${VELUNDA_JOBS:-$(nproc)}"

VELUNDA_CMAKE_ARGS="-DVELUNDA_BUILD_TESTS=ON ${VELUNDA_CMAKE_ARGS:-}" bash "$root/scripts/build.sh"

bash "$root/scripts/own-display.sh" \
    ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs"
