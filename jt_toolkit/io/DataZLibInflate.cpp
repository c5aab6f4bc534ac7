#include "jt_toolkit/io/DataZLibInflate.h"

#include <cstring>

#include "jt_toolkit/io/Limits.h"

namespace jt_toolkit {

DataZLibInflate::DataZLibInflate(DataReader* source, int32_t compressedCount)
    : InflatingReader(source, compressedCount, limits::kMaxInflateRatio) {
    std::memset(&stream_, 0, sizeof(stream_));
    if (!countUsable()) return;
    if (inflateInit(&stream_) != Z_OK) return;
    initialised_ = true;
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
    const int ret = inflate(&stream_, Z_NO_FLUSH);
    const bool progress = stream_.avail_in != inAvail || stream_.avail_out != outRoom;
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
