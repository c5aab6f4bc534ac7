#!/usr/bin/env bash
# A fuzzing campaign: every target in turn on all workers for its share of
# SECONDS (wall time in all), starting from its kept corpus in
# fuzz/corpus/<target>/ plus the generated seeds (and the real JT files for
# the targets that take whole files); then the new inputs are merged into the
# kept corpus (minimised with -merge=1, near copies of real files removed,
# each target capped), and executions, edges and findings are printed per
# target. Findings are kept in <build>/campaign/artifacts; commit the updated
# fuzz/corpus/ after a campaign.
#   usage: scripts/fuzz-campaign.sh SECONDS
#   FUZZ_JOBS      workers (default: the number of cores)
#   FUZZ_TARGETS   targets to run, space-separated (default: all)
#   CORPUS_CAP_KB  kept corpus per target at most (default: 5 MB in all,
#                  by the targets' weights)
#   BUILD_ROOT     where the fuzz build goes (default: the repository)
#   JT_CORPUS_DIR  real JT files used as seeds (default: ../shared/corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
[ $# -eq 1 ] || { echo "usage: $0 SECONDS" >&2; exit 2; }
total=$1
jobs=$(nproc 2>/dev/null || echo 2)
workers=${FUZZ_JOBS:-$jobs}
root=${BUILD_ROOT:-$repo}
corpus_dir=${JT_CORPUS_DIR:-$repo/../shared/corpus}
source scripts/fuzz-lib.sh
read -r -a targets <<<"${FUZZ_TARGETS:-${FUZZ_TARGETS_ALL[*]}}"
bash scripts/deps.sh clang libclang-rt-14-dev python3

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$repo/fuzz/lsan.supp:print_suppressions=0

fuzz=$root/build-fuzz
fuzz_build "$fuzz"
out=$fuzz/campaign
rm -rf "$out"
mkdir -p "$out"
seeds=$out/seeds
dicts=$out/dicts
mkdir -p "$seeds" "$dicts"
"$fuzz/fuzz/make_seeds" "$seeds"
"$fuzz/fuzz/make_dicts" "$dicts"

weight_sum=0
for t in "${FUZZ_TARGETS_ALL[@]}"; do weight_sum=$((weight_sum + FUZZ_WEIGHT[$t])); done
for t in "${targets[@]}"; do
  seconds=$(fuzz_seconds_of "$t" "$total" "${targets[@]}")
  echo "== $t: ${seconds}s on $workers workers ($(date -u +%H:%M:%S))"
  fuzz_run "$t" "$seconds" "$workers" "$out" continue
  fuzz_summary "$t" "$out" "$workers" | tee -a "$out/summary.txt"

  # Merge into the kept corpus: minimal set of the old and new inputs.
  merged=$out/$t/merged
  mkdir -p "$merged"
  kept=$repo/fuzz/corpus/$t
  mkdir -p "$kept"
  "$fuzz/fuzz/fuzz_$t" -merge=1 "$merged" "$kept" "$out/$t/work" -max_len="$(cat "$out/$t/max_len")" \
    -rss_limit_mb=2048 -malloc_limit_mb=2048 -timeout=10 >"$out/$t/merge.log" 2>&1 || true
  python3 fuzz/near_copies.py "$corpus_dir" "$seeds" "$merged" | tail -n 1
  cap_kb=${CORPUS_CAP_KB:-$((5000 * FUZZ_WEIGHT[$t] / weight_sum))}
  # Over the cap: the largest inputs go first.
  while [ "$(du -sk --apparent-size "$merged" | cut -f1)" -gt "$cap_kb" ]; do
    rm -f "$(find "$merged" -type f -printf '%s %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-)"
  done
  if [ "$(find "$merged" -type f | wc -l)" -gt 0 ]; then
    rm -rf "$kept"
    mv "$merged" "$kept"
  fi
  echo "$t kept corpus: $(find "$kept" -type f | wc -l) files, $(du -sk --apparent-size "$kept" | cut -f1) KB" |
    tee -a "$out/summary.txt"
done
echo "== campaign summary"
cat "$out/summary.txt"
echo "kept corpus in all: $(du -sk --apparent-size fuzz/corpus | cut -f1) KB"
if ls "$out"/artifacts/* >/dev/null 2>&1; then
  echo "findings (reproduce with $fuzz/fuzz/fuzz_<target> FILE):"
  ls -l "$out"/artifacts
fi
