#pragma once
// Reads bit fields, most significant bit first, from bytes fetched on demand
// through a DataReader. Used by the probability context tables only; the code
// text of packets is read word by word (CodeTextReader).
#include <cstddef>
#include <cstdint>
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
    uint32_t readBits(int n);
    // readBits(n) sign-extended from bit n-1; n = 32 returns the bits as
    // they are, n = 0 gives 0.
    int32_t readSignedBits(int n);

    bool overrun() const { return overrun_; }
    int64_t bytesFetched() const { return static_cast<int64_t>(bytes_.size()); }
    int64_t bitsAvailable() const {
        return 8 * (static_cast<int64_t>(bytes_.size()) - static_cast<int64_t>(byte_)) - bit_;
    }

private:
    DataReader& reader_;
    std::vector<uint8_t> bytes_;
    size_t byte_ = 0; // current byte
    int bit_ = 0;     // next bit in it, 0 = most significant
    bool overrun_ = false;
};

} // namespace jt_toolkit
