#include "jt_toolkit/io/DataFileReader.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "jt_toolkit/io/LargeArrays.h"
#include "jt_toolkit/io/Workers.h"

namespace jt_toolkit {

// The reader keeps the stream position itself: asking a file stream for its
// position costs a system call, and tell and bytesLeft are asked for it for
// every element and every count read.
DataFileReader::DataFileReader(std::istream* stream, int64_t start) : stream_(stream) {
    if (!stream_) return;
    // Learn the stream's length once, so counts can be checked against it.
    if (*stream_) {
        const std::streampos here = stream_->tellg();
        if (here != std::streampos(-1)) {
            pos_ = static_cast<int64_t>(here);
            stream_->seekg(0, std::ios::end);
            const std::streampos end = stream_->tellg();
            if (end != std::streampos(-1)) size_ = static_cast<int64_t>(end);
            stream_->seekg(here);
        }
        stream_->clear(stream_->rdstate() & ~std::ios::eofbit);
    }
    if (start != -1) {
        // A negative offset cannot be sought; leave the stream failed.
        if (start < 0) {
            stream_->setstate(std::ios::failbit);
        } else {
            stream_->seekg(static_cast<std::streamoff>(start), std::ios::beg);
            pos_ = start;
        }
    }
    if (!*stream_) pos_ = -1;
}

DataFileReader::DataFileReader(std::istream* stream, int64_t start, int64_t knownSize)
    : DataFileReader(knownSize >= 0 && start >= 0 ? nullptr : stream, knownSize >= 0 && start >= 0 ? -1 : start) {
    if (stream_ || !stream) return; // learnt by the general constructor
    stream_ = stream;
    if (*stream_) stream_->clear(stream_->rdstate() & ~std::ios::eofbit);
    size_ = knownSize;
    stream_->seekg(static_cast<std::streamoff>(start), std::ios::beg);
    pos_ = *stream_ ? start : -1;
}

bool DataFileReader::readMore(void* dst, int32_t n) {
    if (!stream_ || n < 0) return false;
    // One stream read, taken from the stream's buffer directly: the bytes and
    // the stream states of istream::read (a stream that is not good fails
    // the read; a short read sets eof and fail), without building its sentry
    // for every value of a few bytes. The buffer throws when the system
    // refuses a read (a read at an offset the file system cannot reach);
    // istream::read would catch that and set badbit, and so does this.
    if (!stream_->good()) {
        stream_->setstate(std::ios::failbit);
        return false;
    }
    std::streamsize got = 0;
    try {
        got = stream_->rdbuf()->sgetn(static_cast<char*>(dst), n);
    } catch (...) {
        pos_ = -1;
        stream_->setstate(std::ios::badbit);
        return false;
    }
    if (pos_ >= 0) pos_ += got;
    if (got != n) {
        stream_->setstate(std::ios::eofbit | std::ios::failbit);
        return false;
    }
    return true;
}

namespace {

// Pieces read side by side are at least this large.
constexpr size_t kMinPieceBytes = size_t(2) << 20;

// All n bytes at offset of fd into dst, a short read or an error failing it.
bool preadAll(int fd, uint8_t* dst, size_t n, int64_t offset) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, dst, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        dst += got;
        n -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

// The n bytes at offset of fd into dst, in pieces of kMinPieceBytes or more
// side by side on up to threads threads, this one included
// (forHugePagePieces).
bool preadSideBySide(int fd, uint8_t* dst, size_t n, int64_t offset, unsigned threads) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(dst);
    std::atomic<bool> failed{false};
    forHugePagePieces(base, base + n, std::min<size_t>(threads, n / kMinPieceBytes),
                      [fd, dst, base, offset, &failed](uintptr_t from, uintptr_t to) {
                          const size_t at = from - base;
                          if (!preadAll(fd, dst + at, to - from, offset + static_cast<int64_t>(at)))
                              failed.store(true, std::memory_order_relaxed);
                      });
    return !failed.load(std::memory_order_relaxed);
}

} // namespace

bool DataFileReader::readBulk(void* dst, size_t n) {
    const unsigned threads = threadsOfThisThread();
    if (fd_ < 0 || threads <= 1 || n < kBulkReadBytes || !stream_ || !stream_->good() || pos_ < 0 || size_ < 0 ||
        static_cast<int64_t>(n) > size_ - pos_)
        return DataReader::readBulk(dst, n);
    const int64_t at = pos_;
    if (preadSideBySide(fd_, static_cast<uint8_t*>(dst), n, at, threads)) {
        stream_->seekg(static_cast<std::streamoff>(at + static_cast<int64_t>(n)), std::ios::beg);
        if (!stream_->fail()) {
            pos_ = at + static_cast<int64_t>(n);
            return true;
        }
        stream_->clear();
    }
    // The file did not hold the bytes its length promised (it changed
    // meanwhile): they are read again from the stream, in order, which then
    // fails as it does where nothing is read side by side.
    stream_->seekg(static_cast<std::streamoff>(at), std::ios::beg);
    pos_ = stream_->fail() ? -1 : at;
    return DataReader::readBulk(dst, n);
}

bool DataFileReader::skip(int32_t n) {
    if (!stream_) return false;
    // A seek the stream cannot perform leaves it failed, so the next read
    // fails; the skip itself only reports the end-of-file state.
    stream_->seekg(n, std::ios::cur);
    if (stream_->fail()) pos_ = -1;
    else if (pos_ >= 0) pos_ += n;
    return !stream_->eof();
}

int32_t DataFileReader::tell() {
    if (!stream_) return -1;
    // Once the stream has failed its position is whatever it reached; ask it
    // (a failed stream answers -1, as before).
    if (pos_ < 0 || stream_->fail()) {
        const std::streampos p = stream_->tellg();
        if (p == std::streampos(-1)) return -1;
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(p)));
    }
    return static_cast<int32_t>(static_cast<uint32_t>(pos_));
}

int64_t DataFileReader::bytesLeft() {
    if (!stream_ || size_ < 0 || !*stream_ || pos_ < 0) return 0;
    const int64_t left = size_ - pos_;
    return left > 0 ? left : 0;
}

} // namespace jt_toolkit
