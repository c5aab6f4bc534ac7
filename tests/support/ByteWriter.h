#pragma once
// Byte writer for building JT fixtures in tests, in either byte order of the
// format: numbers least significant byte first (byte order 0, the default)
// or most significant first (byte order 1). Offsets can be remembered and
// patched later (lengths, TOC offsets).
//
// The byte order switch: a writer takes the order given to its constructor,
// or else the default of the running thread, which a ByteOrderScope sets for
// its lifetime. A test that builds its fixtures inside
//     ByteOrderScope scope(ByteOrder::Big);
// gets every number of them (headers, TOC, elements, packets, shapes,
// compressed contents) written big-endian, and a JtFileBuilder made inside it
// writes byte order 1 into the header.
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "jt_toolkit/elements/Guid.h"

namespace jt_test {

enum class ByteOrder : uint8_t { Little = 0, Big = 1 };

// The header's byte-order byte of each order, and a name for test output.
inline uint8_t byteOrderByte(ByteOrder order) { return static_cast<uint8_t>(order); }
inline const char* byteOrderName(ByteOrder order) {
    return order == ByteOrder::Big ? "BigEndian" : "LittleEndian";
}
inline std::ostream& operator<<(std::ostream& os, ByteOrder order) { return os << byteOrderName(order); }
// Both orders, for parameterised tests.
inline std::vector<ByteOrder> bothByteOrders() { return {ByteOrder::Little, ByteOrder::Big}; }

// The order of writers made on this thread without an explicit one.
ByteOrder defaultByteOrder();

// Whether that default is big-endian: what a test's reader must be told
// (DataReader::setBigEndian) to read fixtures written with it.
inline bool defaultBigEndian() { return defaultByteOrder() == ByteOrder::Big; }

// The I32 at b[at..at+4) in the given order (default: the thread's), for
// tests that check fields of written bytes by hand.
inline int32_t i32At(const std::vector<uint8_t>& b, size_t at, ByteOrder order = defaultByteOrder()) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
        const uint32_t byte = b.at(at + i);
        v |= order == ByteOrder::Big ? byte << (8 * (3 - i)) : byte << (8 * i);
    }
    return static_cast<int32_t>(v);
}

// Sets the thread's default byte order while it lives.
class ByteOrderScope {
public:
    explicit ByteOrderScope(ByteOrder order);
    ~ByteOrderScope();
    ByteOrderScope(const ByteOrderScope&) = delete;
    ByteOrderScope& operator=(const ByteOrderScope&) = delete;

private:
    ByteOrder previous_;
};

class ByteWriter {
public:
    ByteWriter() : big_(defaultByteOrder() == ByteOrder::Big) {}
    explicit ByteWriter(ByteOrder order) : big_(order == ByteOrder::Big) {}
    ByteOrder byteOrder() const { return big_ ? ByteOrder::Big : ByteOrder::Little; }

    size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::vector<uint8_t>& bytes() { return bytes_; }

    ByteWriter& u8(uint8_t v) { return raw(&v, 1); }
    ByteWriter& i16(int16_t v) { return le(static_cast<uint16_t>(v), 2); }
    ByteWriter& u16(uint16_t v) { return le(v, 2); }
    ByteWriter& i32(int32_t v) { return le(static_cast<uint32_t>(v), 4); }
    ByteWriter& u32(uint32_t v) { return le(v, 4); }
    ByteWriter& i64(int64_t v) { return le(static_cast<uint64_t>(v), 8); }
    ByteWriter& u64(uint64_t v) { return le(v, 8); }
    ByteWriter& f32(float v) {
        uint32_t b;
        std::memcpy(&b, &v, 4);
        return le(b, 4);
    }
    ByteWriter& f64(double v) {
        uint64_t b;
        std::memcpy(&b, &v, 8);
        return le(b, 8);
    }
    // A GUID in its file layout: U32, U16, U16 in the writer's order, then 8 bytes.
    ByteWriter& guid(const jt_toolkit::Guid& g) {
        u32(g.data1).u16(g.data2).u16(g.data3);
        return raw(g.data4, 8);
    }
    ByteWriter& guid(const char* text) { return guid(jt_toolkit::Guid::fromText(text)); }
    ByteWriter& raw(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        bytes_.insert(bytes_.end(), b, b + n);
        return *this;
    }
    ByteWriter& raw(const std::vector<uint8_t>& v) { return raw(v.data(), v.size()); }
    ByteWriter& raw(const ByteWriter& w) { return raw(w.bytes()); }
    ByteWriter& fill(uint8_t v, size_t n) {
        bytes_.insert(bytes_.end(), n, v);
        return *this;
    }
    // JT MbString: I32 count of 16-bit characters, then the characters.
    ByteWriter& mbString(const std::string& s) {
        i32(static_cast<int32_t>(s.size()));
        for (unsigned char c : s) u16(c);
        return *this;
    }

    void patchI32(size_t offset, int32_t v) { patchLe(offset, static_cast<uint32_t>(v), 4); }
    void patchI64(size_t offset, int64_t v) { patchLe(offset, static_cast<uint64_t>(v), 8); }

private:
    // The low n bytes of v in the writer's byte order (the name is kept from
    // the little-endian writer; big-endian writers put the high byte first).
    ByteWriter& le(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes_.push_back(byteAt(v, n, i));
        return *this;
    }
    void patchLe(size_t offset, uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes_.at(offset + i) = byteAt(v, n, i);
    }
    // Byte i (0 first in the file) of the n-byte number v.
    uint8_t byteAt(uint64_t v, int n, int i) const {
        const int shift = big_ ? 8 * (n - 1 - i) : 8 * i;
        return static_cast<uint8_t>(v >> shift);
    }
    bool big_;
    std::vector<uint8_t> bytes_;
};

// MSB-first bit writer: the first bit written becomes the most significant
// bit of the first byte (probability tables) or of the first 32-bit word
// (code text).
class BitWriter {
public:
    // The low n bits of value, most significant first; widths above 64 write
    // zeros in front.
    void bits(uint64_t value, int n) {
        for (int i = n - 1; i >= 0; --i) bit(i < 64 ? int((value >> i) & 1u) : 0);
    }
    void bit(int b) {
        if (count_ % 32 == 0) words_.push_back(0);
        if (b) words_.back() |= 1u << (31 - count_ % 32);
        ++count_;
    }
    int64_t bitCount() const { return count_; }
    // Code text words.
    const std::vector<uint32_t>& words() const { return words_; }
    // The same bits as bytes, each byte MSB first, padded to a byte boundary.
    std::vector<uint8_t> toBytes() const {
        std::vector<uint8_t> out(static_cast<size_t>((count_ + 7) / 8));
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<uint8_t>(words_[i / 4] >> (24 - 8 * (i % 4)));
        return out;
    }

private:
    std::vector<uint32_t> words_;
    int64_t count_ = 0;
};

// Directory for fixture files of the running test (created on demand).
std::string tempDir();
// Writes bytes to <tempDir()>/name and returns the path.
std::string writeTempFile(const std::string& name, const std::vector<uint8_t>& bytes);

} // namespace jt_test
