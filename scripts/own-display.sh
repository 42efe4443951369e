#!/usr/bin/env bash
# Runs a command on an X display of its own: a private Xvfb server, started for the command and
# stopped after it. CTest runs the GUI tests through this, one process per test and many at once;
# on a shared display one test's windows, focus and pointer would reach the others.
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 command [arguments...]" >&2
    exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/velunda-display.XXXXXX")"
server=""

cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The server picks a free display number itself and writes it once it accepts clients, so
# servers started side by side never race for a number.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/server.log" &
server=$!

display=""
read -r -t 60 display <"$work/display" || true

if [ -z "$display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$work/server.log" >&2
    exit 1
fi

status=0
DISPLAY=":$display" "$@" || status=$?
exit "$status"
