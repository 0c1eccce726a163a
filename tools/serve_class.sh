#!/bin/sh
# `make serve-class`: the web site with one score list for a whole class.
# Debian's Apache serves a copy of SITE, in STATE_DIR/site, on
# http://127.0.0.1:PORT/ with the WebDAV folder scores/ and a config.json
# beside the pages that points at it; desktop programs join the same list
# with the printed line. SITE itself stays as the build made it, so that a
# plain `make serve-web` afterwards is a plain site again. Ctrl+C stops the
# server; the class's folder stays in STATE_DIR/site/scores for the next run.
#
#   tools/serve_class.sh SITE STATE_DIR PORT
set -eu
site=$(realpath "$1")
state=$(realpath -m "$2")
port=$3
tools=$(cd "$(dirname "$0")" && pwd)

served="$state/site"
mkdir -p "$served/scores"
# The site's files anew each time (a rebuilt site replaces the old one), the
# class's folder kept.
find "$served" -mindepth 1 -maxdepth 1 ! -name scores -exec rm -rf {} +
cp -a "$site"/. "$served"/
printf '{"sharedScores": "scores/"}\n' > "$served/config.json"
"$tools/dav_server.sh" start "$state" "$port" "$served"
trap '"$tools/dav_server.sh" stop "$state"; exit 0' INT TERM
echo "The class's list is served on http://127.0.0.1:$port/ (its folder: $served/scores)."
echo "A desktop program on this machine joins the same list with:"
echo
echo "  RIMO_SHARED_SCORES=http://127.0.0.1:$port/scores/ build/rimo"
echo
echo "Ctrl+C stops the server."
while kill -0 "$(cat "$state/server.pid")" 2>/dev/null; do sleep 1; done
