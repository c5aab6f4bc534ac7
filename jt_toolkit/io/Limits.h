#pragma once
// Resource bounds of the reader, stated once. Every count that a file claims
// is checked against the bytes that can still hold it before storage is
// reserved for it, and reservations are capped, so memory grows with the data
// actually present.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jt_toolkit/io/DataReader.h"

namespace jt_toolkit {
namespace limits {

// Packets nest packets (out-of-band values, chopper halves, replacement
// packets); deeper nesting than this fails the read.
constexpr int kMaxPacketDepth = 16;

// No single up-front reservation is larger than this many bytes; lists that
// really hold more grow as their values are read.
constexpr int64_t kMaxReserveBytes = int64_t(64) << 20;

// Deflate cannot expand data by more than about 1032:1; xz streams can in
// theory expand further, but a segment's elements are read value by value, so
// this only bounds reservations, never what is read.
constexpr int64_t kMaxInflateRatio = 1032;

// Nested partitions followed into other files.
constexpr int kMaxExternalDepth = 32;

} // namespace limits

// True when count items of itemBytes bytes each can still be delivered by the
// reader (count may come straight from the file: negative counts fail).
inline bool countFits(DataReader& reader, int64_t count, int64_t itemBytes) {
    if (count < 0 || itemBytes < 0) return false;
    if (count == 0 || itemBytes == 0) return true;
    const int64_t left = reader.bytesLeft();
    return left >= 0 && count <= left / itemBytes;
}

// Reserves room for count items, capped at the global bound.
template <class T>
inline void reserveBounded(std::vector<T>& v, int64_t count) {
    if (count <= 0) return;
    const int64_t cap = limits::kMaxReserveBytes / int64_t(sizeof(T));
    v.reserve(static_cast<size_t>(count < cap ? count : cap));
}

} // namespace jt_toolkit
