#pragma once
// Code text read a variable number of bits at a time: the valid bits of the
// 32-bit words, most significant first, through a 64-bit window that holds
// the next avail() bits at its top and zeros below them. The decoders that
// take codes of a length known only once their first bits are seen (Huffman
// codes, the width prefixes of layout-1 bit-length code text) peek at the
// window, then consume what the code took.
#include <cstddef>
#include <cstdint>

namespace jt_toolkit {

class CodeBits {
public:
    // total: the count of valid bits; at most 32 * the words given.
    CodeBits(const uint32_t* words, int64_t total) : words_(words), remaining_(total < 0 ? 0 : total) {
        refill();
    }

    // Tops the window up to more than 32 bits while the code text lasts.
    void refill() {
        while (avail_ <= 32 && remaining_ > 0) {
            const int32_t n = remaining_ >= 32 ? 32 : static_cast<int32_t>(remaining_);
            const uint32_t word = words_[next_++] & (n == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> n));
            buf_ |= uint64_t(word) << (32 - avail_);
            avail_ += n;
            remaining_ -= n;
        }
    }
    uint64_t window() const { return buf_; }
    int32_t avail() const { return avail_; }
    // n <= avail(), n < 64.
    void consume(int32_t n) {
        buf_ <<= n;
        avail_ -= n;
    }
    // The next n bits (1 <= n <= 32, n <= avail()), first bit most significant.
    uint32_t take(int32_t n) {
        const uint32_t v = static_cast<uint32_t>(buf_ >> (64 - n));
        consume(n);
        return v;
    }
    // Drops the whole window.
    void consumeAll() {
        buf_ = 0;
        avail_ = 0;
    }
    bool exhausted() const { return avail_ == 0 && remaining_ == 0; }

private:
    const uint32_t* words_;
    int64_t remaining_;
    size_t next_ = 0;
    uint64_t buf_ = 0;
    int32_t avail_ = 0;
};

} // namespace jt_toolkit
