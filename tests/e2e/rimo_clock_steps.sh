#!/bin/bash
# build/rimo with its wall clock stepped during its games (libfaketime, the
# monotonic clock left alone): a step back of half a minute in one game and
# a daylight-saving step forward of an hour in the next change neither
# game's length.
. "$(dirname "$0")/e2e_lib.sh"

faketime_lib=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
[ -r "$faketime_lib" ] || fail "libfaketime is not installed; 'make test-deps' installs it"
clock_file="$work/faketime"
echo "+0" >"$clock_file"

# Read by libfaketime at every reading of the wall clock; replaced in one
# rename so that it is never read half written.
step_wall_clock_to() {
  echo "$1" >"$clock_file.new"
  mv "$clock_file.new" "$clock_file"
  note "the wall clock is now $1 s from the real time"
}

# One press, the step once the countdown shows 17, then the time up.
play_with_step() {
  local first_press_ms
  first_press_ms=$(now_ms)
  keys 0 Left
  wait_for_text 10 8 20 " 17 "
  step_wall_clock_to "$1"
  wait_for_text 60 12 15 "Aika loppui!"
  expect_game_length "$first_press_ms" 19900
}

prepare_output
start_display
start_game rimo SDL_AUDIODRIVER=dummy LD_PRELOAD="$faketime_lib" \
  FAKETIME_TIMESTAMP_FILE="$clock_file" FAKETIME_NO_CACHE=1 FAKETIME_DONT_FAKE_MONOTONIC=1

expect_screen intro intro-rimo 10
keys 0 Return
expect_screen waiting game-waiting-sound-off 5
play_with_step -30
keys 0 Escape Return
expect_screen second-waiting game-waiting-sound-off 5
play_with_step +3570
keys 0 Escape Escape
expect_exit_status_0
