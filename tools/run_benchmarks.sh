#!/bin/sh
# Builds and runs every benchmark and prints each figure beside its limit or
# the baseline measured in the same run, then one summary: every line over
# its limit (or "all within their limits") and every benchmark that could
# not run. A figure over its limit is reported, not failed on: one noisy
# moment of a busy machine is no broken build. The exit status is 1 only
# when a benchmark could not run (it exited non-zero, or what it needs did
# not start). The window probes run the real programs in an X server of
# their own (Xvfb, 1920x1080 as a 1080-line desktop) with a PulseAudio
# server of their own (a null sink), as a desktop would give them.
#
#   tools/run_benchmarks.sh BUILD_DIR
#
# BENCHES="tone_latency_probe web_bench" runs only the benchmarks named;
# PROBES_ONLY=1 only the window and sound probes.
set -eu

build_dir=$(realpath "${1:-build}")
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}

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

echo "Benchmarks of $build_dir ($(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt"))," \
  "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(uname -r)"
# The machine may be shared: how busy it was, at the start and the end.
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

mkdir "$work/out"
: >"$work/not-run"

wanted() {
  if [ -n "${BENCHES:-}" ]; then
    case " $BENCHES " in *" $1 "*) return 0 ;; *) return 1 ;; esac
  fi
  [ "${PROBES_ONLY:-0}" != 1 ] || [ "$2" = probe ]
}

# Runs one benchmark with its output shown and kept for the summary; one that
# exits non-zero could not run, and the others still run.
run_bench() {
  name=$1
  shift
  echo
  echo "== $name${heading:+ ($heading)}"
  { "$@" 2>&1 || echo "$?" >"$work/out/$name.status"; } | tee "$work/out/$name.log"
  if [ -e "$work/out/$name.status" ]; then
    echo "  $name (exit status $(cat "$work/out/$name.status"))" >>"$work/not-run"
  fi
}

not_started() {
  echo "run_benchmarks: $1 did not start" >&2
  for probe in key_latency_probe picture_latency_probe program_probe tone_latency_probe; do
    wanted "$probe" probe && echo "  $probe ($1 did not start)" >>"$work/not-run"
  done
  return 0
}

# Waits up to 10 s for a file to appear and not be empty (-s) or for a
# socket (-S).
await() {
  tries=0
  while ! test "$1" "$2"; do
    tries=$((tries + 1))
    [ "$tries" -gt 100 ] && return 1
    sleep 0.1
  done
}

# Xvfb and PulseAudio for the window and sound probes. The sink never
# rewinds: a rewind rewrites what its monitor already handed the probe's
# recorder, which then misses the start of a stream.
start_desktop() {
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  await -s "$work/display" || { not_started Xvfb; return 1; }
  DISPLAY=:$(cat "$work/display")
  export DISPLAY
  mkdir -p "$work/pulse"
  HOME="$work/pulse" PULSE_RUNTIME_PATH="$work/pulse" \
    pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n \
    --load="module-native-protocol-unix socket=$work/pulse/native" \
    --load="module-null-sink sink_name=bench rate=48000 channels=1 format=float32le norewinds=1" \
    --load=module-always-sink \
    >"$work/pulse.log" 2>&1 &
  pulse_pid=$!
  await -S "$work/pulse/native" || { not_started PulseAudio; return 1; }
  PULSE_SERVER="unix:$work/pulse/native"
  export PULSE_SERVER
}

# The lines over their limits, each after its benchmark's name, and the
# benchmarks that could not run; 1 when there are any of those.
summary() {
  echo
  echo "== Summary"
  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  over=$(cd "$work/out" && for log in *.log; do
    [ -e "$log" ] && grep 'OVER THE LIMIT' "$log" | sed "s/^ */  ${log%.log}: /; s/   */  /g"
  done || true)
  if [ -n "$over" ]; then
    echo "over their limits ($(printf '%s\n' "$over" | wc -l)):"
    printf '%s\n' "$over"
  else
    echo "all within their limits"
  fi
  [ -s "$work/not-run" ] || return 0
  echo "could not run ($(wc -l <"$work/not-run")):"
  cat "$work/not-run"
  return 1
}

cd "$work"
heading=
for bench in "$build_dir"/bench/*_bench; do
  wanted "$(basename "$bench")" native || continue
  run_bench "$(basename "$bench")" "$bench" --benchmark_counters_tabular=true
done

probes=
for probe in key_latency_probe picture_latency_probe program_probe tone_latency_probe; do
  wanted "$probe" probe && probes="$probes $probe"
done
if [ -n "$probes" ] && start_desktop; then
  heading="Xvfb $DISPLAY, PulseAudio null sink"
  wanted key_latency_probe probe && run_bench key_latency_probe "$build_dir/bench/key_latency_probe"
  wanted picture_latency_probe probe &&
    run_bench picture_latency_probe "$build_dir/bench/picture_latency_probe" "$build_dir"
  wanted program_probe probe &&
    run_bench program_probe "$build_dir/bench/program_probe" "$build_dir" "$xvfb_pid"
  heading="Xvfb $DISPLAY, PulseAudio null sink recorded with parec"
  wanted tone_latency_probe probe &&
    run_bench tone_latency_probe "$build_dir/bench/tone_latency_probe" "$build_dir" bench.monitor
fi

# The web site in headless Chromium (`make bench` builds it and installs
# Chromium and puppeteer-core, as for the browser tests).
if wanted web_bench native; then
  RIMO_WEB_SITE="${RIMO_WEB_SITE:-$root/build-web/site}"
  RIMO_GOLDEN_DIR="$root/tests/golden"
  RIMO_E2E_TOOLS="$build_dir/tests/e2e"
  RIMO_WEB_OUTPUT="$work/web"
  export RIMO_WEB_SITE RIMO_GOLDEN_DIR RIMO_E2E_TOOLS RIMO_WEB_OUTPUT
  heading="headless Chromium, 127.0.0.1"
  run_bench web_bench sh -c 'RIMO_WEB_ONLY_CHECK=1 bash "$1/tests/web/run_web_tests.sh" &&
    node "$1/bench/web/web_bench.js"' web_bench "$root"
fi

# Key -> tone in Firefox ESR and WebKitGTK, each against minimal pages in the
# same engine, from the driver's key to the tone recorded from the engine's
# own PulseAudio null sink.
if wanted engine_sound_bench native; then
  RIMO_WEB_SITE="${RIMO_WEB_SITE:-$root/build-web/site}"
  RIMO_GOLDEN_DIR="$root/tests/golden"
  RIMO_E2E_TOOLS="$build_dir/tests/e2e"
  RIMO_WEB_OUTPUT="$work/web"
  export RIMO_WEB_SITE RIMO_GOLDEN_DIR RIMO_E2E_TOOLS RIMO_WEB_OUTPUT
  heading="Firefox ESR (WebDriver BiDi), WebKitGTK (WebDriver, Xvfb), PulseAudio null sinks, 127.0.0.1"
  run_bench engine_sound_bench sh -c 'for engine in firefox webkit; do
      RIMO_WEB_ENGINE=$engine RIMO_WEB_ONLY_CHECK=1 bash "$1/tests/web/run_web_tests.sh" || exit 1
    done && node "$1/bench/web/engine_sound_bench.js"' engine_sound_bench "$root"
fi

# The class's board while nothing changes, against Debian's Apache.
if wanted board_bench native; then
  RIMO_WEB_SITE="${RIMO_WEB_SITE:-$root/build-web/site}"
  RIMO_GOLDEN_DIR="$root/tests/golden"
  RIMO_E2E_TOOLS="$build_dir/tests/e2e"
  export RIMO_WEB_SITE RIMO_GOLDEN_DIR RIMO_E2E_TOOLS
  heading="headless Chromium, Apache on 127.0.0.1"
  run_bench board_bench sh -c 'RIMO_WEB_ONLY_CHECK=1 bash "$1/tests/web/run_web_tests.sh" &&
    node "$1/bench/web/board_bench.js"' board_bench "$root"
fi

summary
