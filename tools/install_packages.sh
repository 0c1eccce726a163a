#!/bin/sh
# Installs those of the given Debian packages that are missing, through sudo
# when not root. Many runs at once (two makes, several engineers) wait for
# each other: install for dpkg's lock, update for the package lists' lock.
set -eu
missing=$("$(dirname "$0")/missing_packages.sh" "$@")
[ -n "$missing" ] || exit 0
echo "Installing: $missing"
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
lock_wait_s=900

# apt-get update does not wait for the lists' lock as install waits for
# dpkg's (DPkg::Lock::Timeout applies to dpkg's alone), so wait here: a
# failure for the lock is tried again, any other failure ends the run.
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
waited_s=0
until $sudo apt-get update -qq 2>"$errors"; do
  if ! grep -q 'Could not get lock' "$errors" || [ "$waited_s" -ge "$lock_wait_s" ]; then
    cat "$errors" >&2
    exit 1
  fi
  sleep 1
  waited_s=$((waited_s + 1))
done
cat "$errors" >&2

# shellcheck disable=SC2086 # one word per package
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq \
  -o DPkg::Lock::Timeout="$lock_wait_s" $missing
