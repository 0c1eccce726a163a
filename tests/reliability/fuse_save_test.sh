#!/bin/sh
# The concurrent saves over a FUSE file system: bindfs over a scratch
# directory, mounted in a mount namespace of its own, with locks kept by the
# kernel as on a local disk. Skipped (77) where the machine has no FUSE.
#
#   fuse_save_test.sh CONCURRENT_SAVE_TEST
set -eu

test_binary=$1
command -v bindfs >/dev/null || { echo "bindfs is needed: make test-deps"; exit 77; }
[ -c /dev/fuse ] || { echo "this machine has no /dev/fuse"; exit 77; }
unshare -m true 2>/dev/null || { echo "no mount namespace for a test"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/disk" "$work/mount"

# In the namespace: the mount is seen by nothing else, and is gone with it.
unshare -m sh -c '
  mount --make-rprivate /
  bindfs --multithreaded "$1/disk" "$1/mount" || exit 77
  status=0
  TMPDIR="$1/mount" "$2" || status=$?
  fusermount3 -u "$1/mount"
  exit $status
' sh "$work" "$test_binary"
