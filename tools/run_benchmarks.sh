#!/bin/sh
# Builds and runs every benchmark and prints each figure beside its limit or
# the baseline measured in the same run. The window probes run the real
# programs in an X server of their own (Xvfb, 1920x1080 as a 1080-line
# desktop) with a PulseAudio server of their own (a null sink), as a desktop
# would give them.
#
#   tools/run_benchmarks.sh BUILD_DIR
#
# PROBES_ONLY=1 runs only the window and sound probes.
set -eu

build_dir=$(realpath "${1:-build}")
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt" 2>/dev/null || true)
case "$build_type" in
  Release | RelWithDebInfo) ;;
  *) cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null ;;
esac

work=$(mktemp -d)
xvfb_pid=
pulse_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

cmake --build "$build_dir" -j "$jobs" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }

# Waits up to 10 s for a file to appear and not be empty.
await_file() {
  tries=0
  while [ ! -s "$1" ]; do
    tries=$((tries + 1))
    [ "$tries" -gt 100 ] && { echo "run_benchmarks: $2 did not start" >&2; exit 1; }
    sleep 0.1
  done
}

echo "Benchmarks of $build_dir ($(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt"))," \
  "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -r)"
# The machine may be shared: how busy it was, at the start and the end.
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

# A benchmark that fails is reported at the end; the others still run.
status=0
cd "$work"
for bench in $([ "${PROBES_ONLY:-0}" = 1 ] || echo "$build_dir"/bench/*_bench); do
  echo
  echo "== $(basename "$bench")"
  "$bench" --benchmark_counters_tabular=true || { echo "FAILED: $bench"; status=1; }
done

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
await_file "$work/display" Xvfb
DISPLAY=:$(cat "$work/display")
export DISPLAY

mkdir -p "$work/pulse"
HOME="$work/pulse" PULSE_RUNTIME_PATH="$work/pulse" \
  pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n \
  --load="module-native-protocol-unix socket=$work/pulse/native" \
  --load="module-null-sink sink_name=bench rate=48000 channels=1 format=float32le" \
  --load=module-always-sink \
  >"$work/pulse.log" 2>&1 &
pulse_pid=$!
tries=0
while [ ! -S "$work/pulse/native" ]; do
  tries=$((tries + 1))
  [ "$tries" -gt 100 ] && { echo "run_benchmarks: PulseAudio did not start" >&2; exit 1; }
  sleep 0.1
done
PULSE_SERVER="unix:$work/pulse/native"
export PULSE_SERVER

echo
echo "== key_latency_probe (Xvfb $DISPLAY, PulseAudio null sink)"
"$build_dir/bench/key_latency_probe" || { echo "FAILED: key_latency_probe"; status=1; }
echo
echo "== program_probe (Xvfb $DISPLAY, PulseAudio null sink)"
"$build_dir/bench/program_probe" "$build_dir" "$xvfb_pid" || { echo "FAILED: program_probe"; status=1; }
echo
echo "== tone_latency_probe (Xvfb $DISPLAY, PulseAudio null sink recorded with parec)"
"$build_dir/bench/tone_latency_probe" "$build_dir" bench.monitor || {
  echo "FAILED: tone_latency_probe"
  status=1
}

# The web site in headless Chromium (`make bench` builds it; the browser
# tests' runner installs Chromium and puppeteer-core).
echo
echo "== web_bench (headless Chromium, 127.0.0.1)"
RIMO_WEB_SITE="${RIMO_WEB_SITE:-$root/build-web/site}" RIMO_GOLDEN_DIR="$root/tests/golden" \
  RIMO_E2E_TOOLS="$build_dir/tests/e2e" RIMO_WEB_OUTPUT="$work/web" RIMO_WEB_ONLY_PREPARE=1 \
  bash "$root/tests/web/run_web_tests.sh" &&
  RIMO_WEB_SITE="${RIMO_WEB_SITE:-$root/build-web/site}" RIMO_GOLDEN_DIR="$root/tests/golden" \
    RIMO_E2E_TOOLS="$build_dir/tests/e2e" RIMO_WEB_OUTPUT="$work/web" \
    node "$root/bench/web/web_bench.js" || { echo "FAILED: web_bench"; status=1; }
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"
