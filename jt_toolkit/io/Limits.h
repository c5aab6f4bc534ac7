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

// Values a packet may claim per byte that the reader can still deliver.
// Entropy codes can take less than a bit per value (a fixed-width field of
// width 0, a skewed arithmetic table), so the bound is generous; it only keeps
// a Value Count or Symbol Count from sizing a list far beyond the data.
constexpr int64_t kMaxValuesPerByte = 1024;

// Entries of one probability context table whose entries take no bits at all
// (every field width 0): they cost no bytes, so they are capped by number.
constexpr int64_t kMaxContextEntries = int64_t(1) << 20;

// No single up-front reservation is larger than this many bytes; lists that
// really hold more grow as their values are read.
constexpr int64_t kMaxReserveBytes = int64_t(64) << 20;

// Deflate cannot expand data by more than about 1032:1; xz streams can in
// theory expand further, but a segment's elements are read value by value, so
// this only bounds reservations, never what is read.
constexpr int64_t kMaxInflateRatio = 1032;

// Nested partitions followed into other files.
constexpr int kMaxExternalDepth = 32;

// Polygon corners of one topologically compressed mesh (vertex slots and face
// slots each). A consistent mesh has as many as the sum of its vertex
// valences; this caps what symbol lists that decode from few bytes can claim.
constexpr int64_t kMaxMeshCorners = int64_t(1) << 26;

// Levels of the logical scene graph the conversion descends; a cycle of
// child IDs is caught separately, this bounds the recursion of deep chains.
constexpr int32_t kMaxGraphDepth = 512;

// Node visits of one scene graph walk, in all and per node. A graph that
// lists the same group as a child several times at every level grows
// exponentially when walked; real graphs share subgraphs through instance
// nodes, which are converted once.
constexpr int64_t kMaxVisitedNodes = int64_t(1) << 22;
constexpr uint32_t kMaxVisitsPerNode = 64;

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
