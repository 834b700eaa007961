#!/usr/bin/env bash
# Runs every built fuzz target for a bounded time, one after another, one job each.
#   fuzz/run-fuzz.sh <build folder> <seconds per target> [executions for book_reader]
# Each target starts from its checked-in seeds (fuzz/seeds/<name>, never written to)
# and keeps what it learns in <build folder>/corpus/<name>. A finding is saved under
# <build folder>/artifacts/ and makes the script fail.
set -uo pipefail
build=${1:?build folder}
seconds=${2:?seconds per target}
reader_runs=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$build/artifacts"
status=0
found=0
for bin in "$build"/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  found=1
  name=${bin##*/fuzz_}
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  limit=(-max_total_time="$seconds")
  if [ "$name" = book_reader ] && [ -n "$reader_runs" ]; then
    limit=(-runs="$reader_runs")
  fi
  dict=()
  [ -f "$here/$name.dict" ] && dict=(-dict="$here/$name.dict")
  log="$build/artifacts/$name.log"
  "$bin" "${limit[@]}" "${dict[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$name-" "$corpus" "$here/seeds/$name" >"$log" 2>&1
  rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  if [ $rc -eq 0 ]; then
    echo "fuzz_$name: ${runs:-?} executions, no finding"
  else
    echo "fuzz_$name: FAILED (exit $rc) after ${runs:-?} executions; see $log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|FUZZ CHECK)' "$log" | head -5
    status=1
  fi
done
if [ $found -eq 0 ]; then
  echo "no fuzz targets found in $build/fuzz" >&2
  exit 1
fi
exit $status
