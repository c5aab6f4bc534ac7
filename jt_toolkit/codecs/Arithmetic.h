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
