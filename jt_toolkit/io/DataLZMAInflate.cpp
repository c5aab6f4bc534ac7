#include "jt_toolkit/io/DataLZMAInflate.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "jt_toolkit/io/Limits.h"

namespace jt_toolkit {

namespace {

const char* codeErrorText(lzma_ret ret) {
    switch (ret) {
    case LZMA_MEM_ERROR: return "lzma_code(): memory allocation failed";
    case LZMA_FORMAT_ERROR: return "lzma_code(): the input is not in the .xz format";
    case LZMA_OPTIONS_ERROR: return "lzma_code(): unsupported compression options";
    case LZMA_DATA_ERROR: return "lzma_code(): compressed file is corrupt";
    case LZMA_BUF_ERROR: return "lzma_code(): compressed file is truncated or otherwise corrupt";
    default: return "lzma_code(): unknown error, possibly a bug";
    }
}

} // namespace

DataLZMAInflate::DataLZMAInflate(DataReader* source, int32_t compressedCount)
    : source_(source), remaining_(compressedCount > 0 ? compressedCount : 0) {
    std::memset(&stream_, 0, sizeof(stream_));
    if (!source_ || compressedCount < 0) return;
    if (compressedCount > source_->bytesLeft()) return;
    const lzma_ret ret = lzma_stream_decoder(&stream_, UINT64_MAX, LZMA_CONCATENATED);
    if (ret != LZMA_OK) {
        if (ret == LZMA_MEM_ERROR) error_ = "lzma_stream_decoder(): memory allocation failed";
        else if (ret == LZMA_OPTIONS_ERROR) error_ = "lzma_stream_decoder(): unsupported decompressor flags";
        else error_ = "lzma_stream_decoder(): Unknown error, possibly a bug";
        lzma_end(&stream_);
        return;
    }
    initialised_ = true;
    in_.assign(kBufferBytes, 0);
    out_.assign(kBufferBytes, 0);
    ok_ = true;
}

DataLZMAInflate::~DataLZMAInflate() {
    if (initialised_) lzma_end(&stream_);
}

int32_t DataLZMAInflate::refill() {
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
            stream_.avail_in = static_cast<size_t>(n);
            chunkHeld_ = n;
        }
        const lzma_ret ret = lzma_code(&stream_, LZMA_RUN);
        if (ret == LZMA_STREAM_END) {
            ended_ = true;
            break;
        }
        if (ret != LZMA_OK) {
            std::cerr << codeErrorText(ret) << std::endl;
            failed_ = true;
            return 0;
        }
        if (stream_.avail_in == 0) chunkHeld_ = 0;
    }
    return kBufferBytes - static_cast<int32_t>(stream_.avail_out);
}

bool DataLZMAInflate::read(void* dst, int32_t n) {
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

bool DataLZMAInflate::skip(int32_t n) {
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

int32_t DataLZMAInflate::tell() {
    const uint64_t total = stream_.total_out - static_cast<uint64_t>(outAvailable_);
    return static_cast<int32_t>(static_cast<uint32_t>(total));
}

int64_t DataLZMAInflate::bytesLeft() {
    if (!ok_) return 0;
    if (ended_ || failed_) return outAvailable_;
    const int64_t pending = static_cast<int64_t>(remaining_) + static_cast<int64_t>(stream_.avail_in);
    constexpr int64_t kCap = int64_t(1) << 48;
    const int64_t bound = pending > kCap / limits::kMaxXzRatio ? kCap : pending * limits::kMaxXzRatio;
    // The decoder may hold decoded bytes that did not fit the output buffer.
    return outAvailable_ + bound + kBufferBytes;
}

} // namespace jt_toolkit
