#include "jt_toolkit/io/DataFileReader.h"

namespace jt_toolkit {

DataFileReader::DataFileReader(std::istream* stream, int64_t start) : stream_(stream) {
    if (!stream_) return;
    // Learn the stream's length once, so counts can be checked against it.
    if (*stream_) {
        const std::streampos here = stream_->tellg();
        if (here != std::streampos(-1)) {
            stream_->seekg(0, std::ios::end);
            const std::streampos end = stream_->tellg();
            if (end != std::streampos(-1)) size_ = static_cast<int64_t>(end);
            stream_->seekg(here);
        }
        stream_->clear(stream_->rdstate() & ~std::ios::eofbit);
    }
    if (start != -1) {
        // A negative offset cannot be sought; leave the stream failed.
        if (start < 0) stream_->setstate(std::ios::failbit);
        else stream_->seekg(static_cast<std::streamoff>(start), std::ios::beg);
    }
}

bool DataFileReader::read(void* dst, int32_t n) {
    if (!stream_ || n < 0) return false;
    stream_->read(static_cast<char*>(dst), n);
    return stream_->gcount() == n && !stream_->eof() && !stream_->fail();
}

bool DataFileReader::skip(int32_t n) {
    if (!stream_) return false;
    // A seek the stream cannot perform leaves it failed, so the next read
    // fails; the skip itself only reports the end-of-file state.
    stream_->seekg(n, std::ios::cur);
    return !stream_->eof();
}

int32_t DataFileReader::tell() {
    if (!stream_) return -1;
    const std::streampos p = stream_->tellg();
    if (p == std::streampos(-1)) return -1;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(p)));
}

int64_t DataFileReader::bytesLeft() {
    if (!stream_ || size_ < 0 || !*stream_) return 0;
    const std::streampos p = stream_->tellg();
    if (p == std::streampos(-1)) return 0;
    const int64_t left = size_ - static_cast<int64_t>(p);
    return left > 0 ? left : 0;
}

} // namespace jt_toolkit
