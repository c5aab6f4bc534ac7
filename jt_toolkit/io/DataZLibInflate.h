#pragma once
// DataReader over a zlib stream (two-byte header, deflate data, Adler-32
// trailer) of a known number of compressed bytes read from a source reader.
#include <cstdint>

#include <zlib.h>

#include "jt_toolkit/io/InflatingReader.h"

namespace jt_toolkit {

class DataZLibInflate : public InflatingReader {
public:
    // compressedCount: compressed bytes to fetch from source. A negative
    // count, one the source cannot still deliver, or a failed inflateInit
    // makes the reader unusable: ok() is false.
    DataZLibInflate(DataReader* source, int32_t compressedCount);
    ~DataZLibInflate() override;

private:
    Step step(const uint8_t*& in, size_t& inAvail, uint8_t*& out, size_t& outRoom) override;
    uint64_t totalOut() const override { return stream_.total_out; }

    z_stream stream_;
    bool initialised_ = false;
    // zlib's own Adler-32 is summed a byte at a time; where zlib lets it be
    // switched off, the reader sums the data itself and compares it with
    // the trailer, the last four bytes zlib takes in.
    bool ownCheck_ = false;
    uint32_t check_ = 1;
    uint32_t lastIn_ = 0; // the last four bytes taken in, the latest lowest
};

} // namespace jt_toolkit
