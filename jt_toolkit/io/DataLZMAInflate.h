#pragma once
// DataReader over LZMA data in the xz container (several concatenated xz
// streams are accepted) of a known number of compressed bytes read from a
// source reader. Same buffering as DataZLibInflate: 32768-byte chunks of
// input, a 32768-byte output buffer serving read, skip and tell.
#include <cstdint>
#include <string>
#include <vector>

#include <lzma.h>

#include "jt_toolkit/io/DataReader.h"

namespace jt_toolkit {

class DataLZMAInflate : public DataReader {
public:
    static constexpr int32_t kBufferBytes = 32768;

    // source: positioned at the first compressed byte; not owned, must outlive
    // this reader. A negative count, one the source cannot still deliver, or a
    // decoder that cannot be set up makes the reader unusable: ok() is false
    // and, for a decoder failure, error() holds liblzma's reason.
    DataLZMAInflate(DataReader* source, int32_t compressedCount);
    ~DataLZMAInflate() override;
    DataLZMAInflate(const DataLZMAInflate&) = delete;
    DataLZMAInflate& operator=(const DataLZMAInflate&) = delete;

    bool ok() const { return ok_; }
    // Why creation failed (empty when it did not, or for a bad count).
    const std::string& error() const { return error_; }

    // A decoding failure writes its text as one line on the standard error
    // stream and fails the read.
    bool read(void* dst, int32_t n) override;
    bool skip(int32_t n) override;
    int32_t tell() override;
    int64_t bytesLeft() override;

private:
    int32_t refill();

    lzma_stream stream_;
    DataReader* source_;
    int32_t remaining_;
    int32_t chunkHeld_ = 0;
    std::vector<uint8_t> in_;
    std::vector<uint8_t> out_;
    int32_t outPos_ = 0;
    int32_t outAvailable_ = 0;
    bool ok_ = false;
    bool initialised_ = false;
    bool ended_ = false;
    bool failed_ = false;
    std::string error_;
};

} // namespace jt_toolkit
