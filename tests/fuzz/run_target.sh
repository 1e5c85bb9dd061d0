#!/usr/bin/env bash
# One fuzz target's short run: its crashers replayed once each, then SECONDS of fuzzing
# from its seeds. Any crash, leak or timeout fails; the input that did it is kept under
# WORK/artifacts and named in the output.
#   run_target.sh PROGRAM WORK SEEDS CRASHERS SECONDS
set -euo pipefail
program=$1 work=$2 seeds=$3 crashers=$4 seconds=$5
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
shopt -s nullglob
old=("$crashers"/*)
if [ ${#old[@]} -gt 0 ]; then
  echo "replaying ${#old[@]} crashers"
  "$program" -runs=1 "${old[@]}"
fi
"$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -use_value_profile=1 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds"
