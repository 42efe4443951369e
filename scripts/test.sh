#!/usr/bin/env bash
# Builds everything, the Windows products included, and runs every test. GUI tests need a display:
# each GUI test process starts an Xvfb server of its own (scripts/own-display.sh), and the rest of
# the run has one too. A test that does not run (one that skips) fails the run as well.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELUNDA_BUILD_DIR:-$root/build}"
jobs="${VELUNDA_JOBS:-$(nproc)}"

# The Windows products first: the Linux run checks them under Wine.
windows_build_dir="${VELUNDA_WINDOWS_BUILD_DIR:-$root/build-windows}"
VELUNDA_WINDOWS_BUILD_DIR="$windows_build_dir" bash "$root/scripts/build-windows.sh"

# The benchmarks prove nothing here and take a good part of the build: `scripts/bench.sh
# --build-only` compiles them.
VELUNDA_CMAKE_ARGS="-DVELUNDA_BUILD_TESTS=ON -DVELUNDA_BUILD_BENCHMARKS=OFF -DVELUNDA_WINDOWS_PRODUCTS=$windows_build_dir/products ${VELUNDA_CMAKE_ARGS:-}" \
    bash "$root/scripts/build.sh"

# The tests start JACK servers of their own, which a registry of eight places holds.
python3 "$root/scripts/reclaim-jack-registry.py"

# ctest takes a relative name of the results file as relative to the build folder.
results="$(cd "$build_dir" && pwd)/test-results.xml"
rm -f "$results"
status=0
bash "$root/scripts/own-display.sh" \
    ctest --test-dir "$build_dir" --output-on-failure --no-tests=error -j "$jobs" --output-junit "$results" || status=$?

# This command installs everything the tests need, so a test that did not run (one that skipped)
# proved nothing: that fails the run too, with what the test said.
if [ -f "$results" ]; then
    python3 - "$results" <<'EOF' || status=1
import sys
import xml.etree.ElementTree as ET

not_run = [t for t in ET.parse(sys.argv[1]).getroot().iter("testcase") if t.get("status") == "notrun"]

for test in not_run:
    print("Did not run: " + test.get("name"), file=sys.stderr)
    for line in (test.findtext("system-out") or "").splitlines()[-6:]:
        print("    " + line, file=sys.stderr)

if not_run:
    print("%d tests did not run" % len(not_run), file=sys.stderr)
    sys.exit(1)
EOF
fi
exit "$status"
