#!/usr/bin/env bash
# The main job: builds Velunda.vst3 and Tarsoma, installs Velunda.vst3 into the per-user VST3
# folder (~/.vst3), and starts Tarsoma on the user's display. Arguments go to Tarsoma (for
# example a .filtergraph file to open).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELUNDA_BUILD_DIR:-$root/build}"

bash "$root/scripts/build.sh" --target Velunda_VST3 Tarsoma

bundle="$(find "$build_dir/plugin/Velunda_artefacts" -type d -name Velunda.vst3 | head -n 1)"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Velunda.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Velunda.vst3"

host="$(find "$build_dir/host/Tarsoma_artefacts" -type f -name Tarsoma -perm -u+x | head -n 1)"
echo "Starting $host"
exec "$host" "$@"
