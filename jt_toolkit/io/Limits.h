#pragma once
// Resource bounds of the reader, stated once. Every count that a file claims
// is checked against the bytes that can still hold it before storage is
// reserved for it, and reservations are capped, so memory grows with the data
// actually present.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "jt_toolkit/io/DataReader.h"
#include "jt_toolkit/io/LargeArrays.h"
#include "jt_toolkit/io/ThreadLocal.h"

namespace jt_toolkit {
namespace limits {

// Packets nest packets (out-of-band values, chopper halves, replacement
// packets); deeper nesting than this fails the read.
constexpr int kMaxPacketDepth = 16;

// Values a packet may claim per byte that the reader can still deliver, and
// values all the packets of one segment may claim together per byte of the
// segment in the file (see ValueBudget below). Entropy codes can take less
// than a bit per value (a fixed-width field of width 0, an arithmetic table
// of one entry), so the bound is generous; it keeps a Value Count or Symbol
// Count from sizing a list far beyond the data, and the decoding work and
// memory of a segment linear in its size however many packets it holds.
// Real files stay below 10 values per byte.
constexpr int64_t kMaxValuesPerByte = 256;

// Entries of one probability context table set whose entries take no bits at
// all (every field width 0): they cost no bytes, so besides being paid like
// values (kMaxValuesPerByte, ValueBudget) they are capped by number.
constexpr int64_t kMaxContextEntries = int64_t(1) << 20;

// No single up-front reservation is larger than this many bytes; lists that
// really hold more grow as their values are read.
constexpr int64_t kMaxReserveBytes = int64_t(64) << 20;

// The most a compressed byte can expand to: deflate cannot pass about
// 1032:1; LZMA2 (xz) reaches about 6800:1 on long runs of zeros (its adaptive
// 11-bit probabilities and 273-byte matches keep it below 8500:1). The
// inflating readers' bytesLeft, against which counts are checked, is the
// compressed bytes still to come times this ratio.
constexpr int64_t kMaxInflateRatio = 1032;
constexpr int64_t kMaxXzRatio = 16384;

// Bytes of late-loaded segments one JtFile reads in all, per byte of the
// file (at least kMinLateLoadedBytes). A file reads each of its segments
// once; shape nodes that all name one large segment would otherwise make the
// work grow with their number times the segment's size.
constexpr int64_t kMaxLateLoadedBytesPerFileByte = 16;
constexpr int64_t kMinLateLoadedBytes = int64_t(16) << 20;

// Nested partitions followed into other files.
constexpr int kMaxExternalDepth = 32;

// Polygon corners of one topologically compressed mesh (vertex slots and face
// slots each). A consistent mesh has as many as the sum of its vertex
// valences; this caps what symbol lists that decode from few bytes can claim.
constexpr int64_t kMaxMeshCorners = int64_t(1) << 26;

// Slot search steps of one topology decode: a base plus this many per
// polygon corner. Consistent meshes need about the sum of the squared face
// degrees (a fan of 4000 triangles fits in the base alone); symbol lists of
// huge valences and degrees would make the searches grow with the square of
// the corners.
constexpr int64_t kMeshSearchStepsPerCorner = 256;
constexpr int64_t kMeshSearchStepsBase = int64_t(1) << 24;

// Levels of the logical scene graph the conversion descends; a cycle of
// child IDs is caught separately, this bounds the recursion of deep chains.
constexpr int32_t kMaxGraphDepth = 512;

// Node visits of one scene graph walk, in all and per node. A graph that
// lists the same group as a child several times at every level grows
// exponentially when walked; real graphs share subgraphs through instance
// nodes, which are converted once.
constexpr int64_t kMaxVisitedNodes = int64_t(1) << 22;
constexpr uint32_t kMaxVisitsPerNode = 64;

// The values the packets of one segment may still claim. A segment read
// installs one for its thread for as long as it runs (the innermost one
// counts); packet readers charge every Value Count, Symbol Count and
// out-of-band count to it. Without one installed every charge succeeds.
class ValueBudget {
public:
    explicit ValueBudget(int64_t values) : left_(values), previous_(current()) { current() = this; }
    ~ValueBudget() { current() = previous_; }
    ValueBudget(const ValueBudget&) = delete;
    ValueBudget& operator=(const ValueBudget&) = delete;

    // The budget of a segment of segmentBytes bytes in the file.
    static int64_t forSegment(int64_t segmentBytes) {
        const int64_t bytes = segmentBytes > 0 ? segmentBytes : 0;
        constexpr int64_t kCap = int64_t(1) << 62;
        return bytes > kCap / kMaxValuesPerByte ? kCap : bytes * kMaxValuesPerByte;
    }
    // Takes count values from the current budget; false (and nothing taken)
    // when it cannot pay them or count is negative.
    static bool charge(int64_t count) {
        if (count < 0) return false;
        ValueBudget* b = current();
        if (!b) return true;
        if (count > b->left_) return false;
        b->left_ -= count;
        return true;
    }
    int64_t left() const { return left_; }
    // What the current budget still allows (INT64_MAX without one); for
    // decoders that size work by something other than a packet count, such
    // as the corners of a mesh.
    static int64_t remaining() {
        const ValueBudget* b = current();
        return b ? b->left_ : INT64_MAX;
    }

private:
    static ValueBudget*& current() {
        static JT_THREAD_LOCAL ValueBudget* active = nullptr;
        return active;
    }
    int64_t left_;
    ValueBudget* previous_;
};

} // namespace limits

// True when count items of itemBytes bytes each can still be delivered by the
// reader (count may come straight from the file: negative counts fail).
inline bool countFits(DataReader& reader, int64_t count, int64_t itemBytes) {
    if (count < 0 || itemBytes < 0) return false;
    if (count == 0 || itemBytes == 0) return true;
    const int64_t left = reader.bytesLeft();
    return left >= 0 && count <= left / itemBytes;
}

// Reserves room for count items, capped at the global bound (large storage
// advised as in reserveLarge).
template <class T>
inline void reserveBounded(std::vector<T>& v, int64_t count) {
    if (count <= 0) return;
    const int64_t cap = limits::kMaxReserveBytes / int64_t(sizeof(T));
    reserveLarge(v, static_cast<size_t>(count < cap ? count : cap));
}

} // namespace jt_toolkit
