#!/bin/bash
# Runs the browser tests of one engine (RIMO_WEB_ENGINE: chromium, firefox or
# webkit; chromium when unset): node's test runner over the given test files
# and the site `make web` built, through the npm packages `make web-test-deps`
# installed and the browsers of the build's install step (`make test` makes
# them all). What is missing fails the run, naming the step that gives it.
# Everything the tests start (the site's server, the browsers, Xvfb,
# PulseAudio) they stop themselves.
#
#   run_web_tests.sh [TEST_FILE...]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
test_dir="$source_dir/tests/web"
: "${RIMO_WEB_SITE:?}" "${RIMO_E2E_TOOLS:?}" "${RIMO_GOLDEN_DIR:?}"

missing() {
  echo "$1 is missing: run make $2 (make test does)" >&2
  exit 1
}
case "${RIMO_WEB_ENGINE:-chromium}" in
  chromium) [ -x /usr/bin/chromium ] || missing "Debian's Chromium" web-test-deps ;;
  firefox) [ -x /usr/bin/firefox-esr ] || missing "Debian's Firefox ESR" web-test-deps ;;
  webkit) command -v WebKitWebDriver >/dev/null || missing "WebKitWebDriver (webkit2gtk-driver)" web-test-deps
          command -v Xvfb >/dev/null || missing "Xvfb" web-test-deps ;;
esac
command -v node >/dev/null || missing "node" web-test-deps
stamp="$test_dir/node_modules/.package-lock.json"
[ -e "$stamp" ] || missing "tests/web/node_modules" web-test-deps
[ "$stamp" -nt "$test_dir/package-lock.json" ] ||
  missing "tests/web/node_modules as package-lock.json now pins them" web-test-deps
[ -e "$RIMO_WEB_SITE/rimo.wasm" ] || missing "the site ($RIMO_WEB_SITE)" web

# The benchmark and the class site's test need the same, without these tests.
[ -z "${RIMO_WEB_ONLY_CHECK:-}" ] || exit 0

mkdir -p "${RIMO_WEB_OUTPUT:=$(mktemp -d)}"
export RIMO_WEB_OUTPUT
cd "$test_dir"
[ $# -gt 0 ] || set -- site.test.js page.test.js class_line.test.js
exec node --test --test-concurrency=1 "$@"
