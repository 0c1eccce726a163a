#!/usr/bin/env bash
# Runs every fuzz target of a RIMO_FUZZ build for a bounded time, all at
# once, each from its seed corpus in tests/fuzz/corpus/<target>; prints the
# executions of each and fails when a target found a crash (the input that
# crashed it is kept under BUILD/fuzz-runs/<target>/artifacts).
set -euo pipefail
build=$1
seconds=$2
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$build/fuzz-runs
summary=$work/summary.txt
mkdir -p "$work"
: >"$summary"

names=()
pids=()
for seeds in "$source_dir"/tests/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  target=$build/tests/fuzz/$name
  if [ ! -x "$target" ]; then
    echo "no fuzz target $target" >&2
    exit 1
  fi
  # The corpus grown here stays in the build directory; the seeds stay small.
  mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
  "$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -dict="$source_dir/tests/fuzz/score_file.dict" \
    -artifact_prefix="$work/$name/artifacts/" "$work/$name/corpus" "$seeds" \
    >"$work/$name/log" 2>&1 &
  names+=("$name")
  pids+=("$!")
done

status=0
for i in "${!names[@]}"; do
  name=${names[$i]}
  result=passed
  wait "${pids[$i]}" || result=FAILED
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name/log")
  line=$(printf '%-18s %12s executions in %4s s  %s' "$name" "${executions:-0}" "$seconds" "$result")
  echo "$line" | tee -a "$summary"
  if [ "$result" = FAILED ]; then
    status=1
    tail -n 40 "$work/$name/log"
  fi
done
exit $status
