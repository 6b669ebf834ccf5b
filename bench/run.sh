#!/usr/bin/env bash
# Runs the benchmarks against a build folder and prints a Markdown report.
#   bench/run.sh BUILD_DIR [--only serving|startup|render|calls|call-log]...
#                                 (QUORBELL_BENCH_RUNS=N for more start-up runs, default 7)
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="${1:-}"
LIMIT_S="${QUORBELL_BENCH_TIMEOUT:-900}"

die() { echo "bench: $*" >&2; exit 1; }

[ -n "$BUILD" ] || die "usage: bench/run.sh BUILD_DIR"
[ -f "$BUILD/CMakeCache.txt" ] || die "$BUILD is not a configured build folder (run ./dev build)"
BUILD="$(cd "$BUILD" && pwd)"

for tool in python3 cmake Xvfb dbus-daemon chromium timeout; do
  command -v "$tool" >/dev/null || die "$tool is missing (install the packages in scripts/apt-packages.txt)"
done
grep -q '^QUORBELL_BUILD_BENCH:BOOL=ON' "$BUILD/CMakeCache.txt" ||
  die "the build has the benchmarks off: install libbenchmark-dev and configure with -DQUORBELL_BUILD_BENCH=ON"

cmake --build "$BUILD" --target serve_bench quorbell quorbell-bench quorbell-render-bench quorbell-calls-bench calls_search_bench >&2 ||
  die "could not build serve_bench, quorbell, quorbell-bench, quorbell-render-bench, quorbell-calls-bench and calls_search_bench"

# The script lists the process groups it starts here; whatever is left when it ends is killed.
PIDFILE="$(mktemp)"
cleanup() {
  local group
  while read -r group; do
    [ -n "$group" ] && kill -KILL -- "-$group" 2>/dev/null || true
  done <"$PIDFILE"
  rm -f "$PIDFILE"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

QUORBELL_BENCH_PIDFILE="$PIDFILE" timeout --foreground --kill-after=10 "$LIMIT_S" \
  python3 "$HERE/bench.py" "$BUILD" "${@:2}" || {
  status=$?
  [ "$status" -eq 124 ] && die "gave up after $LIMIT_S s"
  exit "$status"
}
