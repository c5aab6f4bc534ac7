#!/usr/bin/env bash
# Robustness checks: the whole test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrent-read tests under
# ThreadSanitizer, and a bounded libFuzzer run over the whole read path. Any
# sanitizer report, crash, leak, timeout or out-of-memory fails the script.
#   FUZZ_SECONDS   total fuzzing time, all workers together in wall time
#                  (default 600; 0 skips the fuzz run)
#   FUZZ_JOBS      fuzzing workers (default: the number of cores)
#   BUILD_ROOT     where the three build trees go (default: the repository)
#   JT_CORPUS_DIR  real JT files added to the seeds when present
#                  (default: ../shared/corpus next to the repository)
#   SKIP_ASAN=1, SKIP_TSAN=1  leave out those steps
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
bash scripts/deps.sh clang libclang-rt-14-dev
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${FUZZ_SECONDS:-600}
fuzz_jobs=${FUZZ_JOBS:-$jobs}
root=${BUILD_ROOT:-$repo}
corpus_dir=${JT_CORPUS_DIR:-$repo/../shared/corpus}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$repo/fuzz/lsan.supp:print_suppressions=0

# Optimised a little so the sanitized tests stay quick, without the build
# time of -O2.
sanitizer_flags=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" "-DCMAKE_C_FLAGS_DEBUG=-g -O1"
                 -DJT_BUILD_BENCH=OFF)

if [ "${SKIP_ASAN:-0}" != 1 ]; then
  echo "== ASan+UBSan test suite"
  cmake -S . -B "$root/build-asan" "${sanitizer_flags[@]}" -DJT_SANITIZE=ON >/dev/null
  # Everything: some tests run the tools.
  cmake --build "$root/build-asan" -j"$jobs"
  # The snapshot test renders through the system's OpenGL driver, which
  # leaks at exit from a module it has already unloaded: LeakSanitizer can
  # neither name nor suppress that stack, so that one test runs without leak
  # checks (memory errors are still caught).
  offscreen='^Jtinfo\.Snapshot'
  ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs" --timeout 900 -E "$offscreen"
  ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 \
    ctest --test-dir "$root/build-asan" --output-on-failure --timeout 900 -R "$offscreen"
fi

if [ "${SKIP_TSAN:-0}" != 1 ]; then
  echo "== TSan concurrent reads"
  cmake -S . -B "$root/build-tsan" "${sanitizer_flags[@]}" -DJT_TSAN=ON >/dev/null
  cmake --build "$root/build-tsan" -j"$jobs" --target test_plugin osgdb_jt
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$repo/fuzz/tsan.supp
  tsan_log=$root/build-tsan/concurrent.log
  if ! ctest --test-dir "$root/build-tsan" --output-on-failure -R 'Concurrent' --no-tests=error >"$tsan_log" 2>&1; then
    # ThreadSanitizer cannot map its shadow memory under some address-space
    # layouts; run once more without randomisation before calling it a failure.
    if grep -q "unexpected memory mapping" "$tsan_log" && command -v setarch >/dev/null; then
      echo "(ThreadSanitizer needs a fixed address-space layout here; retrying)"
      setarch "$(uname -m)" -R ctest --test-dir "$root/build-tsan" --output-on-failure -R 'Concurrent' \
        --no-tests=error
    else
      cat "$tsan_log"
      exit 1
    fi
  else
    cat "$tsan_log"
  fi
fi

if [ "$fuzz_seconds" -gt 0 ]; then
  echo "== libFuzzer, ${fuzz_seconds}s on ${fuzz_jobs} workers"
  fuzz=$root/build-fuzz
  CC=clang CXX=clang++ cmake -S . -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJT_FUZZ=ON \
    -DJT_BUILD_TESTS=OFF -DJT_BUILD_BENCH=OFF >/dev/null
  cmake --build "$fuzz" -j"$jobs" --target fuzz_jt make_seeds
  rm -rf "$fuzz/corpus" "$fuzz/seeds" "$fuzz/artifacts"
  mkdir -p "$fuzz/corpus" "$fuzz/seeds" "$fuzz/artifacts"
  "$fuzz/fuzz/make_seeds" "$fuzz/seeds"
  seed_dirs=("$fuzz/seeds")
  # Real files (read in place, never copied into the repository).
  if [ -d "$corpus_dir" ]; then
    while IFS= read -r d; do seed_dirs+=("$d"); done < <(find "$corpus_dir" -type d)
  fi
  echo "seeds: $(find "${seed_dirs[@]}" -maxdepth 1 -type f -name '*.jt' | wc -l) files"
  # -max_len holds the largest multi-segment seeds; timeouts, out-of-memory
  # and leaks are failures like crashes (fork mode would pass over them).
  status=0
  (cd "$fuzz" && ./fuzz/fuzz_jt corpus "${seed_dirs[@]}" -fork="$fuzz_jobs" \
      -max_total_time="$fuzz_seconds" -max_len=262144 -rss_limit_mb=2048 -malloc_limit_mb=2048 \
      -timeout=10 -detect_leaks=1 -print_final_stats=1 -artifact_prefix=artifacts/ \
      -ignore_crashes=0 -ignore_ooms=0 -ignore_timeouts=0) >"$fuzz/fuzz.log" 2>&1 || status=$?
  # The progress lines and the final statistics (the whole log stays in
  # fuzz.log).
  grep -v -E '^(  NEW_FUNC|INFO: Loaded)' "$fuzz/fuzz.log" | tail -n 40
  echo "corpus: $(find "$fuzz/corpus" -type f | wc -l) files"
  if ls "$fuzz"/artifacts/* >/dev/null 2>&1; then
    echo "fuzzer artifacts (reproduce with $fuzz/fuzz/fuzz_jt FILE):"
    ls -l "$fuzz"/artifacts
    exit 1
  fi
  if [ "$status" -ne 0 ] || grep -q -E '^==[0-9]+==ERROR|runtime error:|(crash|oom|timeout|leak)-[0-9a-f]{40}' "$fuzz/fuzz.log"; then
    echo "the fuzz run failed (exit status $status)"
    exit 1
  fi
fi
echo "robustness checks passed"
