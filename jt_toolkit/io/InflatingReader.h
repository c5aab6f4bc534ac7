#pragma once
// Common part of the readers that present a compressed region as a plain
// byte stream: a known number of compressed bytes is fetched from a source
// reader in chunks of at most 32768 bytes and decoded into a 32768-byte
// output buffer, from which read, skip and tell are served. A refill of
// the buffer is virtual; by default it calls one virtual decoding step
// (xz) per input chunk.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "jt_toolkit/io/DataReader.h"

namespace jt_toolkit {

class InflatingReader : public DataReader {
public:
    static constexpr int32_t kBufferBytes = 32768;

    InflatingReader(const InflatingReader&) = delete;
    InflatingReader& operator=(const InflatingReader&) = delete;

    // False when the reader could not be set up; every read then fails.
    bool ok() const { return ok_; }

    // Forward: passes n decompressed bytes. Backward: only within the bytes
    // consumed from the output buffer since its last refill.
    bool skip(int32_t n) override;
    // Decompressed bytes consumed so far (low 32 bits).
    int32_t tell() override;
    // Upper bound: output still held plus the compressed bytes not yet
    // decoded times the largest expansion the format allows.
    int64_t bytesLeft() override;

protected:
    enum class Step { Progress, End, Fail };

    // source: positioned at the first compressed byte; not owned, must
    // outlive this reader. maxRatio: the largest expansion of the format.
    // historyBytes: room kept before the output buffer, for a decoder that
    // keeps its earlier output there (see keepHistory).
    InflatingReader(DataReader* source, int32_t compressedCount, int64_t maxRatio, int32_t historyBytes = 0);
    ~InflatingReader() override = default;

    // Whether the compressed count can be fetched at all (not negative and
    // within what the source still holds); checked before the decoder is set up.
    bool countUsable() const { return usable_; }
    // Called by the derived constructor once its decoder is set up;
    // chunkBuffer: whether fetch needs a buffer of its own for a source
    // that does not hold its bytes.
    void ready(bool chunkBuffer = true);

    // One decoding step from in (inAvail bytes) into out (outRoom bytes);
    // advances the four values by what it consumed and produced. Only the
    // default refill calls it.
    virtual Step step(const uint8_t*&, size_t&, uint8_t*&, size_t&) { return Step::Fail; }
    // Decoded bytes produced in all.
    virtual uint64_t totalOut() const = 0;
    // Compressed bytes fetched and not yet decoded.
    virtual int64_t heldInput() const { return static_cast<int64_t>(availIn_); }

    bool readMore(void* dst, int32_t n) override;

    // Fills the output buffer from its start; the bytes produced, 0 on failure
    // or at the end of the data (what a failing refill produced is dropped).
    // Called only while neither finished() nor the reader is unusable.
    virtual int32_t refill();

    // The output buffer (kBufferBytes).
    uint8_t* output() { return outStart_; }
    // Before a refill: puts the last `keep` bytes (at most historyBytes) of
    // the output so far, whose last refill produced `produced` bytes, just
    // before the output buffer. The buffer gets that room at the first call
    // (a stream that ends in one refill never needs it), so output() moves.
    void keepHistory(int32_t produced, size_t keep);
    // The next chunk of compressed bytes (n of them, at most kBufferBytes):
    // where they lie in the source, or read into buffer when given and the
    // source does not hold its bytes. Null with n == 0 when all were
    // fetched; null with n != 0 when the source failed (the reader is then
    // failed).
    const uint8_t* fetch(int32_t& n, uint8_t* buffer);
    bool holdsSource() const { return inPlace_; }
    // Compressed bytes not yet fetched.
    int32_t remainingCount() const { return remaining_; }
    void setEnded() { ended_ = true; }
    void setFailed() { failed_ = true; }
    bool finished() const { return ended_ || failed_; }

private:
    // Copies the next n decompressed bytes to dst, or passes over them when
    // dst is null, refilling as often as needed.
    bool take(uint8_t* dst, int32_t n);

    DataReader* source_;
    int32_t remaining_;      // compressed bytes not yet fetched
    const int64_t maxRatio_;
    bool usable_ = false;
    // Allocated uninitialised: every byte is written before it is read. No
    // input buffer when the source holds its bytes: they are decoded where
    // they lie.
    bool inPlace_ = false;
    std::unique_ptr<uint8_t[]> in_;
    std::unique_ptr<uint8_t[]> out_;
    uint8_t* outStart_ = nullptr;
    const int32_t historyBytes_;
    const uint8_t* nextIn_ = nullptr;
    size_t availIn_ = 0;     // undecoded bytes of the chunk held
    // The window holds the output buffer's unread bytes.
    bool ok_ = false;
    bool ended_ = false;  // end of the compressed stream seen
    bool failed_ = false; // a decoding error or a short fetch seen
};

} // namespace jt_toolkit
