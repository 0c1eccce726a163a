#!/bin/bash
# How build/rimo ends other than by Esc: a failure report ends it with exit
# status 1; a hangup (SIGHUP, a closed terminal) during a save lets the save
# finish and ends it with 0; a lost display (the X server killed) or the
# window destroyed by another client during a save lets the save finish and
# ends it with 1. Each save is widened by a
# score file of some 90 MB whose entries all rank above the new one.
. "$(dirname "$0")/e2e_lib.sh"

new_entry=$'a\r\n 1 \r\n'

# The kept results file as a failed save in the game's directory leaves it,
# without its last line end (as $(cat) reads it).
kept_for_game_dir() {
  printf 'file://%s\r\na\r\n 1 \r' "$(realpath "$work/run-rimo")"
}

# A fresh directory for the next start_game.
new_game_dir() {
  rm -rf "$work/run-rimo"
  mkdir -p "$work/run-rimo"
}

# 1000 entries doubled 13 times: 8,192,000 entries of 11 bytes.
make_big_score_file() {
  local i
  printf 'X\r\n 1000 \r\n%.0s' {1..1000} >"$work/before.dat"
  for ((i = 0; i < 13; i++)); do
    cat "$work/before.dat" "$work/before.dat" >"$work/doubled.dat"
    mv "$work/doubled.dat" "$work/before.dat"
  done
  cp "$work/before.dat" "$work/run-rimo/rimo.dat"
}

# Intro, one press, time up, the name "a"; Enter then starts the save.
play_to_save() {
  expect_screen intro intro-rimo 10
  keys 0 Return
  expect_screen waiting game-waiting-sound-off 5
  keys 0 Left
  wait_for_text 30 12 15 "Aika loppui!"
  keys 0 a
}

# The bytes in files beside the score file: a save's temporary file.
bytes_beside_score_file() {
  find "$game_dir" -maxdepth 1 -type f ! -name rimo.dat -printf '%s\n' | awk '{s += $1} END {print s + 0}'
}

# Enter, then ACTION (a command) as soon as the save writes its temporary
# file, while it still does.
save_and_then() {
  local deadline
  keys 0 Return
  deadline=$(($(now_ms) + 10000))
  until (($(bytes_beside_score_file) > 0)); do
    (($(now_ms) < deadline)) || fail "the save wrote no temporary file within 10 s"
    sleep 0.01
  done
  "$@"
  (($(bytes_beside_score_file) > 0)) ||
    fail "the save had ended before '$*'; the score file needs to be larger"
  note "'$*' during the save"
}

# COUNT (1 unless given) new entries behind the old ones.
expect_saved_after_big_file() {
  local i
  for ((i = 0; i < ${1:-1}; i++)); do printf '%s' "$new_entry" >>"$work/before.dat"; done
  cmp -s "$work/before.dat" "$game_dir/rimo.dat" ||
    fail "rimo.dat is not the old file followed by ${1:-1} new entries ($(wc -c <"$game_dir/rimo.dat") bytes)"
  note "rimo.dat holds the old entries and ${1:-1} new"
  expect_only_files "$game_dir" "rimo-save.lock rimo.dat"
}

# The row with the failure report's last line.
shows_hit_any_key() {
  local shot="$work/report.ppm" row want
  want=$(hex_of "Hit any key to return to system")
  capture "$shot" || return 1
  for ((row = 1; row <= 30; row++)); do
    [ "$("$frame_check" text "$shot" "$row" 1 31)" = "$want" ] && return 0
  done
  return 1
}

prepare_output
start_display
xvfb_pid=${started_pids[${#started_pids[@]} - 1]}

note "a failure: the score file is a directory"
new_game_dir
mkdir "$work/run-rimo/rimo.dat"
start_game rimo SDL_AUDIODRIVER=dummy
play_to_save
keys 0 Return
wait_for 10 "the failure report" shows_hit_any_key
keys 0 x
expect_exit_status 1
[ "$(cat "$work/data/rimo/rimo.dat.kept")" = "$(kept_for_game_dir)" ] ||
  fail "the failed save did not keep its entry in the player's data directory"
note "the failed save kept its entry for the next save"

note "a hangup during a save"
new_game_dir
make_big_score_file
start_game rimo SDL_AUDIODRIVER=dummy
play_to_save
save_and_then kill -HUP "$game_pid"
expect_exit_status 0
# The entry the failed save kept, stored by this one, once.
expect_saved_after_big_file 2
[ ! -e "$work/data/rimo/rimo.dat.kept" ] || fail "the kept entry is still kept after a save"

note "SIGTERM while the save waits for another that holds the lock"
new_game_dir
# Held by another program, as by another save that does not end: the write
# lock on the lock file, which every save takes. Bash unsets holder_PID once
# the holder has ended, so its number is kept here, to tell how it ended.
coproc holder {
  exec python3 -c 'import fcntl, sys
lock = open(sys.argv[1], "w")
fcntl.lockf(lock, fcntl.LOCK_EX)
print("held", flush=True)
sys.stdin.read()' "$work/run-rimo/rimo-save.lock" 2>"$work/holder.log"
}
holder_pid=$holder_PID
remember "$holder_pid"
read -r _ <&"${holder[0]}" || fail "the lock's holder ended before it took the lock"
# Still holding: else the save did not wait for it, or not all along.
holder_holds() {
  local status=0
  kill -0 "$holder_pid" 2>/dev/null && return 0
  wait "$holder_pid" || status=$?
  forget "$holder_pid"
  fail "the lock's holder ended $1 (exit status $status): no save waited for another here"
}
start_game rimo SDL_AUDIODRIVER=dummy
play_to_save
keys 0 Return
wait_for_text 5 16 15 "Odota hetki: toinen tallennus on kesken."
holder_holds "before the save showed that it waits"
note "the save shows that it waits"
terminated_ms=$(now_ms)
kill -TERM "$game_pid"
expect_exit_status 0
(($(now_ms) - terminated_ms < 2000)) || fail "the waiting save did not end at once on SIGTERM"
holder_holds "before the waiting save ended"
kill "$holder_pid"
wait "$holder_pid" || true
forget "$holder_pid"
[ ! -e "$game_dir/rimo.dat" ] || fail "a save that gave up wrote the score file"
[ "$(cat "$work/data/rimo/rimo.dat.kept")" = "$(kept_for_game_dir)" ] ||
  fail "the save that gave up did not keep its entry"
note "the save ended at once and kept its entry"

note "the window destroyed by another client during a save"
new_game_dir
make_big_score_file
start_game rimo SDL_AUDIODRIVER=dummy
play_to_save
save_and_then xdotool windowclose "$window"
expect_exit_status 1
# With the entry the save before kept.
expect_saved_after_big_file 2
grep -q "The connection to the display was lost" "$work/rimo.log" ||
  fail "the program did not say that it lost its window"

note "the display lost during a save"
new_game_dir
make_big_score_file
start_game rimo SDL_AUDIODRIVER=dummy
play_to_save
save_and_then kill -KILL "$xvfb_pid"
expect_exit_status 1
expect_saved_after_big_file
grep -q "The connection to the display was lost" "$work/rimo.log" ||
  fail "the program did not say that it lost its display"
