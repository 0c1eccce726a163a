#!/bin/sh
# Fails when a file under the game's source folder includes anything but a
# console or game header or a standard header of allowed_headers.txt.
#   check_includes.sh <src/game> <allowed_headers.txt>
set -eu
game=$1 allowed=$2
standard=$(grep -v -e '^#' -e '^$' "$allowed" | paste -s -d '|')
pattern="[[:space:]]*#[[:space:]]*include[[:space:]]*(\"(console|game)/[a-z0-9_/]+\\.h\"|<($standard)>)[[:space:]]*(//.*)?\$"

# forbidden_symbols.h includes the C headers whose names it poisons.
found=$(find "$game" -type f \( -name '*.cpp' -o -name '*.h' \) ! -name forbidden_symbols.h |
  sort | xargs grep -n -E '^[[:space:]]*#[[:space:]]*(include|import)' /dev/null |
  grep -v -E ":[0-9]+:$pattern" || true)
if [ -n "$found" ]; then
  echo "Includes outside the game's boundary:" >&2
  echo "$found" | sed 's/^/  /' >&2
  exit 1
fi
echo "every include under $game is within the boundary"
