#!/bin/sh
# ctest_cpus.sh <count>: a ctest resource file with <count> slots of "cpus",
# the resource every test that keeps a processor busy takes one of.
set -eu
printf '{"version": {"major": 1, "minor": 0}, "local": [{"cpus": [{"id": "0", "slots": %d}]}]}\n' "$1"
