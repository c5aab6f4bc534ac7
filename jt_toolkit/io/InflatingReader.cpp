/*
 * Turns a counted run of compressed bytes from a source reader into a plain readable stream, one
 * output buffer at a time. Construction only checks and records; reads and skips fail until
 * ready() has allocated the buffers. From then on take() serves bytes from the current window and
 * calls refill() when it runs dry, which pulls input through fetch() and hands it to step() for
 * decoding. A failure is sticky: no further refill happens, though bytes already in the window
 * stay readable.
 */
#include "jt_toolkit/io/InflatingReader.h"

#include <algorithm>
#include <cstring>

namespace jt_toolkit {

InflatingReader::InflatingReader(DataReader* source, int32_t compressedCount, int64_t maxRatio,
                                 int32_t historyBytes)
    : source_(source), remaining_(compressedCount > 0 ? compressedCount : 0), maxRatio_(maxRatio),
      historyBytes_(historyBytes > 0 ? historyBytes : 0) {
    // The compressed bytes must lie within what the source still holds.
    usable_ = source_ && compressedCount >= 0 && compressedCount <= source_->bytesLeft();
    // The decompressed numbers are in the byte order of the data around them.
    if (source_) setBigEndian(source_->bigEndian());
    inPlace_ = source_ && source_->holdsBytes();
}

// Without chunkBuffer, and with a source that can't be read in place, fetch() has no buffer of its
// own, so its caller must pass one.
void InflatingReader::ready(bool chunkBuffer) {
    if (!inPlace_ && chunkBuffer) in_.reset(new uint8_t[kBufferBytes]);
    out_.reset(new uint8_t[kBufferBytes]);
    outStart_ = out_.get();
    ok_ = true;
}

// Puts the last keep bytes of output directly before outStart_, so the next refill continues them
// in memory. The first call has no room there and moves to a larger allocation, so keep must not
// exceed produced then.
void InflatingReader::keepHistory(int32_t produced, size_t keep) {
    if (keep > static_cast<size_t>(historyBytes_)) keep = static_cast<size_t>(historyBytes_);
    const uint8_t* from = outStart_ + produced - keep;
    if (outStart_ == out_.get()) {
        std::unique_ptr<uint8_t[]> larger(new uint8_t[static_cast<size_t>(historyBytes_) + kBufferBytes]);
        uint8_t* start = larger.get() + historyBytes_;
        std::memcpy(start - keep, from, keep);
        out_ = std::move(larger);
        outStart_ = start;
        return;
    }
    // The ranges overlap when produced is less than keep, hence memmove.
    std::memmove(outStart_ - keep, from, keep);
}

const uint8_t* InflatingReader::fetch(int32_t& n, uint8_t* buffer) {
    n = std::min(remaining_, kBufferBytes);
    // A null result with failed_ unset means the input is used up, which refill() tells apart from
    // a failed read.
    if (n == 0) return nullptr;
    const uint8_t* chunk = nullptr;
    if (inPlace_) {
        chunk = source_->readInPlace(n);
    } else {
        if (!buffer) buffer = in_.get();
        if (buffer && source_->read(buffer, n)) chunk = buffer;
    }
    if (!chunk) {
        failed_ = true;
        return nullptr;
    }
    remaining_ -= n;
    return chunk;
}

int32_t InflatingReader::refill() {
    uint8_t* out = outStart_;
    size_t outRoom = kBufferBytes;
    while (outRoom != 0) {
        if (availIn_ == 0) {
            int32_t n = 0;
            const uint8_t* chunk = fetch(n, nullptr);
            if (!chunk) {
                if (failed_) return 0;
                break;
            }
            nextIn_ = chunk;
            availIn_ = static_cast<size_t>(n);
        }
        const Step s = step(nextIn_, availIn_, out, outRoom);
        if (s == Step::End) {
            ended_ = true;
            break;
        }
        if (s == Step::Fail) {
            failed_ = true;
            // Output already decoded in this pass is dropped with the failure.
            return 0;
        }
    }
    return kBufferBytes - static_cast<int32_t>(outRoom);
}

bool InflatingReader::take(uint8_t* dst, int32_t n) {
    while (windowLeft_ < n) {
        if (windowLeft_ > 0) {
            if (dst) {
                std::memcpy(dst, window_, static_cast<size_t>(windowLeft_));
                dst += windowLeft_;
            }
            // With 3 bytes left and n = 10, those 3 are delivered and 7 remain for the next
            // window. If that refill yields nothing, the call fails with the 3 already consumed.
            n -= windowLeft_;
            window_ += windowLeft_;
            windowLeft_ = 0;
        }
        const int32_t produced = ok_ && !ended_ && !failed_ ? refill() : 0;
        if (produced == 0) return false;
        window_ = outStart_;
        windowLeft_ = produced;
    }
    if (dst && n > 0) std::memcpy(dst, window_, static_cast<size_t>(n));
    window_ += n;
    windowLeft_ -= n;
    return true;
}

bool InflatingReader::readMore(void* dst, int32_t n) {
    if (!ok_ || n < 0) return false;
    return take(static_cast<uint8_t*>(dst), n);
}

bool InflatingReader::skip(int32_t n) {
    if (!ok_) return false;
    if (n < 0) {
        const int64_t back = -static_cast<int64_t>(n);
        // Only the bytes consumed since the last refill are still held.
        if (!window_ || back > window_ - outStart_) return false;
        window_ -= back;
        windowLeft_ += static_cast<int32_t>(back);
        return true;
    }
    return take(nullptr, n);
}

int32_t InflatingReader::tell() {
    const uint64_t total = totalOut() - static_cast<uint64_t>(windowLeft_);
    // Only the low 32 bits of the position survive.
    return static_cast<int32_t>(static_cast<uint32_t>(total));
}

// An upper estimate until the stream ends or fails, then the exact count.
int64_t InflatingReader::bytesLeft() {
    if (!ok_) return 0;
    if (ended_ || failed_) return windowLeft_;
    const int64_t pending = static_cast<int64_t>(remaining_) + heldInput();
    constexpr int64_t kCap = int64_t(1) << 48;
    // Comparing by division keeps the product from overflowing; maxRatio_ must not be zero. With a
    // ratio of 1000, 20 pending bytes give 20000.
    const int64_t bound = pending > kCap / maxRatio_ ? kCap : pending * maxRatio_;
    // The decoder may hold decoded bytes that did not fit the output buffer.
    return windowLeft_ + bound + kBufferBytes;
}

} // namespace jt_toolkit
