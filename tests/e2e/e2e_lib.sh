# Shared by the end-to-end tests (sourced): a private X server, a program
# started in a fresh directory, real X key events, and captures of its
# window compared with the golden images.
#
# CTest sets RIMO_BUILD_DIR (the programs), RIMO_GOLDEN_DIR, RIMO_E2E_TOOLS
# (e2e_frame_check, e2e_tone_check) and RIMO_E2E_OUTPUT (where captures of
# failed checks are kept), and RIMO_E2E_GIVE_UP_S (the script's own time
# limit). RIMO_E2E_KEEP=1 keeps the working directory with the servers' and
# the program's logs.

set -euo pipefail

test_name=$(basename "$0" .sh)
work=$(mktemp -d "${TMPDIR:-/tmp}/rimo-e2e-XXXXXX")
output="${RIMO_E2E_OUTPUT:?}/$test_name"
frame_check="${RIMO_E2E_TOOLS:?}/e2e_frame_check"
tone_check="$RIMO_E2E_TOOLS/e2e_tone_check"
started_pids=()
game_pid=""
window=""
begun_us=${EPOCHREALTIME/./}

now_ms() { local us=${EPOCHREALTIME/./}; echo $((us / 1000)); }
stamp() { local us=${EPOCHREALTIME/./}; printf '%7.2f s' "$(((us - begun_us) / 10000))e-2"; }
note() { echo "[$(stamp)] $*"; }
fail() {
  echo "[$(stamp)] FAIL: $*" >&2
  exit 1
}

require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 ||
      fail "$tool is not installed; 'make test-deps' installs the packages these tests need"
  done
}

# Processes are stopped in the reverse order of their start: the game before
# the servers it talks to.
stop_pid() {
  local pid=$1 tries=50
  kill "$pid" 2>/dev/null || return 0
  while kill -0 "$pid" 2>/dev/null && ((tries-- > 0)); do sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

show_logs() {
  local log
  for log in "$work"/*.log; do
    [ -s "$log" ] || continue
    echo "---- $(basename "$log") (last lines) ----" >&2
    tail -n 20 "$log" >&2
  done
}

finish() {
  local status=$? i
  for ((i = ${#started_pids[@]} - 1; i >= 0; i--)); do stop_pid "${started_pids[i]}"; done
  ((status == 0)) || show_logs
  [ -n "${RIMO_E2E_KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT TERM

remember() { started_pids+=("$1"); }
forget() {
  local kept=() pid
  for pid in "${started_pids[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
  started_pids=("${kept[@]}")
}

# Ends the script through its cleanup before CTest would kill it outright.
start_watchdog() {
  (
    trap 'kill "$nap" 2>/dev/null; exit 0' TERM
    sleep "$1" &
    nap=$!
    wait "$nap"
    echo "[$(stamp)] FAIL: gave up after $1 s" >&2
    kill -TERM $$
  ) &
  remember $!
}
start_watchdog "${RIMO_E2E_GIVE_UP_S:-600}"

# Runs a command until it succeeds; fails after `timeout` seconds.
wait_for() {
  local timeout_s=$1 what=$2
  shift 2
  local deadline=$(($(now_ms) + timeout_s * 1000))
  until "$@" >/dev/null 2>&1; do
    (($(now_ms) < deadline)) || fail "timed out after $timeout_s s waiting for $what"
    sleep 0.1
  done
}

prepare_output() {
  rm -rf "$output"
  mkdir -p "$output"
  [ -x "$frame_check" ] || fail "$frame_check is not built"
}

# A private Xvfb on a display number it picks itself, with a 1080-line screen
# on which the game's window is 2x. -noreset keeps the keyboard layout set
# here when the last client of the moment disconnects.
start_display() {
  require_tools Xvfb xdpyinfo xdotool setxkbmap import
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset \
    3>"$work/display" >"$work/xvfb.log" 2>&1 &
  remember $!
  wait_for 20 "Xvfb to start" test -s "$work/display"
  DISPLAY=":$(head -n 1 "$work/display")"
  export DISPLAY
  wait_for 10 "the X server on $DISPLAY to answer" xdpyinfo
  note "Xvfb on $DISPLAY"
}

use_keyboard_layout() {
  setxkbmap "$1" || fail "setxkbmap $1 failed"
  setxkbmap -query | grep -q "^layout: *$1\$" || fail "the X server did not take the layout $1"
}

game_alive() {
  kill -0 "$game_pid" 2>/dev/null || fail "the program ended unexpectedly (see its log below)"
}

visible_window() {
  window=$(xdotool search --onlyvisible --name '^RIMO' 2>/dev/null | head -n 1)
  [ -n "$window" ]
}

# Starts build/EDITION in a fresh directory, with the environment given as
# NAME=VALUE arguments, and waits for its window, then gives it the focus.
start_game() {
  local edition=$1
  shift
  local program="${RIMO_BUILD_DIR:?}/$edition"
  [ -x "$program" ] || fail "$program is not built"
  game_dir="$work/run-$edition"
  mkdir -p "$game_dir"
  # X11 on our display only, whatever session the tests are started from;
  # what a failed save keeps goes to the test's own data directory.
  (cd "$game_dir" && exec env -u WAYLAND_DISPLAY -u XMODIFIERS -u DBUS_SESSION_BUS_ADDRESS \
    SDL_VIDEODRIVER=x11 XDG_DATA_HOME="$work/data" "$@" "$program") >"$work/$edition.log" 2>&1 &
  game_pid=$!
  remember "$game_pid"
  local deadline=$(($(now_ms) + 20000))
  until visible_window; do
    game_alive
    (($(now_ms) < deadline)) || fail "no window named RIMO within 20 s"
    sleep 0.1
  done
  expect_window_size 1280 960
  xdotool mousemove 960 540 windowfocus "$window"
  wait_for 5 "the window to take the focus" focused
  note "$edition started, window $window"
}

focused() { [ "$(xdotool getwindowfocus)" = "$window" ]; }

# 2x on the 1920x1080 screen: the largest whole scale that fits.
expect_window_size() {
  local WIDTH=0 HEIGHT=0 X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$window")"
  [ "$WIDTH" = "$1" ] && [ "$HEIGHT" = "$2" ] ||
    fail "the window is ${WIDTH}x$HEIGHT, not $1x$2 (the picture at 2x on a 1080-line screen)"
}

keys() { xdotool key --delay "$1" "${@:2}"; }

# COUNT presses of the arrows in strict alternation, FIRST first, DELAY ms apart.
alternate() {
  local count=$1 delay=$2 first=$3 other=Left list=() i
  [ "$first" = Left ] && other=Right
  for ((i = 0; i < count; i++)); do
    if ((i % 2 == 0)); then list+=("$first"); else list+=("$other"); fi
  done
  keys "$delay" "${list[@]}"
}

capture() { import -window "$window" -depth 8 "ppm:$1" 2>>"$work/import.log"; }

# Waits until the window shows the golden picture (outside any cells given
# with --ignore ROW:COLUMN:LENGTH). Screens are compared once they stop
# changing: a capture that does not match yet is taken again until the
# timeout, and only the last one counts.
expect_screen() {
  local state=$1 golden="$RIMO_GOLDEN_DIR/$2.png" timeout_s=$3
  shift 3
  local shot="$work/shot.ppm" result="" status=0
  local deadline=$(($(now_ms) + timeout_s * 1000))
  while :; do
    game_alive
    if capture "$shot"; then
      status=0
      result=$("$frame_check" compare "$shot" "$golden" "$@" --save "$output/$state") || status=$?
      if ((status == 0)); then
        rm -f "$output/$state"-*
        note "screen '$state' equals $(basename "$golden")"
        return 0
      fi
      ((status != 3)) || fail "$result"
    fi
    if (($(now_ms) >= deadline)); then
      fail "screen '$state' did not become $(basename "$golden") within $timeout_s s:
$result
kept in $output: $state-capture.png (the window), $state-actual.png (its picture), $state-diff.png"
    fi
    sleep 0.1
  done
}

# The code page 437 bytes shown in the cells, in hexadecimal.
cells() {
  local shot="$work/cells.ppm"
  capture "$shot" || fail "cannot capture the window"
  "$frame_check" text "$shot" "$@"
}

expect_exit_status() {
  local expected=$1 deadline=$(($(now_ms) + 10000)) status=0
  while kill -0 "$game_pid" 2>/dev/null; do
    (($(now_ms) < deadline)) || fail "the program did not end within 10 s"
    sleep 0.1
  done
  wait "$game_pid" || status=$?
  forget "$game_pid"
  ((status == expected)) || fail "the program ended with exit status $status, not $expected"
  note "the program ended with exit status $expected"
}

expect_exit_status_0() { expect_exit_status 0; }

# The hexadecimal form of a text, as `cells` prints it.
hex_of() { printf '%s' "$1" | od -An -tx1 | xargs; }

# Waits until the cells at ROW, COLUMN read TEXT (ASCII).
wait_for_text() {
  local timeout_s=$1 row=$2 column=$3 text=$4 want
  want=$(hex_of "$text")
  local deadline=$(($(now_ms) + timeout_s * 1000))
  until [ "$(cells "$row" "$column" "${#text}")" = "$want" ]; do
    game_alive
    (($(now_ms) < deadline)) || fail "'$text' not shown at row $row, column $column within $timeout_s s"
    sleep 0.1
  done
}

# The file's bytes against a printf format of them.
expect_file_bytes() {
  local file=$1 format=$2
  [ -f "$file" ] || fail "there is no file $(basename "$file")"
  # shellcheck disable=SC2059
  printf "$format" >"$work/expected-bytes"
  cmp -s "$work/expected-bytes" "$file" || fail "$(basename "$file") holds
$(od -An -c "$file")
but should hold
$(od -An -c "$work/expected-bytes")"
  note "$(basename "$file") holds exactly the expected $(wc -c <"$file") bytes"
}

# The directory holds exactly the names $2 (in byte order, space-separated): a save
# leaves nothing beside the score file but its lock file, which stays.
expect_only_files() {
  local listed
  listed=$(cd "$1" && LC_ALL=C ls -A | tr '\n' ' ')
  [ "$listed" = "$2 " ] || fail "the directory holds '$listed', expected only '$2'"
}

# Checks that the time up came no sooner than the game's length after the
# first press (sent at started_ms) and not much later.
expect_game_length() {
  local started_ms=$1 length_ms=$2 took_ms=$(($(now_ms) - $1))
  ((took_ms >= length_ms)) || fail "the game ended $took_ms ms after its first press"
  ((took_ms <= length_ms + 5000)) ||
    fail "the game ended only $took_ms ms after its first press; it lasts $length_ms ms"
  note "time up $took_ms ms after the first press was sent (the game lasts $length_ms ms)"
}
