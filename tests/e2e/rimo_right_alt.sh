#!/bin/bash
# build/rimo in a real X server with real key events: the right Alt is Alt
# on a US layout, so Right Alt+a and Right Alt+2 add nothing to the name,
# as Alt+letter and Alt+digit gave nothing there on the PC; once the layout
# becomes the Finnish one mid-run, the right Alt is AltGr and Right Alt+2
# types "@".
. "$(dirname "$0")/e2e_lib.sh"

prepare_output
start_display
use_keyboard_layout us
start_game rimo SDL_AUDIODRIVER=dummy

# The right Alt held over a key, by X keycode (108, the evdev code of the
# right Alt key, whatever the layout calls it).
right_alt() { xdotool keydown 108 key "$@" keyup 108; }

expect_screen intro intro-rimo 10
keys 0 Return
expect_screen waiting game-waiting-sound-off 5
keys 0 Right
# The name entry shows "_" at row 14, column 28 once the game is over.
wait_for_text 30 14 28 "_  "
keys 0 A
right_alt a 2
keys 0 b
wait_for_text 5 14 28 "Ab_"
keys 0 Return

# The layout changes while the list is shown; the next game's name entry
# follows it.
use_keyboard_layout fi
keys 0 Return
expect_screen second-waiting game-waiting-sound-off 5
keys 0 Right
wait_for_text 30 14 28 "Ab_"
right_alt 2
wait_for_text 5 14 28 "Ab@_"
keys 0 Return
keys 0 Escape
expect_exit_status_0
expect_file_bytes "$game_dir/rimo.dat" 'Ab\r\n 1 \r\nAb@\r\n 1 \r\n'
