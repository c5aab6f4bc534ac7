#pragma once
// The 16-bit integer arithmetic decoder (with underflow handling) behind
// CODEC Type 3 in all three layouts. Code text bits past the last word read
// as 0 bits: the decoder's window runs up to 16 bits ahead of the last
// symbol, and it never reads past the list.
#include <cstddef>
#include <cstdint>

namespace jt_toolkit {

class ArithmeticDecoder {
public:
    // Loads code text word 0 (0 when there is none).
    void start(const uint32_t* words, size_t wordCount);
    // The count that selects the next symbol: the entry whose interval
    // [cumulativeCount, cumulativeCount + occurrenceCount) holds it.
    // Requires valid() and a total of at most 0xFFFF.
    uint32_t scaledCount(uint32_t total) const {
        const uint32_t range = uint32_t(high) - uint32_t(low) + 1u;
        return (((uint32_t(code) - uint32_t(low) + 1u) * total - 1u) / range) & 0xFFFFu;
    }
    // Narrows the interval to the symbol's counts (16-bit; scale not 0) and
    // renormalises.
    void removeSymbol(uint32_t lowCount, uint32_t highCount, uint32_t scale);
    // False once malformed code text has collapsed the interval.
    bool valid() const { return high >= low; }

    uint16_t code = 0;
    uint16_t low = 0;
    uint16_t high = 0xFFFF;
    uint32_t bitBuffer = 0;
    int32_t bitsLeft = 0;

private:
    // The next k code text bits (1 <= k <= 16), first bit most significant.
    uint32_t nextBits(int32_t k) {
        if (bitsLeft >= k) {
            const uint32_t bits = bitBuffer >> (32 - k);
            bitBuffer = k == 32 ? 0u : bitBuffer << k;
            bitsLeft -= k;
            return bits;
        }
        // What the buffer still holds, then the rest from the next word.
        const int32_t have = bitsLeft;
        const uint32_t head = have == 0 ? 0u : bitBuffer >> (32 - have);
        const int32_t rest = k - have;
        bitBuffer = nextWord_ < wordCount_ ? words_[nextWord_++] : 0u;
        const uint32_t tail = bitBuffer >> (32 - rest);
        bitBuffer <<= rest;
        bitsLeft = 32 - rest;
        return (head << rest) | tail;
    }
    uint32_t nextBit() {
        if (bitsLeft == 0) {
            bitBuffer = nextWord_ < wordCount_ ? words_[nextWord_++] : 0u;
            bitsLeft = 32;
        }
        const uint32_t bit = bitBuffer >> 31;
        bitBuffer <<= 1;
        --bitsLeft;
        return bit;
    }

    const uint32_t* words_ = nullptr;
    size_t wordCount_ = 0;
    size_t nextWord_ = 0;
};

} // namespace jt_toolkit
