#pragma once
// A set of small, valid JT files covering every element class, JT 8, 9 and
// 10 layouts, uncompressed, zlib and xz logical scene graph segments, and
// shapes of every kind the writers produce; little-endian, and big-endian
// with a zlib scene graph. Used as the fuzz seed corpus and
// by the truncation and byte-flip robustness tests.
#include <string>
#include <utility>
#include <vector>

#include "tests/support/JtWriter.h"

namespace jt_test {

// (file name, bytes) pairs.
std::vector<std::pair<std::string, Bytes>> seedFiles();

// The decompressed logical scene graph segment of the seed file of a major
// version (its shapes name three late-loaded segments).
Bytes seedScene(int32_t majorVersion);
// The shape LOD element data (after the element header) of the seed file of
// a major version.
std::vector<Bytes> seedShapeBodies(int32_t majorVersion);

} // namespace jt_test
