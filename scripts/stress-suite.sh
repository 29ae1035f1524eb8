#!/usr/bin/env bash
# Runs the whole suite as on a loaded machine: ctest at three times the cores beside two busy
# loops, RUNS times in a row, stopping at the first red run and naming the tests that failed.
#   scripts/stress-suite.sh [RUNS] [BUILD_DIR]      (defaults: 5, build; JOBS=6 to change -j)
set -euo pipefail

runs=${1:-5}
build=${2:-build}
jobs=${JOBS:-6}
cd "$(dirname "$0")/.."
[[ -d "$build" ]] || { echo "no build folder '$build': run 'make build' first" >&2; exit 2; }

busy=()
stop_busy() { ((${#busy[@]})) && kill "${busy[@]}" 2>/dev/null || true; }
trap stop_busy EXIT
for _ in 1 2; do
  (while :; do :; done) &
  busy+=("$!")
done

display=()
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  display=(xvfb-run -a -s "-screen 0 1920x1080x24")
fi

for ((run = 1; run <= runs; run++)); do
  started=$(date +%s)
  echo "== run $run of $runs: ctest -j$jobs beside two busy loops"
  if (cd "$build" && "${display[@]}" ctest -j"$jobs" --output-on-failure > "stress-run-$run.log" 2>&1); then
    echo "   green in $(($(date +%s) - started)) s: $(grep -E 'tests passed' "$build/stress-run-$run.log" | tail -1)"
  else
    echo "   RED in $(($(date +%s) - started)) s; failed:"
    sed -n '/The following tests FAILED:/,$p' "$build/stress-run-$run.log" | sed 's/^/   /'
    echo "   whole output: $build/stress-run-$run.log"
    exit 1
  fi
done
echo "all $runs runs green"
