#!/bin/bash
# Runs the browser tests of one engine (RIMO_WEB_ENGINE: chromium, firefox or
# webkit; chromium when unset): installs the test's npm packages where they
# are missing, builds the site when it is not there, then node's test runner
# over the given test files. The browsers themselves come from the build's
# install step (`make test-deps`). Everything the tests start (the site's
# server, the browsers, Xvfb, PulseAudio) they stop themselves.
#
#   run_web_tests.sh [TEST_FILE...]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
test_dir="$source_dir/tests/web"
: "${RIMO_WEB_SITE:?}" "${RIMO_E2E_TOOLS:?}" "${RIMO_GOLDEN_DIR:?}"

command -v npm >/dev/null || { echo "npm is not installed: 'make test-deps' installs it" >&2; exit 1; }

# npm ci again only when the lock file changed since the last install.
stamp="$test_dir/node_modules/.package-lock.json"
if [ ! -e "$stamp" ] || [ "$test_dir/package-lock.json" -nt "$stamp" ]; then
  (cd "$test_dir" && npm ci --no-audit --no-fund --loglevel=error)
fi

[ -e "$RIMO_WEB_SITE/rimo.wasm" ] || make -C "$source_dir" web WEB_DIR="$(dirname "$RIMO_WEB_SITE")"

# The benchmark needs the same, without the tests.
[ -z "${RIMO_WEB_ONLY_PREPARE:-}" ] || exit 0

mkdir -p "${RIMO_WEB_OUTPUT:=$(mktemp -d)}"
export RIMO_WEB_OUTPUT
cd "$test_dir"
[ $# -gt 0 ] || set -- site.test.js page.test.js
exec node --test --test-concurrency=1 "$@"
