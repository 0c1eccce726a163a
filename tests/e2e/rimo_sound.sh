#!/bin/bash
# build/rimo with sound on, played with real key events, heard through a
# real sound server: a private PulseAudio whose null sink is recorded from
# its monitor. Every point after the first must sound its tone of the pitch
# table, 56.6 ms long, and tones asked for faster than they sound must follow
# each other without a gap. The time from key to tone is reported, not held
# to a limit (the benchmarks measure it against a floor).
. "$(dirname "$0")/e2e_lib.sh"

readonly rate_hz=48000
readonly anna_nimesi="41 6e 6e 61 20 6e 69 6d 65 73 69 3a"

# Its own runtime directory, socket and home, so that neither a user's sound
# server nor a system one is touched; the same flags work as root (where
# PulseAudio only warns) and as a normal user. The sink never rewinds: to mix
# in a starting stream it would rewrite what its monitor already handed the
# recorder, and that part would be missing from the recording.
start_sound_server() {
  local runtime="$work/pulse"
  mkdir -m 700 "$runtime"
  export PULSE_RUNTIME_PATH="$runtime" XDG_RUNTIME_DIR="$runtime" PULSE_STATE_PATH="$runtime"
  export PULSE_SERVER="unix:$runtime/native" PULSE_CLIENTCONFIG="$runtime/client.conf"
  echo "autospawn = no" >"$PULSE_CLIENTCONFIG"
  HOME="$runtime" pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
    --disable-shm=yes --realtime=no --high-priority=no --log-target=stderr --log-level=debug \
    --load="module-null-sink sink_name=rimo_null rate=$rate_hz channels=1 format=float32le norewinds=1" \
    --load="module-native-protocol-unix socket=$runtime/native auth-anonymous=1" \
    >"$work/pulseaudio.log" 2>&1 &
  remember $!
  wait_for 20 "PulseAudio to answer" pactl info
  note "PulseAudio at $PULSE_SERVER"
}

game_is_sound_client() {
  pactl list clients | grep -q "application.process.id = \"$game_pid\""
}

recording_runs() { [ -n "$(pactl list short source-outputs)" ]; }

start_recording() {
  # Samples reach the file as they come, so that its size tells the time.
  parecord --device=rimo_null.monitor --raw --format=float32le --rate=$rate_hz --channels=1 \
    --latency-msec=1 "$work/tones.f32" 2>"$work/parecord.log" &
  recorder_pid=$!
  remember "$recorder_pid"
  wait_for 10 "the recording to start" recording_runs
}

stop_recording() {
  stop_pid "$recorder_pid"
  forget "$recorder_pid"
  [ -s "$work/tones.f32" ] || fail "nothing was recorded"
}

showing_name_prompt() { [ "$(cells 14 15 12)" = "$anna_nimesi" ]; }

# The number shown at a cell span, read from the glyphs.
number_in_cells() {
  local text="" byte
  for byte in $(cells "$@"); do text+=$(printf "\\x$byte"); done
  echo $((10#$(echo "$text" | tr -d ' ')))
}

# What the sound server saw of the program's stream, for a failure: the
# latency it was given and how often it ran dry (each time the sink plays
# silence that the monitor records, inside a tone).
explain_from_server_log() {
  local underruns
  underruns=$(grep -c "underrun of" "$work/pulseaudio.log" || true)
  grep "Final latency" "$work/pulseaudio.log" | head -n 1 | sed 's/^.*: /stream latency: /'
  echo "the program's stream ran dry $underruns times (PulseAudio's 'underrun' messages)"
}

# The raw samples, and a WAV to listen to where sox is installed.
keep_recording() {
  cp "$work/tones.f32" "$output/tones.f32"
  sox -t raw -r $rate_hz -e floating-point -b 32 -c 1 "$work/tones.f32" "$output/tones.wav" \
    2>/dev/null || true
}

require_tools pulseaudio pactl parecord
prepare_output
[ -x "$tone_check" ] || fail "$tone_check is not built"
start_sound_server
start_display
use_keyboard_layout fi
start_game rimo SDL_AUDIODRIVER=pulseaudio
wait_for 10 "the program to connect to the sound server" game_is_sound_client

expect_screen intro intro-rimo 10
# Recording before the game screen, which opens the sound device.
start_recording
keys 0 Return space
expect_screen waiting-sound-on game-waiting-sound-on 5
# Sound on opened the device. This PulseAudio gives a new stream no samples
# to make for about 1.5 s, then runs it dry a few times: the player is given
# the time to settle (a game after a wait of its own is a benchmark's case).
sleep 2

# Eight presses with time to spare, each tone alone; then forty at fifty a
# second, far faster than the tones sound (17.7 a second), so that they
# queue and each tone must start as the one before it ends. Presses beyond
# the key buffer's fifteen are dropped, so the score is read at the end.
recorded_ms=$(($(stat -c %s "$work/tones.f32") / 4 * 1000 / rate_hz))
first_press_ms=$(now_ms)
alternate 8 150 Right
spaced_ms=$(($(now_ms) - first_press_ms))
alternate 40 20 Right
wait_for 30 "the time up" showing_name_prompt
expect_game_length "$first_press_ms" 19900
score=$(number_in_cells 10 20 6)
note "the game ended with $score points"

keys 60 shift+48 48 n i Return Escape
expect_exit_status_0
# The last tone ended seconds ago; this only lets the recorder take in what
# the server still holds for it.
sleep 0.5
stop_recording
expect_file_bytes "$game_dir/rimo.dat" "\\x8e\\x84ni\\r\\n $score \\r\\n"

note "analysing $(($(wc -c <"$work/tones.f32") / 4)) samples"
"$tone_check" "$work/tones.f32" $rate_hz 1.5 "$score" 10 | tee "$work/tone_check.txt"
[ "${PIPESTATUS[0]}" = 0 ] || {
  keep_recording
  explain_from_server_log
  fail "the recorded tones are not those of the game (recording kept in $output)"
}

# Presses 2 to 8 of the first eight each sound a tone alone: each tone's
# start in the recording against its press, placed by the recording's length
# when the presses began and xdotool's own pace (the recorder's delay, a few
# ms, counts in).
latencies=$(sed -n 's/^tone *\([1-7]\) at *\([0-9.]*\) ms.*/\1 \2/p' "$work/tone_check.txt" |
  awk -v at="$recorded_ms" -v pace="$spaced_ms" '{ printf "%.1f\n", $2 - (at + $1 * pace / 8) }' |
  sort -n)
note "key -> tone, presses 2 to 8, about (ms): $(echo $latencies)"
