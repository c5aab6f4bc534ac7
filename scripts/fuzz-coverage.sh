#!/usr/bin/env bash
# Line coverage of the library and the plugin by the kept fuzz corpus
# (fuzz/corpus/<target>/) and the generated seeds: every target built with
# clang's source-based coverage, each input run once, and llvm-cov's line
# figures per layer (jt_toolkit/io, elements, codecs, shapes, file, plugin).
#   REAL_FILES=1   also run the real JT files (JT_CORPUS_DIR, default
#                  ../shared/corpus) through the targets that take files
#   BUILD_ROOT     where the build goes (default: the repository)
#   UNCOVERED=1    list every line not run, per file
# The per-layer table goes to standard output; the full report is in
# <build>/coverage/.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
jobs=$(nproc 2>/dev/null || echo 2)
root=${BUILD_ROOT:-$repo}
corpus_dir=${JT_CORPUS_DIR:-$repo/../shared/corpus}
source scripts/fuzz-lib.sh
bash scripts/deps.sh clang libclang-rt-14-dev llvm-14
profdata=$(command -v llvm-profdata-14 || command -v llvm-profdata)
llvmcov=$(command -v llvm-cov-14 || command -v llvm-cov)

build=$root/build-coverage
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJT_FUZZ=ON -DJT_FUZZ_SANITIZERS= \
  -DJT_COVERAGE=ON -DJT_BUILD_TESTS=OFF -DJT_BUILD_BENCH=OFF >/dev/null
targets=(make_seeds)
for t in "${FUZZ_TARGETS_ALL[@]}"; do targets+=("fuzz_$t"); done
cmake --build "$build" -j"${BUILD_JOBS:-$jobs}" --target "${targets[@]}" >/dev/null
out=$build/coverage
rm -rf "$out"
mkdir -p "$out/seeds" "$out/profiles"
LLVM_PROFILE_FILE=/dev/null "$build/fuzz/make_seeds" "$out/seeds"
objects=()
for t in "${FUZZ_TARGETS_ALL[@]}"; do
  inputs=("$out/seeds/$t")
  [ -d "fuzz/corpus/$t" ] && inputs+=("fuzz/corpus/$t")
  if [ "${REAL_FILES:-0}" = 1 ] && [ -n "${FUZZ_TAKES_FILES[$t]:-}" ] && [ -d "$corpus_dir" ]; then
    while IFS= read -r d; do inputs+=("$d"); done < <(find "$corpus_dir" -type d)
  fi
  # -runs=0 over directories: every input once, nothing mutated.
  LLVM_PROFILE_FILE="$out/profiles/$t-%p.profraw" "$build/fuzz/fuzz_$t" -runs=0 -timeout=30 \
    -rss_limit_mb=4096 "${inputs[@]}" >"$out/$t.log" 2>&1
  objects+=(-object "$build/fuzz/fuzz_$t")
done
"$profdata" merge -sparse "$out"/profiles/*.profraw -o "$out/merged.profdata"
objects=("${objects[@]:1}") # the first -object is given as the binary
echo "layer              lines   missed   covered"
for layer in jt_toolkit/io jt_toolkit/elements jt_toolkit/codecs jt_toolkit/shapes jt_toolkit/file plugin; do
  "$llvmcov" report "${objects[@]}" -instr-profile="$out/merged.profdata" "$repo/$layer" \
    >"$out/${layer//\//_}.txt" 2>"$out/llvm-cov.log"
  total=$(grep '^TOTAL' "$out/${layer//\//_}.txt")
  # TOTAL regions missed cover functions missed cover lines missed cover ...
  read -r _ _ _ _ _ _ _ lines missed cover _ <<<"$total"
  printf '%-18s %6s %8s %9s\n' "$layer" "$lines" "$missed" "$cover"
done
if [ "${UNCOVERED:-0}" = 1 ]; then
  "$llvmcov" show "${objects[@]}" -instr-profile="$out/merged.profdata" "$repo/jt_toolkit" "$repo/plugin" \
    >"$out/show.txt"
  # Lines that carry code and ran zero times: "  NN|      0|source".
  awk '/^\/.*:$/ { file = $0; sub(/:$/, "", file); next }
       /^ *[0-9]+\| *0\|/ { split($0, p, "|"); gsub(/ /, "", p[1]); print file ":" p[1] ":" p[3] }' \
    "$out/show.txt" | sed "s#^$repo/##" >"$out/uncovered.txt"
  echo "uncovered lines: $out/uncovered.txt ($(wc -l <"$out/uncovered.txt") lines)"
fi
