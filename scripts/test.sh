#!/usr/bin/env bash
# Builds everything and runs every test. GUI tests need a display: the whole run is under Xvfb.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELUNDA_BUILD_DIR:-$root/build}"
jobs="${VELUNDA_JOBS:-$(nproc)}"

VELUNDA_CMAKE_ARGS="-DVELUNDA_BUILD_TESTS=ON ${VELUNDA_CMAKE_ARGS:-}" bash "$root/scripts/build.sh"

xvfb-run -a -s "-screen 0 1280x1024x24" \
    ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs"
