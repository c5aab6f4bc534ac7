#pragma once
// Reading helpers shared by the element classes.
#include <cstdint>
#include <string>
#include <vector>

#include "jt_toolkit/io/DataReader.h"
#include "jt_toolkit/io/Limits.h"

namespace jt_toolkit {

struct CoordF32 {
    float x = 0, y = 0, z = 0;
};
struct BBoxF32 {
    CoordF32 min, max;
};

bool readCoordF32(DataReader& reader, CoordF32& out);
// Minimum x, y, z, then maximum x, y, z.
bool readBBoxF32(DataReader& reader, BBoxF32& out);
// JT MbString: I32 count of 16-bit characters, then the characters; converted
// to narrow text (characters below 256 become the byte of the same value; a
// character of 256 or above makes the result empty). At most 254 bytes kept.
bool readMbString(DataReader& reader, std::string& out);

// Reads count 4-byte numbers straight into words: the same values as one
// 4-byte readValue per number, in a few large reads and one byte-order pass.
template <class T>
inline bool readWords(DataReader& reader, T* words, size_t count) {
    static_assert(sizeof(T) == 4, "words are 4 bytes");
    return readValues(reader, words, count);
}

// The count-prefixed vector read used for VecF32, VecI32 and VecU32: an I32
// count, then that many 4-byte values. A count that the reader cannot still
// deliver fails before anything is reserved.
template <class T, class A>
bool readVecF32(DataReader& reader, std::vector<T, A>& out) {
    static_assert(sizeof(T) == 4, "VecF32 values are 4 bytes");
    out.clear();
    int32_t count = 0;
    if (!readValue(reader, count)) return false;
    if (count == 0) return true;
    if (!countFits(reader, count, 4)) return false;
    out.resize(static_cast<size_t>(count));
    return readWords(reader, out.data(), out.size());
}

// Reads an I32 count followed by that many I32 values, appended to out.
bool readCountedI32List(DataReader& reader, std::vector<int32_t>& out);

} // namespace jt_toolkit
