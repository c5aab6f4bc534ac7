#pragma once
// The one byte-source interface through which every byte of a JT file is
// parsed. Numbers in the format are little-endian; a caller reads a number by
// reading its width straight into a variable of that width.
#include <cstdint>

namespace jt_toolkit {

class DataReader {
public:
    virtual ~DataReader() = default;
    // Moves the read position by n bytes (negative: backwards).
    virtual bool skip(int32_t n) = 0;
    // Current position (low 32 bits); only differences between two positions
    // of the same reader are meaningful for compressed data.
    virtual int32_t tell() = 0;
    // Copies the next n bytes into dst; true only when all n were delivered.
    virtual bool read(void* dst, int32_t n) = 0;
    // An upper bound of the bytes this reader can still deliver. Counts read
    // from a file are checked against it before anything is reserved.
    virtual int64_t bytesLeft() = 0;
};

// One read of sizeof(T) bytes into v.
template <class T>
inline bool readValue(DataReader& reader, T& v) {
    return reader.read(&v, static_cast<int32_t>(sizeof(T)));
}

} // namespace jt_toolkit
