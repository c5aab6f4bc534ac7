#include "jt_toolkit/io/DataReader.h"

#include "jt_toolkit/io/LargeArrays.h"
#include "jt_toolkit/io/Workers.h"

namespace jt_toolkit {

namespace {

template <class U>
void swapAll(void* values, size_t count) {
    // memcpy per value keeps the access aligned-agnostic; it compiles to a
    // load, a byte reversal and a store.
    uint8_t* p = static_cast<uint8_t*>(values);
    for (size_t i = 0; i < count; ++i, p += sizeof(U)) {
        U u;
        std::memcpy(&u, p, sizeof(U));
        u = byteSwapped(u);
        std::memcpy(p, &u, sizeof(U));
    }
}

} // namespace

bool DataReader::readBulk(void* dst, size_t n) {
    populatePages(dst, n, threadsOfThisThread());
    // In pieces far below read's I32 limit.
    uint8_t* out = static_cast<uint8_t*>(dst);
    for (size_t at = 0; at < n; at += kBulkReadBytes) {
        const size_t piece = n - at < kBulkReadBytes ? n - at : kBulkReadBytes;
        if (!read(out + at, static_cast<int32_t>(piece))) return false;
    }
    return true;
}

void byteSwapInPlace(void* values, size_t count, size_t bytes) {
    switch (bytes) {
    case 2: swapAll<uint16_t>(values, count); break;
    case 4: swapAll<uint32_t>(values, count); break;
    case 8: swapAll<uint64_t>(values, count); break;
    default: break;
    }
}

} // namespace jt_toolkit
