#!/usr/bin/env bash
# Builds the reader, writes the bundled sample JT file and reads it through
# osgDB: prints the file's contents and the OpenSceneGraph tree it becomes,
# then converts it with the standard osgconv tool.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$jobs" --target jtinfo osgdb_jt sample >/dev/null
export OSG_LIBRARY_PATH="$PWD/build/lib"
./build/tools/jtinfo build/sample.jt
./build/tools/jtinfo --toc --lsg build/sample.jt
./build/tools/jtinfo --osg build/sample.jt
osgconv build/sample.jt build/sample.osgt && echo "osgconv wrote build/sample.osgt"
