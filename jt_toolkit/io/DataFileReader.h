#pragma once
#include <istream>

#include "jt_toolkit/io/DataReader.h"

namespace jt_toolkit {

// DataReader over an open input stream, which the creator owns and keeps open
// for the reader's lifetime. No buffering of its own: the stream buffers.
class DataFileReader : public DataReader {
public:
    // start: absolute stream position to seek to, or -1 to read from wherever
    // the stream stands.
    explicit DataFileReader(std::istream* stream, int64_t start = -1);
    // The same when the stream's length is known already (knownSize >= 0;
    // below 0 it is learnt as above): one seek instead of four.
    DataFileReader(std::istream* stream, int64_t start, int64_t knownSize);
    ~DataFileReader() override = default;

    bool skip(int32_t n) override;
    int32_t tell() override;
    int64_t bytesLeft() override;
    bool readBulk(void* dst, size_t n) override;

    // A descriptor open on the same file as the stream (the caller owns it
    // and keeps it open for the reader's lifetime; -1: none): large reads
    // then read their pieces side by side with pread, each thread faulting
    // in and filling the pages of its own piece, and the stream is moved
    // past them.
    void setPositionalFile(int fd) { fd_ = fd; }

protected:
    bool readMore(void* dst, int32_t n) override;

private:
    std::istream* stream_;
    int64_t size_ = -1; // stream length, -1 when it cannot be told
    int64_t pos_ = -1;  // stream position, -1 when unknown (then asked)
    int fd_ = -1;
};

} // namespace jt_toolkit
