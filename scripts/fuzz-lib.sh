# Shared by scripts/robustness.sh and scripts/fuzz-campaign.sh (sourced):
# the fuzz build, the targets and their time shares, and one fuzzing run of
# one target from its kept corpus.
#
# The targets and their weights (shares of the fuzzing time): the whole read
# and the read with part files go deepest and run slowest, so they get two
# shares each.
FUZZ_TARGETS_ALL=(jt parts packets topo shapelod lsg header)
declare -A FUZZ_WEIGHT=([jt]=2 [parts]=2 [packets]=1 [topo]=1 [shapelod]=1 [lsg]=1 [header]=1)
# Targets whose input is a whole JT file, so that the real files are seeds.
declare -A FUZZ_TAKES_FILES=([jt]=1 [parts]=1 [header]=1)

# fuzz_build DIR: the instrumented build of every target and the seed and
# dictionary writers.
fuzz_build() {
  local dir=$1
  CC=clang CXX=clang++ cmake -S "$repo" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJT_FUZZ=ON \
    -DJT_BUILD_TESTS=OFF -DJT_BUILD_BENCH=OFF >/dev/null
  local t targets=(make_seeds make_dicts)
  for t in "${FUZZ_TARGETS_ALL[@]}"; do targets+=("fuzz_$t"); done
  cmake --build "$dir" -j"${BUILD_JOBS:-$jobs}" --target "${targets[@]}"
}

# fuzz_seconds_of TARGET TOTAL COUNT...: TARGET's share of TOTAL seconds among
# the targets named after it.
fuzz_seconds_of() {
  local target=$1 total=$2 sum=0 t
  shift 2
  for t in "$@"; do sum=$((sum + FUZZ_WEIGHT[$t])); done
  echo $((total * FUZZ_WEIGHT[$target] / sum))
}

# fuzz_run TARGET SECONDS WORKERS OUT MODE
#   OUT/<target>/work     the working corpus (a copy of the kept corpus; new
#                         inputs are added here)
#   OUT/<target>/fuzz.log the log
#   OUT/artifacts/<target>-*  findings
# MODE "stop": the first crash, leak, timeout or out-of-memory ends the run
# (CI); "continue": they are counted and fuzzing goes on (campaign).
# Needs $fuzz (build dir), $seeds, $dicts, $corpus_dir set; FUZZ_RSS_MB: the
# memory limit of a worker (default 2048). A run still going
# FUZZ_HANG_SECONDS (default 180) after its time is stopped with its workers
# and leaves OUT/<target>/hung.
fuzz_run() {
  local target=$1 seconds=$2 workers=$3 out=$4 mode=$5
  local dir=$out/$target
  rm -rf "$dir"
  mkdir -p "$dir/work" "$out/artifacts"
  if [ -d "$repo/fuzz/corpus/$target" ]; then cp -r "$repo/fuzz/corpus/$target/." "$dir/work/"; fi
  local inputs=("$dir/work" "$seeds/$target")
  if [ -n "${FUZZ_TAKES_FILES[$target]:-}" ] && [ -d "$corpus_dir" ]; then
    # Real files, read in place (never copied into the repository).
    while IFS= read -r d; do inputs+=("$d"); done < <(find "$corpus_dir" -type d)
  fi
  # -max_len holds the largest seed whole.
  local max_len
  max_len=$(find "${inputs[@]}" -maxdepth 1 -type f -printf '%s\n' | sort -n | tail -n 1)
  max_len=$(( ${max_len:-0} > 4096 ? max_len : 4096 ))
  local ignore=0
  [ "$mode" = continue ] && ignore=1
  local status=0
  (cd "$dir" && timeout -k 30 $((seconds + ${FUZZ_HANG_SECONDS:-180})) "$fuzz/fuzz/fuzz_$target" "${inputs[@]}" -dict="$dicts/$target.dict" -fork="$workers" \
      -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb="${FUZZ_RSS_MB:-2048}" -malloc_limit_mb=2048 \
      -timeout=10 -detect_leaks=1 -print_final_stats=1 -artifact_prefix="$out/artifacts/$target-" \
      -ignore_crashes=$ignore -ignore_ooms=$ignore -ignore_timeouts=$ignore) >"$dir/fuzz.log" 2>&1 || status=$?
  echo "$status" >"$dir/status"
  echo "$max_len" >"$dir/max_len"
  # timeout's answers when it had to stop the run (TERM, then KILL).
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then touch "$dir/hung"; fi
}

# fuzz_summary TARGET OUT WORKERS: one line of figures from the run's log.
fuzz_summary() {
  local target=$1 out=$2 workers=$3 dir=$2/$1
  local last
  last=$(grep -E '^#[0-9]+: cov: ' "$dir/fuzz.log" | tail -n 1)
  local execs cov ft seconds findings art
  execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$last")
  cov=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<<"$last")
  ft=$(sed -E 's/.* ft: ([0-9]+).*/\1/' <<<"$last")
  findings=$(sed -E 's#.*oom/timeout/crash: ([0-9/]+).*#\1#' <<<"$last")
  seconds=$(sed -E 's/.* time: ([0-9]+)s.*/\1/' <<<"$last")
  art=$(find "$out/artifacts" -name "$target-*" -type f 2>/dev/null | wc -l)
  [ -z "$last" ] && { echo "$target: no progress line (see $dir/fuzz.log)"; return; }
  local rate=$((execs / (seconds > 0 ? seconds : 1)))
  printf '%-9s execs %10s  time %5ss  exec/s %7s  per worker %6s  edges %6s  features %7s  oom/timeout/crash %s  artifacts %s  max_len %s\n' \
    "$target" "$execs" "$seconds" "$rate" "$((rate / workers))" "$cov" "$ft" "$findings" "$art" "$(cat "$dir/max_len")"
}
