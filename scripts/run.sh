#!/usr/bin/env bash
# The main job: builds Velunda.vst3 and installs it into the per-user VST3 folder (~/.vst3).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELUNDA_BUILD_DIR:-$root/build}"

bash "$root/scripts/build.sh" --target Velunda_VST3

bundle="$(find "$build_dir/plugin/Velunda_artefacts" -type d -name Velunda.vst3 | head -n 1)"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Velunda.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Velunda.vst3"
