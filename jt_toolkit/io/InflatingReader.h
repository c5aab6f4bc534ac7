#pragma once
// Common part of the readers that present a compressed region as a plain
// byte stream: a known number of compressed bytes is fetched from a source
// reader in chunks of at most 32768 bytes and decoded into a 32768-byte
// output buffer, from which read, skip and tell are served. The decoder
// itself (zlib, xz) is one virtual step, called once per refill.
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
    InflatingReader(DataReader* source, int32_t compressedCount, int64_t maxRatio);
    ~InflatingReader() override = default;

    // Whether the compressed count can be fetched at all (not negative and
    // within what the source still holds); checked before the decoder is set up.
    bool countUsable() const { return usable_; }
    // Called by the derived constructor once its decoder is set up.
    void ready();

    // One decoding step from in (inAvail bytes) into out (outRoom bytes);
    // advances the four values by what it consumed and produced.
    virtual Step step(const uint8_t*& in, size_t& inAvail, uint8_t*& out, size_t& outRoom) = 0;
    // Decoded bytes produced in all.
    virtual uint64_t totalOut() const = 0;

    bool readMore(void* dst, int32_t n) override;

private:
    // Fills the output buffer from its start; the bytes produced, 0 on failure
    // or at the end of the data (what a failing refill produced is dropped).
    int32_t refill();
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
    const uint8_t* nextIn_ = nullptr;
    size_t availIn_ = 0;     // undecoded bytes of the chunk held
    // The window holds the output buffer's unread bytes.
    bool ok_ = false;
    bool ended_ = false;  // end of the compressed stream seen
    bool failed_ = false; // a decoding error or a short fetch seen
};

} // namespace jt_toolkit
