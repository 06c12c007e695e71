#!/bin/sh
# Runs every fuzz target until it has made a million executions or ten minutes
# have passed, two at a time, and prints one line per target:
#   fuzz/run_all.sh [BUILD] [SECONDS] [RUNS]
# BUILD defaults to build-fuzz (configured and built as fuzz/README.md says, with
# fuzz/seeds.sh run). New inputs go to BUILD/corpus-out/<target>/, findings to
# BUILD/artifacts/<target>/, the whole output to BUILD/logs/<target>.log.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
self=$root/fuzz/run_all.sh
build=${1:-$root/build-fuzz}
seconds=${2:-600}
runs=${3:-1000000}
case $build in /*) ;; *) build=$(pwd)/$build ;; esac
cd "$build"
mkdir -p logs

run_one() {
  t=$1
  mkdir -p "corpus-out/$t" "artifacts/$t"
  max_len=
  [ "$t" = mod_reader ] && max_len=-max_len=80000
  # A finding ends the run with a non-zero status; the log says what it was.
  "./fuzz/fuzz_$t" "corpus-out/$t" "corpus/$t" $max_len -runs="$runs" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="artifacts/$t/" > "logs/$t.log" 2>&1 || true
}

targets="mod_reader module_header arj arc zip lzh zoo help config sample_file key_decoder"
if [ "${VEXT_FUZZ_ONE:-}" != "" ]; then
  run_one "$VEXT_FUZZ_ONE"
  exit 0
fi
printf '%s\n' $targets | xargs -P 2 -I{} env VEXT_FUZZ_ONE={} "$self" "$build" "$seconds" "$runs"

printf '%-14s %10s %8s %6s %s\n' target executions seconds corpus findings
for t in $targets; do
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "logs/$t.log" | tail -1)
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "logs/$t.log" | tail -1)
  found=$(ls "artifacts/$t" | wc -l)
  printf '%-14s %10s %8s %6s %s\n' "$t" "${execs:-?}" "${secs:-?}" \
    "$(ls "corpus-out/$t" | wc -l)" "$found"
done
