#!/bin/sh
# lint_shard.sh <clang-tidy> <build dir> <source dir> <shard> <shards>:
# clang-tidy over every <shards>-th source of src/, tests/ and bench/ in the
# build's compile commands, starting at <shard>. The shards together check
# the whole tree; each takes one core, so ctest runs them beside the tests
# that wait for real time.
set -eu
clang_tidy=$1 build_dir=$2 source_dir=$3 shard=$4 shards=$5
sources=$(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build_dir/compile_commands.json" |
  grep -E "^$source_dir/(src|tests|bench)/" | sort -u |
  awk -v shard="$shard" -v shards="$shards" '(NR - 1) % shards == shard')
[ -n "$sources" ] || { echo "no sources in shard $shard of $shards" >&2; exit 1; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
for source in $sources; do
  # Any finding fails (WarningsAsErrors); every source is still checked.
  "$clang_tidy" -quiet -p "$build_dir" "$source" >"$log" 2>&1 || status=1
  grep -v '^[0-9]* warnings\{0,1\} generated\.$' "$log" || true
done
exit $status
