#!/usr/bin/env bash
# Builds and runs the benchmarks: the plug-in's processBlock against zita-convolver, with JUCE's
# own FFT and with FFTW, each in its own Release build folder.
#
#   scripts/bench.sh [fallback|fftw|both] [--sweep] [benchmark options...]
#
# "both" is the default. --sweep also runs the head-size sweep of one framework convolution.
# Other options go to the benchmark programs, e.g. --audio_seconds=6 or
# --benchmark_filter='slots:1'. BENCH_BUILD_ROOT chooses where the build folders go (the
# checkout by default); BENCH_JOBS the build's parallelism (3 by default).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="${BENCH_BUILD_ROOT:-$repo}"
jobs="${BENCH_JOBS:-3}"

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

"$repo/scripts/install-deps.sh"

for backend in "${backends[@]}"; do
    dir="$build_root/build-bench"
    fftw=OFF

    if [ "$backend" = fftw ]; then
        dir="$build_root/build-bench-fftw"
        fftw=ON
    fi

    cmake -S "$repo" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVELUNDA_BUILD_TESTS=OFF \
        -DVELUNDA_BUILD_BENCHMARKS=ON -DVELUNDA_USE_FFTW="$fftw" > /dev/null
    cmake --build "$dir" --target velunda_bench velunda_head_size_sweep -j "$jobs"

    echo
    echo "=== processBlock against zita-convolver, FFT: $backend ==="
    "$dir/velunda_bench" "${args[@]+"${args[@]}"}"

    if [ "$sweep" -eq 1 ]; then
        echo
        echo "=== head-size sweep, FFT: $backend ==="
        "$dir/velunda_head_size_sweep" "${args[@]+"${args[@]}"}"
    fi
done
