#pragma once
// The one byte-source interface through which every byte of a JT file is
// parsed. A file stores its multi-byte numbers in one byte order, named by
// its header (little-endian or big-endian); the order is a property of the
// reading: a reader carries it, a reader over decompressed data takes it over
// from the reader it wraps, and readValue turns each number read into the
// host's order. Byte streams (bit fields, text) are read as they stand.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace jt_toolkit {

// Whether the machine running the reader keeps numbers big-endian.
constexpr bool kHostBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// Reads of numbers from this many bytes on go through DataReader::readBulk.
constexpr size_t kBulkReadBytes = size_t(4) << 20;

class DataReader {
public:
    virtual ~DataReader() = default;
    // Moves the read position by n bytes (negative: backwards).
    virtual bool skip(int32_t n) = 0;
    // Current position (low 32 bits); only differences between two positions
    // of the same reader are meaningful for compressed data.
    virtual int32_t tell() = 0;
    // Copies the next n bytes into dst; true only when all n were delivered.
    // Bytes the reader holds ready in its window are copied here, without a
    // call: most reads are of one number.
    bool read(void* dst, int32_t n);
    // An upper bound of the bytes this reader can still deliver. Counts read
    // from a file are checked against it before anything is reserved.
    virtual int64_t bytesLeft() = 0;
    // Whether the bytes are held in memory, so that readInPlace serves them.
    virtual bool holdsBytes() const { return false; }
    // For a reader that holds its bytes: read's move over the next n bytes,
    // with read's failures, giving where they lie instead of copying them
    // (valid as long as the bytes are); null when read would fail. Readers
    // that hold none give null and consume nothing.
    virtual const uint8_t* readInPlace(int32_t) { return nullptr; }
    // Copies the next n bytes into dst, n of any size (read takes an I32),
    // with read's failures; for reads of kBulkReadBytes or more. Where the
    // decode of a shape may use more threads than this one
    // (threadsOfThisThread), the reader over a file reads large pieces side
    // by side; the others map dst's pages in on those threads first
    // (populatePages) and read in order.
    virtual bool readBulk(void* dst, size_t n);

    // The byte order of the numbers read through this reader (default:
    // little-endian).
    bool bigEndian() const { return bigEndian_; }
    void setBigEndian(bool bigEndian) {
        bigEndian_ = bigEndian;
        swapBytes_ = bigEndian != kHostBigEndian;
    }
    // Whether numbers read must have their bytes reversed for the host.
    bool swapsBytes() const { return swapBytes_; }

protected:
    // read where the window does not hold all n bytes (or n is 0 or less):
    // for a reader without a window, every read.
    virtual bool readMore(void* dst, int32_t n) = 0;

    // The next bytes to read, held by the reader (windowLeft_ of them from
    // window_ on); a read from the window moves both on. A reader that keeps
    // one counts it into its position; one without leaves it empty.
    const uint8_t* window_ = nullptr;
    int32_t windowLeft_ = 0;

private:
    bool bigEndian_ = false;
    bool swapBytes_ = kHostBigEndian;
};

// Copies n bytes already known to be there; reads of one number are the
// common case and get a copy of fixed size.
inline void copyReadBytes(void* dst, const uint8_t* src, int32_t n) {
    switch (n) {
    case 1: *static_cast<uint8_t*>(dst) = *src; break;
    case 2: std::memcpy(dst, src, 2); break;
    case 4: std::memcpy(dst, src, 4); break;
    case 8: std::memcpy(dst, src, 8); break;
    case 16: std::memcpy(dst, src, 16); break;
    default: std::memcpy(dst, src, static_cast<size_t>(n)); break;
    }
}

inline bool DataReader::read(void* dst, int32_t n) {
    if (n <= 0 || n > windowLeft_) return readMore(dst, n);
    copyReadBytes(dst, window_, n);
    window_ += n;
    windowLeft_ -= n;
    return true;
}

// v with its bytes in reverse order (arithmetic types of 1, 2, 4 or 8 bytes).
template <class T>
inline T byteSwapped(T v) {
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8,
                  "numbers of 1, 2, 4 or 8 bytes");
    if constexpr (sizeof(T) == 1) {
        return v;
    } else if constexpr (sizeof(T) == 2) {
        uint16_t u;
        std::memcpy(&u, &v, 2);
        u = __builtin_bswap16(u);
        std::memcpy(&v, &u, 2);
        return v;
    } else if constexpr (sizeof(T) == 4) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        u = __builtin_bswap32(u);
        std::memcpy(&v, &u, 4);
        return v;
    } else {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        u = __builtin_bswap64(u);
        std::memcpy(&v, &u, 8);
        return v;
    }
}

// Reverses the bytes of each of count values of `bytes` bytes in place
// (1 leaves them; 2, 4, 8 as byteSwapped).
void byteSwapInPlace(void* values, size_t count, size_t bytes);

// One read of sizeof(T) bytes into v, in the host's byte order. Only numbers
// are read this way; composite values have reads of their own (e.g. the GUID's
// fields, each a number, then bytes).
template <class T>
inline bool readValue(DataReader& reader, T& v) {
    static_assert(std::is_arithmetic<T>::value, "readValue reads numbers");
    if (!reader.read(&v, static_cast<int32_t>(sizeof(T)))) return false;
    if constexpr (sizeof(T) > 1)
        if (reader.swapsBytes()) v = byteSwapped(v);
    return true;
}

// Reads count numbers of type T straight into values, in a few large reads,
// then turns them into the host's order in one pass: the same values as one
// readValue per number.
template <class T>
inline bool readValues(DataReader& reader, T* values, size_t count) {
    static_assert(std::is_arithmetic<T>::value, "readValues reads numbers");
    const size_t bytes = sizeof(T) * count;
    if (bytes == 0) return true;
    if (bytes < kBulkReadBytes) {
        if (!reader.read(values, static_cast<int32_t>(bytes))) return false;
    } else if (!reader.readBulk(values, bytes)) {
        return false;
    }
    if (sizeof(T) > 1 && reader.swapsBytes()) byteSwapInPlace(values, count, sizeof(T));
    return true;
}

} // namespace jt_toolkit
