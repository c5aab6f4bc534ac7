// Pages of large arrays mapped in before they are written: exactly the whole
// pages of the range become resident, what they hold is kept, and nothing is
// done below the size limit or on one thread.
#include "jt_toolkit/io/LargeArrays.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kMapBytes = size_t(24) << 20;

// A fresh private mapping in 4 KB pages (huge pages would make residency
// spill over the range), none of them resident yet.
struct FreshMapping {
    uint8_t* base = nullptr;
    FreshMapping() {
        void* p = mmap(nullptr, kMapBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        base = static_cast<uint8_t*>(p);
#if defined(MADV_NOHUGEPAGE)
        madvise(base, kMapBytes, MADV_NOHUGEPAGE);
#endif
    }
    ~FreshMapping() {
        if (base) munmap(base, kMapBytes);
    }
    // Residency of every page of the mapping.
    std::vector<bool> resident() const {
        std::vector<unsigned char> v(kMapBytes / kPage);
        std::vector<bool> out(v.size(), false);
        if (mincore(base, kMapBytes, v.data()) != 0) return out;
        for (size_t i = 0; i < v.size(); ++i) out[i] = (v[i] & 1) != 0;
        return out;
    }
};

bool kernelMapsPagesIn() {
#if defined(MADV_POPULATE_WRITE)
    FreshMapping m;
    return m.base && madvise(m.base, kPage, MADV_POPULATE_WRITE) == 0;
#else
    return false;
#endif
}

} // namespace

TEST(ConcurrentTasks, PagesMappedInAreTheRangesWholePagesAndKeepTheirBytes) {
    if (!kernelMapsPagesIn()) GTEST_SKIP() << "the kernel does not map pages in on advice";
    struct Case {
        size_t offset;
        size_t length;
        unsigned threads;
        bool mapsIn;
    } cases[] = {
        {0, kMapBytes, 4, true},
        {12345, (size_t(9) << 20) + 77, 7, true}, // starts and ends inside a page
        {kPage, size_t(16) << 20, 64, true},      // more threads than pieces
        {0, size_t(3) << 20, 4, false},           // below the size worth it
        {0, size_t(16) << 20, 1, false},          // one thread
    };
    for (const Case& c : cases) {
        FreshMapping m;
        ASSERT_NE(m.base, nullptr);
        // Bytes already written, in the range and beside it, are kept.
        const size_t marks[] = {c.offset, c.offset + c.length / 3, c.offset + c.length - 1};
        for (size_t at : marks) m.base[at] = static_cast<uint8_t>(0xA5 ^ at);
        const std::vector<bool> before = m.resident();

        jt_toolkit::populatePages(m.base + c.offset, c.length, c.threads);

        for (size_t at : marks) EXPECT_EQ(m.base[at], static_cast<uint8_t>(0xA5 ^ at)) << c.offset << " " << at;
        const std::vector<bool> after = m.resident();
        const size_t firstWhole = (c.offset + kPage - 1) / kPage;
        const size_t endWhole = (c.offset + c.length) / kPage;
        size_t wrong = 0;
        for (size_t page = 0; page < after.size(); ++page) {
            const bool inside = page >= firstWhole && page < endWhole;
            const bool expected = before[page] || (c.mapsIn && inside);
            if (after[page] != expected) ++wrong;
        }
        EXPECT_EQ(wrong, 0u) << "offset " << c.offset << " length " << c.length << " threads " << c.threads;
    }

    // On this thread, whatever the size.
    FreshMapping m;
    ASSERT_NE(m.base, nullptr);
    jt_toolkit::mapPagesIn(m.base + kPage + 1, 3 * kPage);
    const std::vector<bool> after = m.resident();
    EXPECT_FALSE(after[1]); // partly covered: left to the writes
    EXPECT_TRUE(after[2]);
    EXPECT_TRUE(after[3]);
    EXPECT_FALSE(after[4]);
}
