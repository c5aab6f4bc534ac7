#!/usr/bin/env bash
# Robustness checks: the whole test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrent-read tests under
# ThreadSanitizer, and a bounded libFuzzer run of every fuzz target (one per
# layer, the whole read, the read with part files) from its kept corpus. Any
# sanitizer report, crash, leak, timeout or out-of-memory fails the script.
#   FUZZ_SECONDS   total fuzzing time, all workers together in wall time
#                  (default 600; 0 skips the fuzz run)
#   FUZZ_TSAN_SECONDS  the part of FUZZ_SECONDS given to the whole-read
#                  target built with ThreadSanitizer (default 90)
#   FUZZ_JOBS      fuzzing workers (default: the number of cores)
#   BUILD_ROOT     where the three build trees go (default: the repository)
#   JT_CORPUS_DIR  real JT files added to the seeds of the targets that take
#                  whole files, when present
#                  (default: ../shared/corpus next to the repository)
#   SKIP_ASAN=1, SKIP_TSAN=1  leave out those steps
#   BUILD_JOBS     parallel compile jobs (default: the number of cores)
#   TSAN_CMAKE_ARGS  extra CMake arguments of the ThreadSanitizer build
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
bash scripts/deps.sh clang libclang-rt-14-dev python3
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${FUZZ_SECONDS:-600}
# Of those, the ThreadSanitizer build of the whole-read target (which reads
# with the thread count its input chooses).
fuzz_tsan_seconds=${FUZZ_TSAN_SECONDS:-90}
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
  cmake --build "$root/build-asan" -j"${BUILD_JOBS:-$jobs}"
  # The snapshot and view tests render through the system's OpenGL driver,
  # which leaks at exit from a module it has already unloaded: LeakSanitizer
  # can neither name nor suppress that stack, so those tests run without leak
  # checks (memory errors are still caught).
  offscreen='^Jtinfo\.(Snapshot|Views)'
  # Tests that run OpenSceneGraph's own programs (osgconv), which are not
  # built with the sanitizers, load the sanitized plugin into them: the
  # AddressSanitizer runtime must then be loaded first.
  foreign='^Notify\.Osgconv'
  ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs" --timeout 900 -E "$offscreen|$foreign"
  ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 \
    ctest --test-dir "$root/build-asan" --output-on-failure --timeout 900 -R "$offscreen"
  LD_PRELOAD=$(gcc -print-file-name=libasan.so) \
    ctest --test-dir "$root/build-asan" --output-on-failure --timeout 900 -R "$foreign"
fi

if [ "${SKIP_TSAN:-0}" != 1 ]; then
  echo "== TSan concurrent reads"
  # TSAN_CMAKE_ARGS: extra configuration of this build (-DJT_PLANT_RACE=ON
  # shows that a race in the plugin fails this step).
  cmake -S . -B "$root/build-tsan" "${sanitizer_flags[@]}" -DJT_TSAN=ON ${TSAN_CMAKE_ARGS:-} >/dev/null
  cmake --build "$root/build-tsan" -j"${BUILD_JOBS:-$jobs}" --target test_plugin test_io test_shapes osgdb_jt
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$repo/fuzz/tsan.supp
  tsan_log=$root/build-tsan/concurrent.log
  # The reads, the worker threads, and one mesh decoded on many threads.
  tsan_tests='Concurrent|ThreadedDecode'
  if ! ctest --test-dir "$root/build-tsan" --output-on-failure -R "$tsan_tests" --no-tests=error >"$tsan_log" 2>&1; then
    # ThreadSanitizer cannot map its shadow memory under some address-space
    # layouts; run once more without randomisation before calling it a failure.
    if grep -q "unexpected memory mapping" "$tsan_log" && command -v setarch >/dev/null; then
      echo "(ThreadSanitizer needs a fixed address-space layout here; retrying)"
      setarch "$(uname -m)" -R ctest --test-dir "$root/build-tsan" --output-on-failure -R "$tsan_tests" \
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
  # Every target from its kept corpus (fuzz/corpus/<target>/) and the
  # generated seeds, one after the other on all workers, for its share of
  # FUZZ_SECONDS (scripts/fuzz-lib.sh); the shares are of the time left, so
  # the targets' start-up does not lengthen the run.
  source scripts/fuzz-lib.sh
  fuzz=$root/build-fuzz
  fuzz_build "$fuzz"
  out=$fuzz/ci
  rm -rf "$out"
  seeds=$out/seeds
  dicts=$out/dicts
  mkdir -p "$seeds" "$dicts"
  "$fuzz/fuzz/make_seeds" "$seeds"
  "$fuzz/fuzz/make_dicts" "$dicts"
  # The kept corpus holds no real file nor a near copy of one.
  if [ -d "$corpus_dir" ]; then python3 fuzz/near_copies.py --check "$corpus_dir" "$seeds" fuzz/corpus; fi
  echo "== libFuzzer, ${fuzz_seconds}s on ${fuzz_jobs} workers over ${#FUZZ_TARGETS_ALL[@]} targets"
  deadline=$(( $(date +%s) + fuzz_seconds - fuzz_tsan_seconds ))
  remaining=("${FUZZ_TARGETS_ALL[@]}")
  failed=()
  for t in "${FUZZ_TARGETS_ALL[@]}"; do
    left=$(( deadline - $(date +%s) ))
    seconds=$(fuzz_seconds_of "$t" "$left" "${remaining[@]}")
    remaining=("${remaining[@]:1}")
    [ "$seconds" -lt 5 ] && seconds=5
    fuzz_run "$t" "$seconds" "$fuzz_jobs" "$out" stop
    fuzz_summary "$t" "$out" "$fuzz_jobs"
    if [ "$(cat "$out/$t/status")" -ne 0 ] ||
       grep -q -E '^==[0-9]+==ERROR|runtime error:|(crash|oom|timeout|leak)-[0-9a-f]{40}' "$out/$t/fuzz.log"; then
      failed+=("$t")
      grep -v -E '^(  NEW_FUNC|INFO: Loaded)' "$out/$t/fuzz.log" | tail -n 60
    fi
  done
  if [ "$fuzz_tsan_seconds" -gt 0 ]; then
    # The whole read under ThreadSanitizer from the whole-read target's kept
    # corpus; the build is inside this step's share of the time.
    tsan_start=$(date +%s)
    fuzz_tsan=$root/build-fuzz-tsan
    CC=clang CXX=clang++ cmake -S . -B "$fuzz_tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJT_FUZZ=ON \
      -DJT_FUZZ_SANITIZERS=thread -DJT_BUILD_TESTS=OFF -DJT_BUILD_BENCH=OFF >/dev/null
    cmake --build "$fuzz_tsan" -j"${BUILD_JOBS:-$jobs}" --target fuzz_jt >/dev/null
    seconds=$(( fuzz_tsan_seconds - ($(date +%s) - tsan_start) ))
    [ "$seconds" -lt 10 ] && seconds=10
    # The suppressions of the concurrent-read tests and the fuzzer's own
    # coverage counters.
    cat "$repo/fuzz/tsan.supp" "$repo/fuzz/tsan-fuzz.supp" >"$out/tsan-fuzz.supp"
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$out/tsan-fuzz.supp
    tsan_out=$out/tsan
    saved_fuzz=$fuzz
    fuzz=$fuzz_tsan
    # A ThreadSanitizer run needs about five times the memory.
    FUZZ_RSS_MB=8192 fuzz_run jt "$seconds" "$fuzz_jobs" "$tsan_out" stop
    # clang 14's ThreadSanitizer runtime can deadlock inside itself (a race
    # report waiting on a thread that frees during the runtime's periodic
    # reset): the workers then stop answering with no report. Such a run,
    # with nothing found, is run once more; a second hang fails.
    if [ -e "$tsan_out/jt/hung" ] && ! ls "$tsan_out"/artifacts/* >/dev/null 2>&1; then
      echo "(the ThreadSanitizer fuzz run stopped answering without a finding; running it once more)"
      FUZZ_RSS_MB=8192 fuzz_run jt "$seconds" "$fuzz_jobs" "$tsan_out" stop
    fi
    fuzz=$saved_fuzz
    echo -n "ThreadSanitizer: "
    fuzz_summary jt "$tsan_out" "$fuzz_jobs"
    if [ "$(cat "$tsan_out/jt/status")" -ne 0 ] || grep -q -E 'WARNING: ThreadSanitizer|^==[0-9]+==ERROR' "$tsan_out/jt/fuzz.log" ||
       ls "$tsan_out"/artifacts/* >/dev/null 2>&1; then
      grep -v -E '^(  NEW_FUNC|INFO: Loaded)' "$tsan_out/jt/fuzz.log" | tail -n 80
      failed+=("jt(ThreadSanitizer)")
    fi
  fi
  if ls "$out"/artifacts/* >/dev/null 2>&1; then
    echo "fuzzer artifacts (reproduce with $fuzz/fuzz/fuzz_<target> FILE):"
    ls -l "$out"/artifacts
    exit 1
  fi
  if [ ${#failed[@]} -gt 0 ]; then
    echo "the fuzz run failed: ${failed[*]} (logs in $out/<target>/fuzz.log)"
    exit 1
  fi
fi
echo "robustness checks passed"
