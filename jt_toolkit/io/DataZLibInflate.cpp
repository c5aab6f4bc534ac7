#include "jt_toolkit/io/DataZLibInflate.h"

#include <algorithm>
#include <cstring>

#include "jt_toolkit/io/Adler32.h"
#include "jt_toolkit/io/Limits.h"

namespace jt_toolkit {

DataZLibInflate::DataZLibInflate(DataReader* source, int32_t compressedCount)
    : InflatingReader(source, compressedCount, limits::kMaxInflateRatio,
                      static_cast<int32_t>(DeflateDecoder::kWindowBytes)) {
    if (!countUsable()) return;
    ready(false);
}

DataZLibInflate::~DataZLibInflate() = default;

void DataZLibInflate::keepUndecoded(size_t more) {
    const size_t drop = decoder_.consumedBytes();
    const size_t keep = inSize_ - drop;
    const size_t need = keep + more;
    if (need > bufferSize_) {
        // Exactly the first chunk (most streams are one); later room for
        // whole chunks beside what is kept.
        const size_t size = bufferSize_ == 0 ? need : std::max(need, keep + 2 * size_t(kBufferBytes));
        std::unique_ptr<uint8_t[]> grown(new uint8_t[size]);
        if (keep) std::memcpy(grown.get(), input_ + drop, keep);
        buffer_ = std::move(grown);
        bufferSize_ = size;
    } else if (keep && drop) {
        std::memmove(buffer_.get(), input_ + drop, keep);
    }
    decoder_.dropInput(drop);
    buffered_ = true;
    input_ = buffer_.get();
    inSize_ = keep;
}

bool DataZLibInflate::fetchMore() {
    int32_t n = 0;
    if (!buffered_ && holdsSource()) {
        const uint8_t* chunk = fetch(n, nullptr);
        if (!chunk) return false;
        if (inSize_ == 0 || chunk == input_ + inSize_) {
            if (inSize_ == 0) input_ = chunk;
            inSize_ += static_cast<size_t>(n);
            return true;
        }
        // Not where the bytes before it lie: from now on copied.
        keepUndecoded(static_cast<size_t>(n));
        std::memcpy(buffer_.get() + inSize_, chunk, static_cast<size_t>(n));
        inSize_ += static_cast<size_t>(n);
        return true;
    }
    // Room for the next chunk: what the count still holds, at most a chunk.
    keepUndecoded(static_cast<size_t>(std::min(remainingCount(), kBufferBytes)));
    uint8_t* const to = buffer_.get() + inSize_;
    const uint8_t* chunk = fetch(n, to);
    if (!chunk) return false;
    if (chunk != to) std::memcpy(to, chunk, static_cast<size_t>(n));
    inSize_ += static_cast<size_t>(n);
    return true;
}

int32_t DataZLibInflate::refill() {
    // The decoder reaches back into the output before: the last 32 KB made
    // go in front of the buffer.
    if (lastProduced_ > 0) {
        const uint64_t made = decoder_.totalOut();
        keepHistory(lastProduced_, made < DeflateDecoder::kWindowBytes ? static_cast<size_t>(made)
                                                                        : DeflateDecoder::kWindowBytes);
    }
    uint8_t* const start = output();
    uint8_t* out = start;
    size_t room = kBufferBytes;
    bool end = false;
    for (;;) {
        size_t produced = 0;
        const DeflateDecoder::Result r = decoder_.run(input_, inSize_, out, room, produced);
        out += produced;
        room -= produced;
        if (r == DeflateDecoder::Result::OutputFull) break;
        if (r == DeflateDecoder::Result::Fail) {
            setFailed();
            return 0;
        }
        if (r == DeflateDecoder::Result::End) {
            end = true;
            break;
        }
        // More input: fetched at once unless the buffer is full, when the
        // next refill fetches it.
        if (room == 0) break;
        if (!fetchMore()) {
            if (finished()) return 0;
            break;
        }
    }
    lastProduced_ = static_cast<int32_t>(out - start);
    check_ = adler32Update(check_, start, static_cast<size_t>(lastProduced_));
    if (end) {
        // The trailer must hold the sum of all the data.
        if (check_ != decoder_.trailer()) {
            setFailed();
            return 0;
        }
        setEnded();
    }
    return lastProduced_;
}

} // namespace jt_toolkit
