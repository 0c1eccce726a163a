#!/bin/sh
# Fails when the game library needs a symbol that neither it nor the console
# services define and that allowed_symbols.txt does not allow.
#   check_symbols.sh <nm> <librimo_game.a> <librimo_console.a> <allowed_symbols.txt>
set -eu
nm=$1 game=$2 console=$3 allowed=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$nm" -C --defined-only "$game" "$console" 2>/dev/null |
  sed -n 's/^[0-9a-fA-F]* [A-Za-z] //p' | sort -u >"$work/defined"
"$nm" -C --undefined-only "$game" 2>/dev/null |
  sed -n 's/^ *U //p' | sort -u >"$work/undefined"
grep -v -e '^#' -e '^$' "$allowed" | sed 's/.*/^(&)$/' >"$work/patterns"

comm -23 "$work/undefined" "$work/defined" | grep -E -v -f "$work/patterns" >"$work/outside" || true
if [ -s "$work/outside" ]; then
  echo "The game library reaches outside the console services for:" >&2
  sed 's/^/  /' "$work/outside" >&2
  exit 1
fi
echo "$(wc -l <"$work/undefined") undefined symbols, all within the boundary"
