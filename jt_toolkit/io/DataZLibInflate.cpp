#include "jt_toolkit/io/DataZLibInflate.h"

#include <algorithm>
#include <cstring>

#include "jt_toolkit/io/Limits.h"

namespace jt_toolkit {

DataZLibInflate::DataZLibInflate(DataReader* source, int32_t compressedCount)
    : source_(source), remaining_(compressedCount > 0 ? compressedCount : 0) {
    std::memset(&stream_, 0, sizeof(stream_));
    if (!source_ || compressedCount < 0) return;
    // The compressed bytes must lie within what the source still holds.
    if (compressedCount > source_->bytesLeft()) return;
    if (inflateInit(&stream_) != Z_OK) return;
    initialised_ = true;
    in_.assign(kBufferBytes, 0);
    out_.assign(kBufferBytes, 0);
    ok_ = true;
}

DataZLibInflate::~DataZLibInflate() {
    if (initialised_) inflateEnd(&stream_);
}

int32_t DataZLibInflate::refill() {
    if (!ok_ || ended_ || failed_) return 0;
    stream_.next_out = out_.data();
    stream_.avail_out = kBufferBytes;
    while (stream_.avail_out != 0) {
        if (chunkHeld_ == 0) {
            if (remaining_ == 0) break;
            const int32_t n = std::min(remaining_, kBufferBytes);
            if (!source_->read(in_.data(), n)) {
                failed_ = true;
                return 0;
            }
            remaining_ -= n;
            stream_.next_in = in_.data();
            stream_.avail_in = static_cast<uInt>(n);
            chunkHeld_ = n;
        }
        const uInt inBefore = stream_.avail_in;
        const uInt outBefore = stream_.avail_out;
        const int ret = inflate(&stream_, Z_NO_FLUSH);
        if (ret == Z_STREAM_END) {
            ended_ = true;
            break;
        }
        // Z_NEED_DICT, Z_DATA_ERROR, Z_MEM_ERROR and anything that makes no
        // progress end the data; what this refill produced is dropped.
        if (ret != Z_OK || (stream_.avail_in == inBefore && stream_.avail_out == outBefore)) {
            failed_ = true;
            return 0;
        }
        if (stream_.avail_in == 0) chunkHeld_ = 0;
    }
    return kBufferBytes - static_cast<int32_t>(stream_.avail_out);
}

bool DataZLibInflate::read(void* dst, int32_t n) {
    if (!ok_ || n < 0) return false;
    uint8_t* d = static_cast<uint8_t*>(dst);
    while (outAvailable_ < n) {
        if (outAvailable_ > 0) {
            std::memcpy(d, out_.data() + outPos_, static_cast<size_t>(outAvailable_));
            d += outAvailable_;
            n -= outAvailable_;
            outPos_ += outAvailable_;
            outAvailable_ = 0;
        }
        const int32_t produced = refill();
        if (produced == 0) return false;
        outPos_ = 0;
        outAvailable_ = produced;
    }
    if (n > 0) std::memcpy(d, out_.data() + outPos_, static_cast<size_t>(n));
    outPos_ += n;
    outAvailable_ -= n;
    return true;
}

bool DataZLibInflate::skip(int32_t n) {
    if (!ok_) return false;
    if (n < 0) {
        const int64_t back = -static_cast<int64_t>(n);
        if (back > outPos_) return false; // those bytes are no longer held
        outPos_ -= static_cast<int32_t>(back);
        outAvailable_ += static_cast<int32_t>(back);
        return true;
    }
    while (n > outAvailable_) {
        n -= outAvailable_;
        outPos_ += outAvailable_;
        outAvailable_ = 0;
        const int32_t produced = refill();
        if (produced == 0) return false;
        outPos_ = 0;
        outAvailable_ = produced;
    }
    outPos_ += n;
    outAvailable_ -= n;
    return true;
}

int32_t DataZLibInflate::tell() {
    const uint64_t total = static_cast<uint64_t>(stream_.total_out) - static_cast<uint64_t>(outAvailable_);
    return static_cast<int32_t>(static_cast<uint32_t>(total));
}

int64_t DataZLibInflate::bytesLeft() {
    if (!ok_) return 0;
    if (ended_ || failed_) return outAvailable_;
    const int64_t pending = static_cast<int64_t>(remaining_) + static_cast<int64_t>(stream_.avail_in);
    constexpr int64_t kCap = int64_t(1) << 48;
    const int64_t bound = pending > kCap / limits::kMaxInflateRatio ? kCap : pending * limits::kMaxInflateRatio;
    // zlib may also hold decoded bytes internally that did not fit the output.
    return outAvailable_ + bound + kBufferBytes;
}

} // namespace jt_toolkit
