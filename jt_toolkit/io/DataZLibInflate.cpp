#include "jt_toolkit/io/DataZLibInflate.h"

#include <cstring>

#include "jt_toolkit/io/Adler32.h"
#include "jt_toolkit/io/Limits.h"

namespace jt_toolkit {

DataZLibInflate::DataZLibInflate(DataReader* source, int32_t compressedCount)
    : InflatingReader(source, compressedCount, limits::kMaxInflateRatio) {
    std::memset(&stream_, 0, sizeof(stream_));
    if (!countUsable()) return;
    if (inflateInit(&stream_) != Z_OK) return;
    initialised_ = true;
#if ZLIB_VERNUM >= 0x1290
    ownCheck_ = inflateValidate(&stream_, 0) == Z_OK;
#endif
    ready();
}

DataZLibInflate::~DataZLibInflate() {
    if (initialised_) inflateEnd(&stream_);
}

InflatingReader::Step DataZLibInflate::step(const uint8_t*& in, size_t& inAvail, uint8_t*& out,
                                            size_t& outRoom) {
    stream_.next_in = const_cast<Bytef*>(in);
    stream_.avail_in = static_cast<uInt>(inAvail);
    stream_.next_out = out;
    stream_.avail_out = static_cast<uInt>(outRoom);
    // Z_FINISH: a stream that ends within this call needs no sliding window
    // (zlib then neither allocates one nor copies the output into it); one
    // that does not end gets its window and goes on as with Z_NO_FLUSH, the
    // call answering Z_BUF_ERROR instead of Z_OK. The bytes are the same.
    int ret = inflate(&stream_, Z_FINISH);
    const size_t taken = inAvail - stream_.avail_in;
    const size_t produced = outRoom - stream_.avail_out;
    const bool progress = taken != 0 || produced != 0;
    if (ret == Z_BUF_ERROR) ret = Z_OK;
    if (ownCheck_) {
        check_ = adler32Update(check_, out, produced);
        for (size_t i = taken > 4 ? taken - 4 : 0; i < taken; ++i) lastIn_ = (lastIn_ << 8) | in[i];
        // The trailer holds the checksum high byte first.
        if (ret == Z_STREAM_END && lastIn_ != check_) ret = Z_DATA_ERROR;
    }
    in = stream_.next_in;
    inAvail = stream_.avail_in;
    out = stream_.next_out;
    outRoom = stream_.avail_out;
    if (ret == Z_STREAM_END) return Step::End;
    // Z_NEED_DICT, Z_DATA_ERROR, Z_MEM_ERROR and anything that makes no
    // progress end the data.
    if (ret != Z_OK || !progress) return Step::Fail;
    return Step::Progress;
}

} // namespace jt_toolkit
