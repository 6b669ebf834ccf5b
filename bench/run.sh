#!/usr/bin/env bash
# Runs the benchmarks against a build folder and prints a Markdown report.
#   bench/run.sh BUILD_DIR [--only service|serving|startup|render|calls|call-log|voice-call|speech]...
#                                 (QUORBELL_BENCH_RUNS=N for more start-up runs, default 7)
set -euo pipefail

HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="${1:-}"
LIMIT_S="${QUORBELL_BENCH_TIMEOUT:-900}"

die() { echo "bench: $*" >&2; exit 1; }

[ -n "$BUILD" ] || die "usage: bench/run.sh BUILD_DIR"
[ -f "$BUILD/CMakeCache.txt" ] || die "$BUILD is not a configured build folder (run ./dev build)"
BUILD="$(cd "$BUILD" && pwd)"

# What the chosen parts need (all of them without --only).
parts=() prev=""
for arg in "${@:2}"; do
  [ "$prev" = "--only" ] && parts+=("$arg")
  prev="$arg"
done
[ ${#parts[@]} -gt 0 ] || parts=(service serving startup render calls call-log voice-call speech)
tools=(python3 cmake timeout) targets=()
for part in "${parts[@]}"; do
  case "$part" in
    service) targets+=(service_bench quorbell-backend) ;;
    serving) targets+=(serve_bench) ;;
    startup) targets+=(serve_bench quorbell quorbell-bench) tools+=(Xvfb dbus-daemon chromium) ;;
    render) targets+=(quorbell quorbell-render-bench) tools+=(Xvfb dbus-daemon chromium) ;;
    calls) targets+=(calls_search_bench) ;;
    voice-call) targets+=(voice_call_bench quorbell-backend) tools+=(ffmpeg ffprobe) ;;
    call-log) targets+=(quorbell quorbell-calls-bench) tools+=(Xvfb dbus-daemon chromium node) ;;
    speech) targets+=(speech_bench) tools+=(taskset) ;;
  esac
done

for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || die "$tool is missing (install the packages in scripts/apt-packages.txt)"
done
grep -q '^QUORBELL_BUILD_BENCH:BOOL=ON' "$BUILD/CMakeCache.txt" ||
  die "the build has the benchmarks off: install libbenchmark-dev and configure with -DQUORBELL_BUILD_BENCH=ON"

cmake --build "$BUILD" --target "${targets[@]}" >&2 || die "could not build ${targets[*]}"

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
