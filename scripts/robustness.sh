#!/usr/bin/env bash
# Robustness checks: the whole test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrent-read test under ThreadSanitizer,
# and a bounded libFuzzer run over the whole read path. Any sanitizer report,
# crash, leak, timeout or out-of-memory fails.
#   FUZZ_SECONDS  total fuzzing time (default 600)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh clang libclang-rt-14-dev
jobs=$(nproc 2>/dev/null || echo 2)
fuzz_seconds=${FUZZ_SECONDS:-600}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp

echo "== ASan+UBSan test suite"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJT_SANITIZE=ON -DJT_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs"

echo "== TSan concurrent reads"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJT_TSAN=ON -DJT_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target test_plugin osgdb_jt
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/fuzz/tsan.supp \
  ctest --test-dir build-tsan --output-on-failure -R 'Concurrent'

echo "== libFuzzer, ${fuzz_seconds}s on ${jobs} workers"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJT_FUZZ=ON \
  -DJT_BUILD_TESTS=OFF -DJT_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzz_jt make_seeds
rm -rf build-fuzz/corpus build-fuzz/artifacts && mkdir -p build-fuzz/corpus build-fuzz/artifacts
./build-fuzz/fuzz/make_seeds build-fuzz/corpus
per_job=$(( fuzz_seconds ))
./build-fuzz/fuzz/fuzz_jt build-fuzz/corpus -max_total_time="$per_job" -fork="$jobs" \
  -max_len=262144 -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/artifacts/ -ignore_crashes=0 -ignore_ooms=0 -ignore_timeouts=0
if ls build-fuzz/artifacts/* >/dev/null 2>&1; then
  echo "fuzzer artifacts:"; ls -l build-fuzz/artifacts; exit 1
fi
echo "robustness checks passed"
