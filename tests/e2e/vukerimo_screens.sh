#!/bin/bash
# build/vukerimo in a real X server: its intro and game screen in its own
# colours, one whole two-minute game of real key events, a name with ä, ö
# and Ä typed and corrected on the Finnish layout, the score list, Esc and
# the score file's bytes. The screens mirror whole_run_test.
. "$(dirname "$0")/e2e_lib.sh"

prepare_output
start_display
use_keyboard_layout fi
start_game vukerimo SDL_AUDIODRIVER=dummy

expect_screen intro intro-vukerimo 10
keys 0 Return
expect_screen waiting whole-run-vukerimo-waiting 5

# Sound off: every press is counted in the pass after it, however fast.
first_press_ms=$(now_ms)
alternate 41 40 Right
expect_screen running whole-run-vukerimo-running 5 --ignore 8:20:5
expect_screen time-up whole-run-vukerimo-time-up 135
expect_game_length "$first_press_ms" 119900

# "Väinö Äijälö", then Backspace and ä: ä is key 48, ö key 47, Ä Shift+48.
keys 60 V 48 i n 47 space shift+48 i j 48 l 47 BackSpace 48
expect_screen name-typed whole-run-vukerimo-name-typed 5
[ "$(cells 14 28 12)" = "56 84 69 6e 94 20 8e 69 6a 84 6c 84" ] ||
  fail "the name does not read V, 0x84, i, n, 0x94, space, 0x8E, i, j, 0x84, l, 0x84"
keys 0 Return
expect_screen list whole-run-vukerimo-list 5

keys 0 Escape
expect_exit_status_0
expect_file_bytes "$game_dir/vukerimo.dat" 'V\x84in\x94 \x8eij\x84l\x84\r\n 41 \r\n'
expect_only_files "$game_dir" "rimo-save.lock vukerimo.dat"
