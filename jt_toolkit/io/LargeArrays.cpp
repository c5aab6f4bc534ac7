#include "jt_toolkit/io/LargeArrays.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "jt_toolkit/io/Workers.h"

namespace jt_toolkit {

namespace {
constexpr uintptr_t kPage = 4096;
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
constexpr bool kCanMapIn = true;
#else
constexpr bool kCanMapIn = false;
#endif
constexpr size_t kHugePage = size_t(2) << 20;
// Below this an array spans at most one whole huge page: not worth a call.
constexpr size_t kMinAdvisedBytes = size_t(4) << 20;
} // namespace

void adviseHugePages(const void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (!data || bytes < kMinAdvisedBytes) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void mapPagesIn(const void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kPage - 1);
    // The kernel faults the pages in as a write would (zeroed where fresh),
    // keeping what they hold; a kernel without this advice refuses it, and
    // the writes fault the pages in as before.
    if (data && end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

void forHugePagePieces(uintptr_t begin, uintptr_t end, size_t pieces,
                       const std::function<void(uintptr_t, uintptr_t)>& piece) {
    if (end <= begin) return;
    pieces = std::max<size_t>(1, pieces);
    const uintptr_t length = end - begin;
    // Inner boundary k of the pieces.
    auto boundary = [&](size_t k) {
        const uintptr_t even = begin + static_cast<uintptr_t>(k * (length / pieces));
        return std::min(end, (even + kHugePage - 1) & ~uintptr_t(kHugePage - 1));
    };
    TaskGroup group;
    for (size_t k = 1; k < pieces; ++k) {
        const uintptr_t from = boundary(k);
        const uintptr_t to = k + 1 < pieces ? boundary(k + 1) : end;
        if (to > from) group.run([&piece, from, to] { piece(from, to); });
    }
    piece(begin, pieces > 1 ? boundary(1) : end);
    group.wait();
}

void populatePages(const void* data, size_t bytes, unsigned threads) {
    if (!kCanMapIn || !data || threads <= 1 || bytes < kMinAdvisedBytes) return;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
    forHugePagePieces(begin, begin + bytes, std::min<size_t>(threads, bytes / kHugePage),
                      [](uintptr_t from, uintptr_t to) { mapPagesIn(reinterpret_cast<const void*>(from), to - from); });
}

} // namespace jt_toolkit
