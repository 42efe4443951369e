#!/usr/bin/env bash
# Builds and runs the benchmarks: the plug-in's processBlock against zita-convolver, with JUCE's
# own FFT and with FFTW, each in its own build folder inside the build folder of scripts/build.sh.
#
#   scripts/bench.sh [fallback|fftw|both] [--sweep] [benchmark options...]
#
# "both" is the default. --sweep also runs the head-size sweep of one framework convolution.
# Other options go to the benchmark programs, e.g. --audio_seconds=6 or
# --benchmark_filter='slots:1'. The build takes the variables of scripts/build.sh:
# VELUNDA_BUILD_DIR (the folders are its "bench" and "bench-fftw"), VELUNDA_JOBS,
# VELUNDA_BUILD_TYPE (Release here by default) and VELUNDA_CMAKE_ARGS.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELUNDA_BUILD_DIR:-$root/build}"

backends=(fallback fftw)
sweep=0
args=()

for arg in "$@"; do
    case "$arg" in
        fallback|fftw) backends=("$arg") ;;
        both) backends=(fallback fftw) ;;
        --sweep) sweep=1 ;;
        *) args+=("$arg") ;;
    esac
done

for backend in "${backends[@]}"; do
    dir="$build_dir/bench"
    fftw=OFF

    if [ "$backend" = fftw ]; then
        dir="$build_dir/bench-fftw"
        fftw=ON
    fi

    # The benchmark's own options come last, so that they win over those given for other builds.
    VELUNDA_BUILD_DIR="$dir" VELUNDA_BUILD_TYPE="${VELUNDA_BUILD_TYPE:-Release}" \
        VELUNDA_CMAKE_ARGS="${VELUNDA_CMAKE_ARGS:-} -DVELUNDA_BUILD_TESTS=OFF -DVELUNDA_BUILD_BENCHMARKS=ON -DVELUNDA_USE_FFTW=$fftw" \
        bash "$root/scripts/build.sh" --target velunda_bench velunda_head_size_sweep

    echo
    echo "=== processBlock against zita-convolver, FFT: $backend ==="
    "$dir/velunda_bench" "${args[@]+"${args[@]}"}"

    if [ "$sweep" -eq 1 ]; then
        echo
        echo "=== head-size sweep, FFT: $backend ==="
        "$dir/velunda_head_size_sweep" "${args[@]+"${args[@]}"}"
    fi
done
