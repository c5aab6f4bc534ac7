#include "jt_toolkit/io/LargeArrays.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace jt_toolkit {

namespace {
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

} // namespace jt_toolkit
