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

void populatePages(const void* data, size_t bytes, unsigned threads) {
    if (!kCanMapIn || !data || threads <= 1 || bytes < kMinAdvisedBytes) return;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t end = begin + bytes;
    // The pieces after the first begin on huge page boundaries, so that no
    // two threads fault one huge page in.
    const size_t pieces = std::min<size_t>(threads, bytes / kHugePage);
    if (pieces <= 1) return;
    const uintptr_t step = (bytes / pieces + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t second = ((begin + kHugePage - 1) & ~(kHugePage - 1)) + step;
    auto piece = [](uintptr_t from, uintptr_t to) {
        if (to > from) mapPagesIn(reinterpret_cast<const void*>(from), to - from);
    };
    // A piece that finds no worker free runs here (see TaskGroup::run).
    TaskGroup group;
    for (uintptr_t from = second; from < end; from += step) {
        const uintptr_t to = std::min(end, from + step);
        group.run([piece, from, to] { piece(from, to); });
    }
    piece(begin, std::min(end, second));
    group.wait();
}

} // namespace jt_toolkit
