/*
 * Grows the fetched bytes by whole bytes on demand and reads the fields near their end, where an
 * eight-byte load would run past the buffer.
 */
#include "jt_toolkit/codecs/BitFieldReader.h"
#include "jt_toolkit/io/LargeArrays.h"

#include <limits>

#include "jt_toolkit/io/Limits.h"

namespace jt_toolkit {

bool BitFieldReader::ensureBits(int64_t n) {
    if (n < 0) return false;
    const int64_t have = bitsAvailable();
    if (have >= n) return true;
    // Rounds the shortfall up: with 3 bits unread and n = 12, 9 are missing, so 2 bytes are
    // fetched.
    const int64_t fetch = (n - have + 7) / 8;
    if (fetch > std::numeric_limits<int32_t>::max() || !countFits(reader_, fetch, 1)) return false;
    const size_t at = bytes_.size();
    resizeLarge(bytes_, at + static_cast<size_t>(fetch));
    return reader_.read(bytes_.data() + at, static_cast<int32_t>(fetch));
}

uint32_t BitFieldReader::readBitsNearEnd(int n) {
    if (n > 32 || bitsAvailable() < n) {
        // The position stays put, so a shorter field can still be read.
        overrun_ = true;
        return 0;
    }
    uint64_t v = 0;
    int need = n;
    while (need > 0) {
        // Take as many bits as the current byte still has, high bits first.
        const int avail = 8 - bit_;
        const int take = need < avail ? need : avail;
        const unsigned byte = bytes_[byte_];
        // With bit_ = 6 and n = 5, this takes the low 2 bits, then the next byte's top 3.
        const unsigned part = (byte >> (avail - take)) & ((1u << take) - 1u);
        v = (v << take) | part;
        need -= take;
        bit_ += take;
        if (bit_ == 8) {
            bit_ = 0;
            ++byte_;
        }
    }
    return static_cast<uint32_t>(v);
}

} // namespace jt_toolkit
