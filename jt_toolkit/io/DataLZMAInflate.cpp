/*
 * Decodes xz data through liblzma, one pair of buffers at a time. The constructor sets up the
 * decoder only once the base class finds the compressed count usable, each step then runs
 * lzma_code on the caller's buffers, and the destructor frees the decoder. All of them share
 * stream_, which carries liblzma's state from one step to the next.
 */
#include "jt_toolkit/io/DataLZMAInflate.h"

#include <cstring>

#include "jt_toolkit/io/Limits.h"
#include "jt_toolkit/io/Diagnostics.h"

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
    : InflatingReader(source, compressedCount, limits::kMaxXzRatio) {
    // Comes before the early return because totalOut() reads stream_.total_out, which must be 0
    // even when no decoder is set up.
    std::memset(&stream_, 0, sizeof(stream_));
    if (!countUsable()) return;
    // UINT64_MAX sets no memory limit on the decoder.
    const lzma_ret ret = lzma_stream_decoder(&stream_, UINT64_MAX, LZMA_CONCATENATED);
    if (ret != LZMA_OK) {
        if (ret == LZMA_MEM_ERROR) error_ = "lzma_stream_decoder(): memory allocation failed";
        else if (ret == LZMA_OPTIONS_ERROR) error_ = "lzma_stream_decoder(): unsupported decompressor flags";
        else error_ = "lzma_stream_decoder(): Unknown error, possibly a bug";
        lzma_end(&stream_);
        return;
    }
    // Set only on success: the failure path has already called lzma_end, and the destructor must
    // not rely on a decoder that was never set up.
    initialised_ = true;
    ready();
}

DataLZMAInflate::~DataLZMAInflate() {
    if (initialised_) lzma_end(&stream_);
}

InflatingReader::Step DataLZMAInflate::step(const uint8_t*& in, size_t& inAvail, uint8_t*& out,
                                            size_t& outRoom) {
    stream_.next_in = in;
    stream_.avail_in = inAvail;
    stream_.next_out = out;
    stream_.avail_out = outRoom;
    const lzma_ret ret = lzma_code(&stream_, LZMA_RUN);
    in = stream_.next_in;
    // The counts go back with the pointers, before ret is looked at, so the caller sees what was
    // used and made even when the step ends or fails.
    inAvail = stream_.avail_in;
    out = stream_.next_out;
    outRoom = stream_.avail_out;
    if (ret == LZMA_STREAM_END) return Step::End;
    if (ret != LZMA_OK) {
        logWarning() << codeErrorText(ret);
        return Step::Fail;
    }
    return Step::Progress;
}

} // namespace jt_toolkit
