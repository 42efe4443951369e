#!/usr/bin/env bash
# Installs what the build needs, then configures and builds the project in build/.
# Extra arguments are passed to `cmake --build` (for example `--target Velunda_VST3`).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELUNDA_BUILD_DIR:-$root/build}"
jobs="${VELUNDA_JOBS:-$(nproc)}"

bash "$root/scripts/install-deps.sh"

cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE="${VELUNDA_BUILD_TYPE:-RelWithDebInfo}" ${VELUNDA_CMAKE_ARGS:-}
cmake --build "$build_dir" -j "$jobs" "$@"
