#pragma once
// DataReader over a zlib stream (two-byte header, deflate data, Adler-32
// trailer) of a known number of compressed bytes read from a source reader.
#include <cstdint>
#include <memory>

#include "jt_toolkit/io/DeflateDecoder.h"
#include "jt_toolkit/io/InflatingReader.h"

namespace jt_toolkit {

class DataZLibInflate : public InflatingReader {
public:
    // compressedCount: compressed bytes to fetch from source. A negative
    // count or one the source cannot still deliver makes the reader
    // unusable: ok() is false.
    DataZLibInflate(DataReader* source, int32_t compressedCount);
    ~DataZLibInflate() override;

private:
    int32_t refill() override;
    uint64_t totalOut() const override { return decoder_.totalOut(); }
    int64_t heldInput() const override {
        return static_cast<int64_t>(inSize_) - static_cast<int64_t>(decoder_.consumedBytes());
    }
    // Appends the next chunk to the decoder's input; false when none is
    // left or the source failed.
    bool fetchMore();
    // Moves the fetched bytes not yet decoded to the front of the decoder's
    // own buffer, with room for `more` after them.
    void keepUndecoded(size_t more);

    DeflateDecoder decoder_;
    // The decoder's input: the compressed bytes fetched, where the source
    // holds them (in one run) or else in a buffer of their own, from which
    // the bytes decoded are dropped as chunks are added.
    const uint8_t* input_ = nullptr;
    size_t inSize_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t bufferSize_ = 0;
    bool buffered_ = false;
    uint32_t check_ = 1;      // Adler-32 of the data so far
    int32_t lastProduced_ = 0; // bytes of the last refill
};

} // namespace jt_toolkit
