#pragma once
// The 16-bit integer arithmetic decoder (with underflow handling) behind
// CODEC Type 3 in all three layouts. Code text bits past the last word read
// as 0 bits: the decoder's window runs up to 16 bits ahead of the last
// symbol, and it never reads past the list.
#include <cstddef>
#include <cstdint>

namespace jt_toolkit {

// Division by a fixed divisor d from 1 to 0xFFFF of numbers below 2^32,
// through one multiplication: n * ceil(2^48 / d) >> 48. With
// m * d = 2^48 + e (0 <= e < d) the excess n * e stays below 2^48, so the
// quotient is exactly n / d.
class CountDivider {
public:
    explicit CountDivider(uint32_t d) : m_(d == 0 ? 0 : ((uint64_t(1) << 48) + d - 1) / d) {}
    uint32_t operator()(uint32_t n) const {
        return static_cast<uint32_t>((static_cast<unsigned __int128>(n) * m_) >> 48);
    }

private:
    uint64_t m_;
};

// The same for d up to kMaxDivisor and n at most 2^16 * d (a range times a
// count no larger than the divisor), in 64 bits: n * ceil(2^47 / d) >> 47.
// The excess n * e (e < d) stays below 2^16 * d^2 <= 2^47, and the product
// below 2^16 * (2^47 + d) < 2^64.
class BoundedCountDivider {
public:
    static constexpr uint32_t kMaxDivisor = 46340; // the largest d with d^2 <= 2^31
    explicit BoundedCountDivider(uint32_t d) : m_(d == 0 ? 0 : ((uint64_t(1) << 47) + d - 1) / d) {}
    uint32_t operator()(uint32_t n) const { return static_cast<uint32_t>((uint64_t(n) * m_) >> 47); }

private:
    uint64_t m_;
};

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
    // The same with the scale's divider (counts at most 0xFFFF).
    void removeSymbol(uint32_t lowCount, uint32_t highCount, const CountDivider& byScale) {
        narrow(lowCount, highCount, byScale);
    }
    // The same where the counts are at most the scale and the scale at most
    // the bounded divider's kMaxDivisor.
    void removeSymbol(uint32_t lowCount, uint32_t highCount, const BoundedCountDivider& byScale) {
        narrow(lowCount, highCount, byScale);
    }
    // False once malformed code text has collapsed the interval.
    bool valid() const { return high >= low; }

    uint16_t code = 0;
    uint16_t low = 0;
    uint16_t high = 0xFFFF;
    uint32_t bitBuffer = 0;
    int32_t bitsLeft = 0;

private:
    template <class Divider>
    void narrow(uint32_t lowCount, uint32_t highCount, const Divider& byScale) {
        const uint32_t range = uint32_t(high) - uint32_t(low) + 1u;
        high = static_cast<uint16_t>(uint32_t(low) + byScale(range * highCount) - 1u);
        low = static_cast<uint16_t>(uint32_t(low) + byScale(range * lowCount));
        renormalise();
    }

    // Shifts out the leading bits that low and high agree on, then resolves
    // the underflow positions (low = 01..., high = 10...) that follow, all of
    // each kind at once. After the first, the top bits of low and high
    // differ, and after the second the next position is no underflow, so
    // nothing is left for another round: the result is that of shifting and
    // resolving one bit at a time.
    void renormalise() {
        const uint32_t differ = uint32_t(low ^ high) & 0xFFFFu;
        if ((differ & 0x8000u) == 0) {
            const int32_t k = differ == 0 ? 16 : __builtin_clz(differ) - 16;
            low = static_cast<uint16_t>(uint32_t(low) << k);
            high = static_cast<uint16_t>((uint32_t(high) << k) | ((1u << k) - 1u));
            code = static_cast<uint16_t>((uint32_t(code) << k) | nextBits(k));
        }
        // Underflow needs low = 0... and high = 1... (an interval that has
        // collapsed has them the other way round), then a run of positions
        // from bit 14 down where low has 1 and high 0.
        if ((low & 0x8000u) != 0) return;
        const uint32_t under = (uint32_t(low) & ~uint32_t(high) & 0x7FFFu) << 17;
        if ((under & 0x80000000u) == 0) return;
        const int32_t k = __builtin_clz(~under); // 1..15
        // k single steps: each clears low's bit 14, sets high's and flips
        // code's, then shifts one bit in; of the flips only the last stays.
        low = static_cast<uint16_t>((uint32_t(low) << k) & 0x7FFFu);
        high = static_cast<uint16_t>((uint32_t(high) << k) | ((1u << k) - 1u) | 0x8000u);
        code = static_cast<uint16_t>((((uint32_t(code) << k) ^ 0x8000u) & 0xFFFFu) | nextBits(k));
    }

    // The next k code text bits (1 <= k <= 16), first bit most significant.
    uint32_t nextBits(int32_t k) {
        if (bitsLeft >= k) {
            const uint32_t bits = bitBuffer >> (32 - k);
            bitBuffer <<= k;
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

    const uint32_t* words_ = nullptr;
    size_t wordCount_ = 0;
    size_t nextWord_ = 0;
};

} // namespace jt_toolkit
