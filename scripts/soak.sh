#!/usr/bin/env bash
# The strict real-time check that a shared, loaded test machine cannot promise: the built host plays
# Velunda's six slots, each holding a 65536-sample filter, for 30 s on a JACK dummy server at a
# 256-sample period, and the run fails on any xrun. Run it on a quiet machine. Builds first, as
# scripts/test.sh does; extra arguments go to the test program (for example --gtest_repeat=3).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELUNDA_BUILD_DIR:-$root/build}"

VELUNDA_CMAKE_ARGS="-DVELUNDA_BUILD_TESTS=ON ${VELUNDA_CMAKE_ARGS:-}" bash "$root/scripts/build.sh" --target tarsoma_audio_tests

TARSOMA_STRICT_XRUNS=1 bash "$root/scripts/own-display.sh" \
    "$build_dir/tarsoma_audio_tests" --gtest_filter='RealAudio.SixLongFiltersPlayThroughWithoutStopping' "$@"
