#pragma once
// Reads fields of 0 to 32 bits from packet code text: 32-bit words in list
// order, each from its most significant bit down, with only the first
// `bitLength` bits valid. A field takes the rest of the current word and, when
// that is not enough, the top of the next one: at most two steps, never bit
// by bit. Reading past the valid bits yields 0 and sets overrun(); callers
// check it once per run of fields.
#include <cstddef>
#include <cstdint>

namespace jt_toolkit {

class CodeTextReader {
public:
    // Valid bits beyond the words themselves are not counted.
    CodeTextReader(const uint32_t* words, size_t wordCount, int64_t bitLength)
        : words_(words), wordCount_(wordCount) {
        const int64_t cap = static_cast<int64_t>(wordCount) * 32;
        total_ = bitLength < 0 ? 0 : (bitLength > cap ? cap : bitLength);
        load();
    }

    // n from 0 to 32.
    uint32_t read(unsigned n) {
        if (n == 0) return 0;
        if (n <= left_) return take(n);
        const unsigned high = left_;
        const uint32_t hi = high ? take(high) : 0;
        load();
        const unsigned rest = n - high;
        if (rest > left_) {
            overrun_ = true;
            left_ = 0;
            return 0;
        }
        return static_cast<uint32_t>((static_cast<uint64_t>(hi) << rest) | take(rest));
    }

    // n-bit two's complement, sign-extended; n = 32 takes the bits as they
    // are, n = 0 gives 0.
    int32_t readSigned(unsigned n) {
        const uint32_t v = read(n);
        if (n == 0 || n >= 32) return static_cast<int32_t>(v);
        const uint32_t sign = uint32_t(1) << (n - 1);
        return static_cast<int32_t>((v ^ sign) - sign);
    }

    bool overrun() const { return overrun_; }
    // Valid bits not read yet.
    int64_t bitsLeft() const {
        const int64_t later = total_ - static_cast<int64_t>(next_) * 32;
        return (later > 0 ? later : 0) + left_;
    }

private:
    uint32_t take(unsigned n) { // 1 <= n <= left_
        const uint32_t v = static_cast<uint32_t>((static_cast<uint64_t>(cur_) << n) >> 32);
        cur_ = static_cast<uint32_t>(static_cast<uint64_t>(cur_) << n);
        left_ -= n;
        return v;
    }
    void load() {
        const int64_t valid = total_ - static_cast<int64_t>(next_) * 32;
        if (next_ >= wordCount_ || valid <= 0) {
            cur_ = 0;
            left_ = 0;
            return;
        }
        cur_ = words_[next_++];
        left_ = valid >= 32 ? 32u : static_cast<unsigned>(valid);
    }

    const uint32_t* words_;
    size_t wordCount_;
    int64_t total_ = 0;
    size_t next_ = 0; // next word to load
    uint32_t cur_ = 0;
    unsigned left_ = 0;
    bool overrun_ = false;
};

// Nibble-coded integer of layout-3 bit-length code text: 4-bit groups, least
// significant first, each followed by a continuation bit; sign-extended from
// the top bit of the last group. More than 8 groups is malformed: ok = false.
int32_t readNibbleInt(CodeTextReader& reader, bool& ok);

// Significant bits of x: 0 for 0, 1 for 1, 2 for 2..3, ..., 32 for 2^31 and up.
inline unsigned bitLength(uint32_t x) {
    return x == 0 ? 0u : 32u - static_cast<unsigned>(__builtin_clz(x));
}

} // namespace jt_toolkit
