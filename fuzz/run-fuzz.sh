#!/usr/bin/env bash
# Runs every built fuzz target for a bounded time, each on one core.
#   fuzz/run-fuzz.sh <build folder> <seconds per target> [executions for book_reader]
# FUZZ_JOBS targets run at once (default 1). Each target starts from its checked-in
# seeds (fuzz/seeds/<name>, never written to) and keeps what it learns in
# <build folder>/corpus/<name>. A finding is saved under <build folder>/artifacts/
# and makes the script fail.
set -uo pipefail
build=${1:?build folder}
seconds=${2:?seconds per target}
reader_runs=${3:-}
jobs=${FUZZ_JOBS:-1}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$build/artifacts"

# run_one <binary>: one target's run; prints its one-line result, fails on a finding.
run_one() {
  local bin=$1 name=${1##*/fuzz_}
  local corpus="$build/corpus/$name" log="$build/artifacts/$name.log"
  mkdir -p "$corpus"
  local limit=(-max_total_time="$seconds")
  if [ "$name" = book_reader ] && [ -n "$reader_runs" ]; then
    limit=(-runs="$reader_runs")
  fi
  local dict=()
  [ -f "$here/$name.dict" ] && dict=(-dict="$here/$name.dict")
  "$bin" "${limit[@]}" "${dict[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$name-" "$corpus" "$here/seeds/$name" >"$log" 2>&1
  local rc=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ $rc -eq 0 ]; then
    echo "fuzz_$name: ${runs:-?} executions, no finding"
  else
    echo "fuzz_$name: FAILED (exit $rc) after ${runs:-?} executions; see $log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|FUZZ CHECK)' "$log" | head -5
  fi
  return $rc
}

targets=()
for bin in "$build"/fuzz/fuzz_*; do
  [ -x "$bin" ] && targets+=("$bin")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets found in $build/fuzz" >&2
  exit 1
fi
status=0
running=0
# reap: waits for one running target to end; a finding fails the script.
reap() {
  wait -n || status=1
  running=$((running - 1))
}
for bin in "${targets[@]}"; do
  [ $running -lt "$jobs" ] || reap
  run_one "$bin" &
  running=$((running + 1))
done
while [ $running -gt 0 ]; do reap; done
exit $status
