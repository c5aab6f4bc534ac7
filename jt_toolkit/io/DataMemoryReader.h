#pragma once
// A whole file held in memory, read as DataFileReader reads a file stream:
// MemoryFile stands for the stream (its bytes, the position reached and the
// failed state), DataMemoryReader for a DataFileReader over it, with the same
// answers to every read, skip, tell and bytesLeft, failures included. A
// position may lie past the end (reads there fail); a move before the start
// fails the file and leaves the position. Several MemoryFiles may share the
// same bytes, one per thread; the bytes are not owned.
#include <cstdint>

#include "jt_toolkit/io/DataReader.h"

namespace jt_toolkit {

struct MemoryFile {
    MemoryFile(const uint8_t* bytes, int64_t byteCount) : data(bytes), size(byteCount > 0 ? byteCount : 0) {}

    // As a stream's states: false once a read or a move failed, until clear.
    bool operator!() const { return failed; }
    explicit operator bool() const { return !failed; }
    void clear() { failed = false; }
    // A stream's read of n raw bytes: true when all were there; a short read
    // takes what there is and fails the file.
    bool readRaw(void* dst, int64_t n);

    const uint8_t* data;
    int64_t size;
    int64_t position = 0;
    bool failed = false;
};

class DataMemoryReader final : public DataReader {
public:
    // As DataFileReader(stream, start, knownSize): start is the position to
    // move to (-1: where the file stands, below -1: the file fails);
    // knownSize, when not negative, the file's length (it is file->size).
    DataMemoryReader(MemoryFile* file, int64_t start, int64_t knownSize);

    bool skip(int32_t n) override;
    int32_t tell() override;
    int64_t bytesLeft() override;
    bool holdsBytes() const override { return true; }
    const uint8_t* readInPlace(int32_t n) override;

private:
    bool readMore(void* dst, int32_t n) override;
    // Moves the next n bytes on and points at them; false (taking what
    // there is and failing the file) when fewer remain.
    bool take(int32_t n, const uint8_t*& at);
    // read's answer when not all n bytes are there (or n is negative, or the
    // file failed).
    __attribute__((noinline)) bool readShort(void* dst, int32_t n);

    MemoryFile* file_;
    int64_t size_ = -1; // the length this reader counts with, -1 when unknown
    int64_t pos_ = -1;  // the position this reader counts, -1 when unknown
};

} // namespace jt_toolkit
