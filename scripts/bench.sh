#!/usr/bin/env bash
# Builds and runs the benchmarks: the plug-in's processBlock against zita-convolver, in the build
# folder "bench" inside the build folder of scripts/build.sh.
#
#   scripts/bench.sh [--sweep | --build-only] [benchmark options...]
#
# --sweep also runs the partitioning sweep of one convolution. --build-only compiles every
# benchmark program (the plug-in's and the host's) and runs none: the test command does not build
# them, so this is the check that they still compile. Other options go to the benchmark
# programs, e.g. --audio_seconds=6 or --benchmark_filter='slots:1'. The build takes the variables
# of scripts/build.sh: VELUNDA_BUILD_DIR, VELUNDA_JOBS, VELUNDA_BUILD_TYPE (Release here by
# default) and VELUNDA_CMAKE_ARGS.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELUNDA_BUILD_DIR:-$root/build}"
dir="$build_dir/bench"

sweep=0
build_only=0
args=()

for arg in "$@"; do
    case "$arg" in
        --sweep) sweep=1 ;;
        --build-only) build_only=1 ;;
        *) args+=("$arg") ;;
    esac
done

targets=(--target velunda_bench velunda_partition_sweep)
if [ "$build_only" -eq 1 ]; then targets=(); fi

# The benchmark's own options come last, so that they win over those given for other builds.
VELUNDA_BUILD_DIR="$dir" VELUNDA_BUILD_TYPE="${VELUNDA_BUILD_TYPE:-Release}" \
    VELUNDA_CMAKE_ARGS="${VELUNDA_CMAKE_ARGS:-} -DVELUNDA_BUILD_TESTS=OFF -DVELUNDA_BUILD_BENCHMARKS=ON" \
    bash "$root/scripts/build.sh" "${targets[@]+"${targets[@]}"}"

if [ "$build_only" -eq 1 ]; then
    echo "Every benchmark program is built in $dir"
    exit 0
fi

echo
echo "=== processBlock against zita-convolver ==="
"$dir/velunda_bench" "${args[@]+"${args[@]}"}"

if [ "$sweep" -eq 1 ]; then
    echo
    echo "=== partitioning sweep ==="
    "$dir/velunda_partition_sweep" "${args[@]+"${args[@]}"}"
fi
