#!/usr/bin/env bash
# Installs what the build needs, then configures and builds the project in build/.
# Extra arguments are passed to `cmake --build` (for example `--target Velunda_VST3`).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELUNDA_BUILD_DIR:-$root/build}"
jobs="${VELUNDA_JOBS:-$(nproc)}"

bash "$root/scripts/install-deps.sh"

# A new build folder is made for Ninja, which keeps both cores busy where Make waits for a target's
# dependencies to finish before it starts compiling the target's sources; a folder made earlier
# keeps the generator it was made for.
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE="${VELUNDA_BUILD_TYPE:-RelWithDebInfo}" ${VELUNDA_CMAKE_ARGS:-}
cmake --build "$build_dir" -j "$jobs" "$@"
