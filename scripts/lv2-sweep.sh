#!/usr/bin/env bash
# Plays every LV2 plug-in that lv2ls lists (or the URIs given as arguments) in the built Tarsoma,
# one at a time, on one JACK dummy server that the sweep starts itself, as a user would: the
# plug-in in a graph file (Audio Input -> plug-in -> Audio Output, its generic editor marked open)
# opened on the command line, played for a second with a metronome at its inputs, the graph saved
# (File > Save), the plug-in removed (File > New), the graph opened again (File > Open...) and
# played for another second, and the host quit (Ctrl+Q).
#
# Each plug-in ends as "ok", "refused" (the host showed "Couldn't create plugin"), "not-created"
# (the framework's LV2 hosting could not create it, and the graph was opened without it),
# "crashed" (with the backtrace of the thread that crashed, from its core file), "hung" (a step did
# not end within its time and the message thread was busy; with the backtraces of every thread) or
# "failed" (the host ended with another exit code, or a step could not be taken while the host
# waited for events). TARSOMA_SWEEP_EDITOR=Normal opens each
# plug-in's own editor instead of the generic one. The results go to the folder
# TARSOMA_SWEEP_RESULTS (default: lv2-sweep in the build folder): results.txt holds one line per
# plug-in, counts.txt the counts, and each plug-in that crashed, hung or failed keeps a folder of
# its own with what the host wrote and the backtraces. It takes about five seconds a plug-in.
#
# It installs what the tests use (scripts/install-deps.sh), the further plug-in packages below,
# xdotool for the keys and gdb for the backtraces, builds Tarsoma (VELUNDA_BUILD_DIR and the other
# variables of scripts/build.sh apply) and runs on an X display of its own.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELUNDA_BUILD_DIR:-$root/build}"

if [ -z "${TARSOMA_SWEEP_ON_DISPLAY:-}" ]; then
    bash "$root/scripts/install-deps.sh"

    extra=(calf-plugins dragonfly-reverb-lv2 guitarix-lv2 invada-studio-plugins-lv2 xdotool gdb)
    missing=()
    for p in "${extra[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$p")
        fi
    done

    if [ ${#missing[@]} -gt 0 ]; then
        SUDO=""
        if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
        $SUDO apt-get update
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
    fi

    bash "$root/scripts/build.sh" --target Tarsoma
    TARSOMA_SWEEP_ON_DISPLAY=1 exec bash "$root/scripts/own-display.sh" bash "${BASH_SOURCE[0]}" "$@"
fi

built="$(find "$build_dir/host/Tarsoma_artefacts" -type f -name Tarsoma -perm -u+x | head -n 1)"
if [ -z "$built" ]; then
    echo "no built Tarsoma under $build_dir/host/Tarsoma_artefacts" >&2
    exit 1
fi

# "Normal" opens the plug-in's own editor (the generic one when it has none) instead.
editor="${TARSOMA_SWEEP_EDITOR:-Generic}"
results="${TARSOMA_SWEEP_RESULTS:-$build_dir/lv2-sweep}"
rm -rf "$results"
mkdir -p "$results"
work="$(mktemp -d "${TMPDIR:-/tmp}/tarsoma-lv2-sweep.XXXXXX")"

# The sweep plays the Tarsoma built as it started, whatever is built meanwhile.
tarsoma="$work/Tarsoma"
cp "$built" "$tarsoma"

server="tarsoma-lv2-sweep-$$"
jack_pid=""
metro_pid=""
host_pid=""

cleanup() {
    for pid in "$host_pid" "$metro_pid" "$jack_pid"; do
        if [ -n "$pid" ]; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

export JACK_DEFAULT_SERVER="$server" JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime --name "$server" -d dummy -r 48000 -p 256 >"$results/jackd.log" 2>&1 &
jack_pid=$!
if ! timeout 60 jack_wait -s "$server" -w >/dev/null; then
    echo "the JACK server did not start:" >&2
    cat "$results/jackd.log" >&2
    exit 1
fi

jack_metro -b 600 -n metro >/dev/null 2>&1 &
metro_pid=$!

# Checks the condition every tenth of a second until it holds, for at most the seconds given;
# fails at once when the host has ended.
wait_for() {
    local seconds="$1"
    shift
    local end=$((SECONDS + seconds))
    while [ $SECONDS -lt $end ]; do
        kill -0 "$host_pid" 2>/dev/null || return 1
        if "$@"; then return 0; fi
        sleep 0.1
    done
    return 1
}

main_window() {
    xdotool search --all --pid "$host_pid" --name "$1" 2>/dev/null | head -n 1
}

has_title() {
    [ -n "$(main_window "^$1\$")" ]
}

has_alert() {
    [ -n "$(main_window "^Couldn't create plugin")" ]
}

has_chooser() {
    [ -n "$(main_window '^Load a graph')" ]
}

# Whether a window besides the main one, the plug-in's, is shown.
has_editor() {
    local main
    main="$(main_window 'Tarsoma$')"
    xdotool search --all --pid "$host_pid" --onlyvisible --name '.' 2>/dev/null | grep -v -x "$main" | grep -q .
}

# Presses the keys on the host's main window, with the keyboard focus given to it first.
press() {
    local window
    window="$(main_window "Tarsoma\$")"
    [ -n "$window" ] || return 1
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key --clearmodifiers "$@"
}

connect_metronome() {
    local port
    for port in $(jack_lsp 2>/dev/null | grep -E '^Tarsoma:in_' | head -n 2); do
        jack_connect metro:600_bpm "$port" 2>/dev/null || true
    done
}

graph_with() {
    local uri="$1"
    local io='descriptiveName="" category="I/O devices" manufacturer="JUCE" version="1.0" file="" isInstrument="0" fileTime="0" infoUpdateTime="0" isShell="0" hasARAExtension="0"'
    cat <<XML
<?xml version="1.0" encoding="UTF-8"?>
<FILTERGRAPH>
  <FILTER uid="1" x="0.5" y="0.1">
    <PLUGIN name="Audio Input" format="Internal" uniqueId="246006c0" uid="246006c0" numInputs="0" numOutputs="2" $io/>
    <STATE>0.</STATE>
  </FILTER>
  <FILTER uid="2" x="0.5" y="0.5" uiLastX_$editor="40" uiLastY_$editor="40" uiopen_$editor="1">
    <PLUGIN name="$uri" format="LV2" file="$uri" uniqueId="0" uid="0" numInputs="2" numOutputs="2" $io/>
    <STATE></STATE>
  </FILTER>
  <FILTER uid="3" x="0.5" y="0.9">
    <PLUGIN name="Audio Output" format="Internal" uniqueId="724248cb" uid="724248cb" numInputs="2" numOutputs="0" $io/>
    <STATE>0.</STATE>
  </FILTER>
  <CONNECTION srcFilter="1" srcChannel="0" dstFilter="2" dstChannel="0"/>
  <CONNECTION srcFilter="1" srcChannel="1" dstFilter="2" dstChannel="1"/>
  <CONNECTION srcFilter="2" srcChannel="0" dstFilter="3" dstChannel="0"/>
  <CONNECTION srcFilter="2" srcChannel="1" dstFilter="3" dstChannel="1"/>
</FILTERGRAPH>
XML
}

# Takes the plug-in through the steps; prints the step that did not end, or nothing.
steps() {
    local graph="$1"
    local title='sweep\.filtergraph - Tarsoma'

    wait_for 60 has_title "$title" || { echo "opening the graph"; return; }
    connect_metronome
    sleep 1
    if has_alert; then echo "refused"; return; fi

    # The save is seen in the file's time.
    touch -d '2000-01-01 UTC' "$graph"
    press ctrl+s || { echo "saving"; return; }
    wait_for 30 bash -c "[ \"\$(stat -c %Y \"$graph\")\" != 946684800 ]" || { echo "saving"; return; }

    # A plug-in that the framework's LV2 hosting cannot create leaves the graph without a word.
    if ! grep -q 'format="LV2"' "$graph"; then echo "not created"; return; fi
    wait_for 30 has_editor || { echo "opening the generic editor"; return; }

    press ctrl+n || { echo "removing the plug-in"; return; }
    wait_for 30 has_title "Tarsoma" || { echo "removing the plug-in"; return; }

    press ctrl+o || { echo "opening the saved graph"; return; }
    wait_for 30 has_chooser || { echo "opening the saved graph"; return; }

    # The chooser offers the file last opened; a Return that comes before it is ready is lost.
    local attempt
    for attempt in 1 2 3; do
        xdotool windowfocus --sync "$(main_window '^Load a graph')" 2>/dev/null || true
        xdotool key --clearmodifiers Return
        if wait_for 20 has_title "$title"; then break; fi
        has_chooser || break
    done
    has_title "$title" || { echo "opening the saved graph"; return; }
    connect_metronome
    sleep 1

    press ctrl+q || { echo "quitting"; return; }
    local end=$((SECONDS + 60))
    while kill -0 "$host_pid" 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.1; done
    if kill -0 "$host_pid" 2>/dev/null; then echo "quitting"; fi
}

sweep_one() {
    local uri="$1"
    local dir="$work/plugin"
    rm -rf "$dir"
    mkdir -p "$dir/home/.Tarsoma"
    cat >"$dir/home/.Tarsoma/Tarsoma.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES><VALUE name="audioDeviceState"><DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system" audioDeviceInChans="11" audioDeviceOutChans="11"/></VALUE></PROPERTIES>
XML
    local graph="$dir/sweep.filtergraph"
    graph_with "$uri" >"$graph"

    (cd "$dir" && { ulimit -c unlimited 2>/dev/null || true; } && exec env HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" "$tarsoma" "$graph" >"$dir/output.txt" 2>&1) &
    host_pid=$!

    local stuck status=0 outcome
    stuck="$(steps "$graph")"

    if kill -0 "$host_pid" 2>/dev/null; then
        if [ "$stuck" = "refused" ] || [ "$stuck" = "not created" ]; then
            outcome="${stuck// /-}"
        else
            gdb -q -batch -p "$host_pid" -ex "thread apply all bt 25" >"$dir/backtrace.txt" 2>&1 || true
            # A message thread waiting for events was not stuck: the step was not taken.
            if awk '/^Thread 1 /,0' "$dir/backtrace.txt" | grep -q sleepUntilNextEvent; then
                outcome="failed"
            else
                outcome="hung"
            fi
        fi
        kill -9 "$host_pid" 2>/dev/null || true
        wait "$host_pid" 2>/dev/null || true
    else
        wait "$host_pid" || status=$?
        if [ $status -gt 128 ]; then
            outcome="crashed"
            local core
            core="$(find "$dir" -maxdepth 1 -name 'core*' -type f | head -n 1)"
            if [ -n "$core" ]; then
                gdb -q -batch "$tarsoma" "$core" -ex "bt 25" >"$dir/backtrace.txt" 2>&1 || true
                rm -f "$core"
            fi
        elif [ $status -ne 0 ] || [ -n "$stuck" ]; then
            outcome="failed"
        else
            outcome="ok"
        fi
    fi
    host_pid=""

    if [ "$outcome" = "$stuck" ] || [ "$outcome" = "${stuck// /-}" ]; then stuck=""; fi
    echo "$outcome $uri${stuck:+ ($stuck)}" | tee -a "$results/results.txt"

    if [ "$outcome" != "ok" ] && [ "$outcome" != "refused" ] && [ "$outcome" != "not-created" ]; then
        local keep
        keep="$results/$(echo "$uri" | tr -c 'A-Za-z0-9._-' '_')"
        mkdir -p "$keep"
        cp "$dir/output.txt" "$graph" "$keep/" 2>/dev/null || true
        [ -f "$dir/backtrace.txt" ] && cp "$dir/backtrace.txt" "$keep/"
    fi
}

if [ $# -gt 0 ]; then
    uris=("$@")
else
    mapfile -t uris < <(lv2ls)
fi

for uri in "${uris[@]}"; do
    sweep_one "$uri"
done

echo
for outcome in ok refused not-created crashed hung failed; do
    printf '%-12s %d\n' "$outcome" "$(grep -c "^$outcome " "$results/results.txt" || true)"
done | tee "$results/counts.txt"
