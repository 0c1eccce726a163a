#!/bin/sh
# Prints those of the given Debian packages that are not installed.
for package in "$@"; do
  dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' \
    || printf '%s ' "$package"
done
