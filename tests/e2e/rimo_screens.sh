#!/bin/bash
# build/rimo in a real X server, played with real key events through two
# games: every stable screen equals its headless golden, the name is typed
# on the Finnish layout, and the score file holds exactly the two entries.
# The first game mirrors game_screens_test; the rest whole_run_test.
. "$(dirname "$0")/e2e_lib.sh"

prepare_output
start_display
use_keyboard_layout fi
start_game rimo SDL_AUDIODRIVER=dummy

expect_screen intro intro-rimo 10
keys 0 Return
expect_screen waiting game-waiting-sound-off 5
keys 0 space
expect_screen waiting-sound-on game-waiting-sound-on 5

# Ten presses a second: with sound on a point waits at most for the tone
# before it (56.6 ms), so none is lost. The remaining seconds are ignored.
first_press_ms=$(now_ms)
alternate 37 100 Left
expect_screen running game-running 5 --ignore 8:20:5
expect_screen time-up whole-run-rimo-time-up 30
expect_game_length "$first_press_ms" 19900

# On the Finnish layout the keys right of L are ö (47) and ä (48); on a US
# layout they give ";" and "'", which would show.
keys 60 M 48 k 47
expect_screen name-typed game-time-up-name-typed 5
[ "$(cells 14 28 4)" = "4d 84 6b 94" ] || fail "the name does not read M, 0x84, k, 0x94"
keys 0 Return
expect_screen list-after-first-game whole-run-rimo-list-1 5

# A second game: the sound is still on and the name comes pre-filled.
keys 0 Return
expect_screen second-waiting game-waiting-sound-on 5
first_press_ms=$(now_ms)
alternate 23 100 Right
expect_screen second-time-up whole-run-rimo-time-up-prefilled 30
expect_game_length "$first_press_ms" 19900
keys 0 Return
expect_screen list-after-second-game whole-run-rimo-list-2 5

keys 0 Escape
expect_exit_status_0
expect_file_bytes "$game_dir/rimo.dat" 'M\x84k\x94\r\n 37 \r\nM\x84k\x94\r\n 23 \r\n'
expect_only_files "$game_dir" "rimo-save.lock rimo.dat"
