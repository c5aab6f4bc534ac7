#pragma once
// Decoder of a zlib stream: the two-byte header, DEFLATE blocks (stored,
// fixed and dynamic Huffman codes) and the Adler-32 trailer, whose value it
// hands out for the caller to compare with the data's sum.
//
// It decodes from one run of compressed bytes that only grows at its end
// and stops where the output is full or the bytes run out, resuming at the
// next call. What it accepts, refuses and delivers before stopping is what
// zlib's inflate does with a 32 KB window: a stream it refuses yields no
// bytes beyond the symbol before the fault; after the output fills, the
// next symbol is still decoded and checked (so its fault shows in the same
// call), and it stops short only of output.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace jt_toolkit {

class DeflateDecoder {
public:
    // The bytes before the output that a match may reach back to.
    static constexpr size_t kWindowBytes = 32768;

    enum class Result {
        OutputFull, // the room is used up
        NeedInput,  // more compressed bytes are needed to go on
        End,        // the trailer was read
        Fail        // a fault in the stream
    };

    // One entry of a decoding table: a symbol's value, its code's length in
    // bits and what it is (literal, length or distance with its extra bits,
    // end of block, a fault, or a pointer to a second-level table).
    struct Entry {
        uint16_t value;
        uint8_t bits;
        uint8_t op;
    };

    DeflateDecoder();
    ~DeflateDecoder();
    DeflateDecoder(const DeflateDecoder&) = delete;
    DeflateDecoder& operator=(const DeflateDecoder&) = delete;

    // in[0, inSize): the compressed bytes so far; each call sees those of
    // the call before at the same offsets (less what dropInput dropped),
    // perhaps with more after them. out: room bytes to write; the
    // min(totalOut(), kWindowBytes) bytes before out must be the output so
    // far. produced: the bytes written.
    Result run(const uint8_t* in, size_t inSize, uint8_t* out, size_t room, size_t& produced);

    uint64_t totalOut() const { return totalOut_; }
    // Whole input bytes passed so far (the offset in the run of bytes).
    size_t consumedBytes() const { return static_cast<size_t>(bitOffset_ >> 3); }
    // Tells the decoder that the first n bytes (at most consumedBytes())
    // were dropped from the front of the run.
    void dropInput(size_t n) { bitOffset_ -= static_cast<uint64_t>(n) << 3; }
    // The trailer's checksum, valid once run answered End.
    uint32_t trailer() const { return trailer_; }

private:
    struct DynamicTables;
    enum class State { Header, BlockHeader, Stored, Codes, Trailer, Done, Failed };

    State state_ = State::Header;
    bool lastBlock_ = false;
    uint64_t bitOffset_ = 0;  // input bits consumed
    uint64_t totalOut_ = 0;
    uint32_t storedLeft_ = 0; // bytes of the stored block still to copy
    // Output decoded but not yet written for want of room: a match of
    // pendingLength bytes at pendingDistance, or a literal (distance 0).
    uint32_t pendingLength_ = 0;
    uint32_t pendingDistance_ = 0;
    uint8_t pendingLiteral_ = 0;
    uint32_t trailer_ = 0;
    const Entry* literals_ = nullptr; // the block's literal/length table
    const Entry* distances_ = nullptr;
    std::unique_ptr<DynamicTables> dynamic_;
};

} // namespace jt_toolkit
