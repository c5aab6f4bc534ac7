/*
 * Serves reads from a byte array while keeping two positions: the file's own, which says where
 * bytes are taken from, and the reader's pos_, which bytesLeft() measures against size_. Reads and
 * skips move both by the same amount. The failed flag lives in the file, so a failure stops every
 * reader over it until it is cleared.
 */
#include "jt_toolkit/io/DataMemoryReader.h"

#include <cstring>

namespace jt_toolkit {

bool MemoryFile::readRaw(void* dst, int64_t n) {
    if (failed || n < 0) {
        failed = true;
        return false;
    }
    // A position past the end holds 0 bytes, not a negative number. With size 10, position 8 and n
    // 4, two bytes are copied, position becomes 10 and the file fails.
    const int64_t held = position < size ? size - position : 0;
    const int64_t got = n < held ? n : held;
    if (got > 0) std::memcpy(dst, data + position, static_cast<size_t>(got));
    position += got;
    if (got != n) failed = true;
    return got == n;
}

DataMemoryReader::DataMemoryReader(MemoryFile* file, int64_t start, int64_t knownSize) : file_(file) {
    if (knownSize >= 0 && start >= 0) {
        size_ = knownSize;
        if (!file_->failed) file_->position = start;
        pos_ = file_->failed ? -1 : start;
        return;
    }
    // The length learnt from the file, the position from where it stands.
    if (!file_->failed) {
        pos_ = file_->position;
        size_ = file_->size;
    }
    if (start != -1) {
        if (start < 0) {
            file_->failed = true;
        } else {
            if (!file_->failed) file_->position = start;
            pos_ = start;
        }
    }
    if (file_->failed) pos_ = -1;
}

// Callers have ruled out a negative n and a failed file. When nothing can be taken, at is the
// start of the data, so no pointer past the end is formed.
inline bool DataMemoryReader::take(int32_t n, const uint8_t*& at) {
    MemoryFile& f = *file_;
    const int64_t held = f.position < f.size ? f.size - f.position : 0;
    const int64_t got = n < held ? n : held;
    at = got > 0 ? f.data + f.position : f.data;
    f.position += got;
    if (pos_ >= 0) pos_ += got;
    if (got != n) {
        f.failed = true;
        return false;
    }
    return true;
}

bool DataMemoryReader::readMore(void* dst, int32_t n) {
    MemoryFile& f = *file_;
    // Subtracting n from size cannot overflow, as adding it to a position near INT64_MAX could; n
    // < 0 must be tested first for that.
    if (n < 0 || f.failed || f.position > f.size - n) return readShort(dst, n);
    // All n bytes are there: most reads are of one number.
    const uint8_t* src = f.data + f.position;
    copyReadBytes(dst, src, n);
    f.position += n;
    if (pos_ >= 0) pos_ += n;
    return true;
}

bool DataMemoryReader::readShort(void* dst, int32_t n) {
    if (n < 0 || file_->failed) return false;
    const uint8_t* at = nullptr;
    const int64_t before = file_->position;
    const bool whole = take(n, at);
    // take() tells only whether all bytes were there, so the number to copy comes from how far the
    // position moved.
    const int64_t got = file_->position - before;
    if (got > 0) std::memcpy(dst, at, static_cast<size_t>(got));
    return whole;
}

const uint8_t* DataMemoryReader::readInPlace(int32_t n) {
    if (n < 0 || file_->failed) return nullptr;
    const uint8_t* at = nullptr;
    return take(n, at) ? at : nullptr;
}

// Returns true even when the move fails; the failure shows in the file's state and in the next
// read.
bool DataMemoryReader::skip(int32_t n) {
    MemoryFile& f = *file_;
    if (!f.failed) {
        // A move before the start, or past what a position can hold, fails
        // and leaves the position.
        if (n < 0 ? f.position + n < 0 : f.position > INT64_MAX - n) f.failed = true;
        else f.position += n;
    }
    // A failed move drops pos_ for good: after clear(), tell() falls back on the file's position,
    // while bytesLeft() stays 0.
    if (f.failed) pos_ = -1;
    else if (pos_ >= 0) pos_ += n;
    return true;
}

int32_t DataMemoryReader::tell() {
    if (file_->failed) return -1;
    const int64_t p = pos_ >= 0 ? pos_ : file_->position;
    // Keeps the low 32 bits, so position 3000000000 comes back as -1294967296.
    return static_cast<int32_t>(static_cast<uint32_t>(p));
}

int64_t DataMemoryReader::bytesLeft() {
    if (size_ < 0 || file_->failed || pos_ < 0) return 0;
    const int64_t left = size_ - pos_;
    return left > 0 ? left : 0;
}

} // namespace jt_toolkit
