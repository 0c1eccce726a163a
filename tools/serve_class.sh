#!/bin/sh
# `make serve-class`: the web site with one score list for a whole class.
# Debian's Apache (or another server of tools/dav_server.sh) serves a copy of
# SITE, in STATE_DIR/site, on http://127.0.0.1:PORT/ with the WebDAV folder
# scores/ and a config.json beside the pages that points at it; desktop
# programs join the same list with the printed line. SITE itself stays as the
# build made it, so that a plain `make serve-web` afterwards is a plain site
# again. Ctrl+C stops the server; the class's folder stays in
# STATE_DIR/site/scores for the next run.
#
#   tools/serve_class.sh SITE STATE_DIR PORT
#   tools/serve_class.sh start SITE STATE_DIR PORT [OPTIONS]
#   tools/serve_class.sh stop STATE_DIR
#
# start serves it and returns, for the tests and benchmarks that start a
# class's site (OPTIONS as tools/dav_server.sh takes them); stop ends it.
set -eu
tools=$(cd "$(dirname "$0")" && pwd)

case "$1" in
  start|stop) command=$1; shift ;;
  *) command=run ;;
esac
if [ "$command" = stop ]; then
  exec "$tools/dav_server.sh" stop "$1"
fi
site=$(realpath "$1")
state=$(realpath -m "$2")
port=$3
options=${4:-}

served="$state/site"
mkdir -p "$served/scores"
# The site's files anew each time (a rebuilt site replaces the old one), the
# class's folder kept.
find "$served" -mindepth 1 -maxdepth 1 ! -name scores -exec rm -rf {} +
cp -a "$site"/. "$served"/
printf '{"sharedScores": "scores/"}\n' > "$served/config.json"
# Set before the start: Ctrl+C or TERM while the server comes up would
# otherwise end this script and leave the server running. The shell runs it
# once the start returns, and stop then finds the server.
[ "$command" = run ] && trap '"$tools/dav_server.sh" stop "$state"; exit 0' INT TERM
"$tools/dav_server.sh" start "$state" "$port" "$served" "$options"
[ "$command" = run ] || exit 0

echo "The class's list is served on http://127.0.0.1:$port/ (its folder: $served/scores)."
echo "A desktop program on this machine joins the same list with:"
echo
echo "  RIMO_SHARED_SCORES=http://127.0.0.1:$port/scores/ build/rimo"
echo
echo "Ctrl+C stops the server."
while kill -0 "$(cat "$state/server.pid")" 2>/dev/null; do sleep 1; done
