#pragma once
// DataReader over a zlib stream (two-byte header, deflate data, Adler-32
// trailer) of a known number of compressed bytes read from a source reader.
// Compressed input is fetched in chunks of at most 32768 bytes and inflated
// into a 32768-byte output buffer from which read, skip and tell are served.
#include <cstdint>
#include <vector>

#include <zlib.h>

#include "jt_toolkit/io/DataReader.h"

namespace jt_toolkit {

class DataZLibInflate : public DataReader {
public:
    static constexpr int32_t kBufferBytes = 32768;

    // source: positioned at the first compressed byte; not owned, must outlive
    // this reader. compressedCount: compressed bytes to fetch from it. A
    // negative count, one the source cannot still deliver, or a failed
    // inflateInit makes the reader unusable: ok() is false.
    DataZLibInflate(DataReader* source, int32_t compressedCount);
    ~DataZLibInflate() override;
    DataZLibInflate(const DataZLibInflate&) = delete;
    DataZLibInflate& operator=(const DataZLibInflate&) = delete;

    bool ok() const { return ok_; }

    bool read(void* dst, int32_t n) override;
    // Forward: passes n decompressed bytes. Backward: only within the bytes
    // consumed from the output buffer since its last refill.
    bool skip(int32_t n) override;
    // Decompressed bytes consumed so far (low 32 bits).
    int32_t tell() override;
    // Upper bound: output still held plus the compressed bytes not yet
    // decoded times the largest expansion deflate allows.
    int64_t bytesLeft() override;

private:
    // Fills the output buffer from its start; the bytes produced, 0 on failure
    // or at the end of the data.
    int32_t refill();

    z_stream stream_;
    DataReader* source_;
    int32_t remaining_;
    int32_t chunkHeld_ = 0;
    std::vector<uint8_t> in_;
    std::vector<uint8_t> out_;
    int32_t outPos_ = 0;       // next unread byte in out_
    int32_t outAvailable_ = 0; // unread bytes from outPos_ on
    bool ok_ = false;
    bool initialised_ = false;
    bool ended_ = false;  // zlib stream end seen
    bool failed_ = false; // a decoding error or a short fetch seen
};

} // namespace jt_toolkit
