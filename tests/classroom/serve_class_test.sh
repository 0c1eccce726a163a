#!/bin/bash
# `make serve-class` serves the site from a folder of its own: the built site
# keeps no config.json of the class's and no scores/, the served copy points
# at its folder and takes a save, and the class's folder outlives a restart.
set -euo pipefail
tools=$(cd "$(dirname "$0")/../../tools" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/rimo-serve-class-XXXXXX")
server=""
cleanup() {
  [ -z "$server" ] || { kill -TERM "$server" 2>/dev/null; wait "$server" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
# Apache serves as nobody when run as root: it must reach the folders.
chmod a+x "$work"
# With what the script and its server wrote: the temporary folder goes.
fail() {
  echo "FAIL: $*" >&2
  for log in "$work/serve.log" "$work/class/logs/error.log"; do
    [ -s "$log" ] && { echo "---- $log ----"; cat "$log"; } >&2
  done
  exit 1
}

# A site as make web leaves it: a page and its plain config.json.
mkdir "$work/site"
echo '<!doctype html><title>RIMO</title>' > "$work/site/rimo.html"
printf '{"sharedScores": ""}\n' > "$work/site/config.json"
(cd "$work/site" && find . -type f | sort | xargs sha256sum) > "$work/before"

# Serving once serve_class.sh says so: its own line follows the start and
# its stop on TERM. The free port is free only until another test takes it:
# a port taken meanwhile is tried anew on another.
start() {
  local tries
  for tries in 1 2 3 4 5; do
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    "$tools/serve_class.sh" "$work/site" "$work/class" "$port" > "$work/serve.log" 2>&1 &
    server=$!
    for _ in $(seq 300); do
      grep -q "stops the server" "$work/serve.log" && break
      kill -0 "$server" 2>/dev/null || break
      sleep 0.1
    done
    grep -q "stops the server" "$work/serve.log" && break
    kill -0 "$server" 2>/dev/null && fail "serve_class.sh did not start within 30 s"
    wait "$server" || true
    server=""
    grep -q "Address already in use" "$work/serve.log" || fail "serve_class.sh ended"
    echo "port $port was taken meanwhile (try $tries): another"
  done
  [ -n "$server" ] || fail "every port tried was taken"
  curl -sf "http://127.0.0.1:$port/rimo.html" >/dev/null || fail "no page on port $port"
}
# TERM: a script's background job ignores SIGINT.
stop() { kill -TERM "$server"; wait "$server" || fail "serve_class.sh did not end cleanly"; server=""; }

start
[ "$(curl -sf "http://127.0.0.1:$port/config.json")" = '{"sharedScores": "scores/"}' ] ||
  fail "the served config.json does not name the class's folder"
curl -sf -o /dev/null -X PUT --data-binary Liisa "http://127.0.0.1:$port/scores/rimo.dat" ||
  fail "the class's folder takes no file"
stop
(cd "$work/site" && find . -type f | sort | xargs sha256sum) | cmp -s - "$work/before" ||
  fail "serving the class changed the built site: $(ls -R "$work/site")"
[ ! -e "$work/site/scores" ] || fail "the built site got a scores folder"

# A second run serves the same folder: the class's list is kept.
start
[ "$(curl -sf "http://127.0.0.1:$port/scores/rimo.dat")" = Liisa ] || fail "the class's file was lost on a restart"
stop
echo "serve_class: the built site untouched, the class's folder served and kept"
