#!/bin/sh
# `make serve-class`: the web site with one score list for a whole class.
# Debian's Apache serves SITE on http://127.0.0.1:PORT/ with the WebDAV
# folder scores/ and a config.json beside the pages that points at it;
# desktop programs join the same list with the printed line. Ctrl+C stops
# the server.
#
#   tools/serve_class.sh SITE STATE_DIR PORT
set -eu
site=$(realpath "$1")
state=$(realpath -m "$2")
port=$3
tools=$(cd "$(dirname "$0")" && pwd)

printf '{"sharedScores": "scores/"}\n' > "$site/config.json"
"$tools/dav_server.sh" start "$state" "$port" "$site"
trap '"$tools/dav_server.sh" stop "$state"; exit 0' INT TERM
echo "The class's list is served on http://127.0.0.1:$port/ (its folder: $site/scores)."
echo "A desktop program on this machine joins the same list with:"
echo
echo "  RIMO_SHARED_SCORES=http://127.0.0.1:$port/scores/ build/rimo"
echo
echo "Ctrl+C stops the server."
while kill -0 "$(cat "$state/server.pid")" 2>/dev/null; do sleep 1; done
