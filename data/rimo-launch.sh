#!/bin/sh
# rimo-launch <rimo|vukerimo>: starts the game in the per-user data directory.
# The programs keep their score files in the current directory, which for a
# desktop launch is wherever the session happens to be, often not writable.
set -eu

# Started from a menu, nobody reads standard error: a failure is also shown
# on the desktop, by the first notifier that is there and works.
fail() {
  status=$1
  message="rimo-launch: $2"
  echo "$message" >&2
  if [ ! -t 2 ]; then
    notify-send --urgency=critical --app-name=RIMO "RIMO" "$message" 2>/dev/null ||
      zenity --error --title=RIMO --no-markup --text="$message" 2>/dev/null ||
      kdialog --title RIMO --error "$message" 2>/dev/null ||
      { printf '%s\n' "$message" | fold -s -w 72 | xmessage -center -file - 2>/dev/null; } || true
  fi
  exit "$status"
}

usage="usage: rimo-launch <rimo|vukerimo>"
[ "$#" -eq 1 ] || fail 2 "$usage"
case $1 in
  rimo | vukerimo) program=$1 ;;
  *) fail 2 "$usage" ;;
esac

# The programs are installed beside this script, which may be reached through
# a symbolic link; resolve it before leaving the directory a relative path
# would be taken from.
self=$(readlink -f -- "$0") || fail 1 "cannot find where $0 is installed"
bin_dir=$(dirname -- "$self")
[ -x "$bin_dir/$program" ] || fail 1 "the program $bin_dir/$program is missing"

# A relative or empty XDG_DATA_HOME is to be ignored; a relative HOME would
# put the score files wherever the menu happens to start us.
case ${XDG_DATA_HOME:-} in
  /*) data_home=$XDG_DATA_HOME ;;
  *)
    case ${HOME:-} in
      /*) data_home=$HOME/.local/share ;;
      '') fail 1 "HOME is not set, so there is no place for the score files" ;;
      *) fail 1 "HOME is not an absolute path ($HOME), so there is no place for the score files" ;;
    esac
    ;;
esac
data_dir=$data_home/rimo

error=$(mkdir -p -- "$data_dir" 2>&1) ||
  fail 1 "cannot create the data directory $data_dir: ${error#mkdir: }"

cd -- "$data_dir" 2>/dev/null || fail 1 "cannot enter the data directory $data_dir"

# Another user who owns or can write the directory could replace the score
# files; a group of one's own (a user private group) is no such user. The
# directory checked is the one the program will stand in, even if the path
# has changed meanwhile.
# shellcheck disable=SC2046 # three words: owner, group, mode
set -- $(stat -c '%u %g %A' .)
[ "$1" = "$(id -u)" ] ||
  fail 1 "the data directory $data_dir belongs to another user; the scores are not kept there"
case $3 in
  ????????w?) fail 1 "the data directory $data_dir is writable by every user; the scores are not kept there (chmod o-w fixes it)" ;;
esac
case $3 in
  ?????w????)
    if [ "$2" != "$(id -g)" ] || [ "$(id -gn)" != "$(id -un)" ]; then
      fail 1 "the data directory $data_dir is writable by the group $(stat -c %G .); the scores are not kept there (chmod g-w fixes it)"
    fi
    ;;
esac

exec "$bin_dir/$program"
