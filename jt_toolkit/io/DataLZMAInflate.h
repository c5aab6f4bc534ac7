#pragma once
// DataReader over xz-container data (several concatenated xz streams are
// accepted) of a known number of compressed bytes read from a source reader.
#include <cstdint>
#include <string>

#include <lzma.h>

#include "jt_toolkit/io/InflatingReader.h"

namespace jt_toolkit {

class DataLZMAInflate : public InflatingReader {
public:
    // A negative count, one the source cannot still deliver, or a decoder
    // that cannot be set up makes the reader unusable: ok() is false and, for
    // a decoder failure, error() holds liblzma's reason. A decoding failure
    // writes its text as one line on the standard error stream and fails the
    // read.
    DataLZMAInflate(DataReader* source, int32_t compressedCount);
    ~DataLZMAInflate() override;

    // Why creation failed (empty when it did not, or for a bad count).
    const std::string& error() const { return error_; }

private:
    Step step(const uint8_t*& in, size_t& inAvail, uint8_t*& out, size_t& outRoom) override;
    uint64_t totalOut() const override { return stream_.total_out; }

    lzma_stream stream_;
    bool initialised_ = false;
    std::string error_;
};

} // namespace jt_toolkit
