#pragma once
// Reads bit fields, most significant bit first, from bytes fetched on demand
// through a DataReader. Used by the probability context tables only; the code
// text of packets is read word by word (CodeTextReader).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "jt_toolkit/io/DataReader.h"

namespace jt_toolkit {

class BitFieldReader {
public:
    explicit BitFieldReader(DataReader& reader) : reader_(reader) {}

    // Makes at least n unread bits available, fetching the fewest whole bytes
    // with one read. Fails on a short read and when the bytes it would fetch
    // pass what the reader can still deliver (nothing is reserved then).
    bool ensureBits(int64_t n);
    // n from 0 to 32 bits; the first bit read is the most significant. Bits
    // that were not made available read as 0 and set overrun().
    uint32_t readBits(int n) {
        if (n <= 0) return 0;
        // A field of up to 32 bits starting at bit 0..7 of its first byte
        // lies within 8 bytes: read them as one big-endian word where the
        // fetched bytes reach that far.
        if (n <= 32 && byte_ + 8 <= bytes_.size()) {
            uint64_t w;
            std::memcpy(&w, bytes_.data() + byte_, 8);
            if (!kHostBigEndian) w = __builtin_bswap64(w);
            const uint32_t v = static_cast<uint32_t>((w << bit_) >> (64 - n));
            const size_t end = static_cast<size_t>(bit_) + static_cast<size_t>(n);
            byte_ += end >> 3;
            bit_ = static_cast<int>(end & 7u);
            return v;
        }
        return readBitsNearEnd(n);
    }
    // readBits(n) sign-extended from bit n-1; n = 32 returns the bits as
    // they are, n = 0 gives 0.
    int32_t readSignedBits(int n) {
        const uint32_t v = readBits(n);
        if (n <= 0 || n >= 32) return static_cast<int32_t>(v);
        const uint32_t sign = uint32_t(1) << (n - 1);
        return static_cast<int32_t>((v ^ sign) - sign);
    }

    bool overrun() const { return overrun_; }
    int64_t bytesFetched() const { return static_cast<int64_t>(bytes_.size()); }
    int64_t bitsAvailable() const {
        return 8 * (static_cast<int64_t>(bytes_.size()) - static_cast<int64_t>(byte_)) - bit_;
    }

private:
    // readBits within the last 8 fetched bytes, byte by byte, and the
    // failures.
    uint32_t readBitsNearEnd(int n);

    DataReader& reader_;
    std::vector<uint8_t> bytes_;
    size_t byte_ = 0; // current byte
    int bit_ = 0;     // next bit in it, 0 = most significant
    bool overrun_ = false;
};

} // namespace jt_toolkit
