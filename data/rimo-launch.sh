#!/bin/sh
# rimo-launch <rimo|vukerimo>: starts the game in the per-user data directory.
# The programs keep their score files in the current directory, which for a
# desktop launch is wherever the session happens to be, often not writable.
set -eu

usage="usage: rimo-launch <rimo|vukerimo>"
[ "$#" -eq 1 ] || { echo "$usage" >&2; exit 2; }
case $1 in
  rimo | vukerimo) program=$1 ;;
  *) echo "$usage" >&2; exit 2 ;;
esac

# The programs are installed beside this script; resolve it before leaving
# the directory a relative path would be taken from.
bin_dir=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd -P)

# A relative or empty XDG_DATA_HOME is to be ignored.
case ${XDG_DATA_HOME:-} in
  /*) data_home=$XDG_DATA_HOME ;;
  *) data_home=${HOME:?rimo-launch: HOME is not set}/.local/share ;;
esac
data_dir=$data_home/rimo

mkdir -p -- "$data_dir"
cd -- "$data_dir"
exec "$bin_dir/$program"
