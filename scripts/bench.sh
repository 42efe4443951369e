#!/usr/bin/env bash
# Builds and runs the benchmarks: the plug-in's processBlock against zita-convolver, in the build
# folder "bench" inside the build folder of scripts/build.sh.
#
#   scripts/bench.sh [--sweep] [benchmark options...]
#
# --sweep also runs the partitioning sweep of one convolution. Other options go to the benchmark
# programs, e.g. --audio_seconds=6 or --benchmark_filter='slots:1'. The build takes the variables
# of scripts/build.sh: VELUNDA_BUILD_DIR, VELUNDA_JOBS, VELUNDA_BUILD_TYPE (Release here by
# default) and VELUNDA_CMAKE_ARGS.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELUNDA_BUILD_DIR:-$root/build}"
dir="$build_dir/bench"

sweep=0
args=()

for arg in "$@"; do
    case "$arg" in
        --sweep) sweep=1 ;;
        *) args+=("$arg") ;;
    esac
done

# The benchmark's own options come last, so that they win over those given for other builds.
VELUNDA_BUILD_DIR="$dir" VELUNDA_BUILD_TYPE="${VELUNDA_BUILD_TYPE:-Release}" \
    VELUNDA_CMAKE_ARGS="${VELUNDA_CMAKE_ARGS:-} -DVELUNDA_BUILD_TESTS=OFF -DVELUNDA_BUILD_BENCHMARKS=ON" \
    bash "$root/scripts/build.sh" --target velunda_bench velunda_partition_sweep

echo
echo "=== processBlock against zita-convolver ==="
"$dir/velunda_bench" "${args[@]+"${args[@]}"}"

if [ "$sweep" -eq 1 ]; then
    echo
    echo "=== partitioning sweep ==="
    "$dir/velunda_partition_sweep" "${args[@]+"${args[@]}"}"
fi
