#!/usr/bin/env bash
# Feeds the built Tarsoma files made by mutating the ones it saves (graphs, settings, the plug-in
# states in its graphs), named with the test's table of user paths, and reports what each run
# came to. Long (about two seconds a run), so it is no part of scripts/test.sh.
#
#   bash scripts/mutation-run.sh [runs] [parallel]     (defaults: 600 runs, 3 at a time)
#
# MUTATION_SEED (default 1000) chooses the mutants: run n mutates with the seed MUTATION_SEED + n.
# Each of the parallel shards runs on an X display of its own. Inputs of runs that did not end
# cleanly are kept in $MUTATION_FINDINGS (default /tmp/tarsoma-mutation-findings) with what the
# host wrote to its error output.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${VELUNDA_BUILD_DIR:-$root/build}"
runs="${1:-600}"
parallel="${2:-3}"
export MUTATION_FINDINGS="${MUTATION_FINDINGS:-/tmp/tarsoma-mutation-findings}"

cmake --build "$build_dir" -j "${VELUNDA_JOBS:-3}" --target tarsoma_mutation_run

logs="$(mktemp -d)"
pids=()

for ((shard = 0; shard < parallel; ++shard)); do
    MUTATION_COUNT="$runs" MUTATION_SHARD="$shard" MUTATION_SHARDS="$parallel" \
        bash "$root/scripts/own-display.sh" "$build_dir/tarsoma_mutation_run" > "$logs/shard-$shard.log" 2>&1 &
    pids+=("$!")
done

status=0

for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done

# Each line "run <n> <kind> <name>: <outcome>"; the totals by kind and outcome.
grep -h '^run ' "$logs"/shard-*.log | sed -E 's/^run [0-9]+ ([a-z]+) [A-Za-z]+: /\1: /' | sort | uniq -c
echo "$(grep -h -c '^run ' "$logs"/shard-*.log | paste -sd+ | bc) runs; logs in $logs; findings in $MUTATION_FINDINGS"
exit "$status"
