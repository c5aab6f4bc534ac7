// bytesLeft of the inflating readers is an upper bound of what they can
// still deliver, also for data that compresses as well as it can (long runs
// of zeros): counts are checked against it, so an understatement would
// refuse valid files.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "jt_toolkit/io/DataFileReader.h"
#include "jt_toolkit/io/DataLZMAInflate.h"
#include "jt_toolkit/io/DataZLibInflate.h"
#include "tests/support/JtWriter.h"

using namespace jt_toolkit;
using namespace jt_test;

namespace {

template <class Inflate>
void expectBoundHolds(const Bytes& data, const Bytes& compressed, const char* name) {
    SCOPED_TRACE(name);
    std::ifstream in(writeTempFile(name, compressed), std::ios::binary);
    DataFileReader source(&in, 0);
    Inflate reader(&source, static_cast<int32_t>(compressed.size()));
    ASSERT_TRUE(reader.ok());
    int64_t delivered = 0;
    std::vector<uint8_t> chunk(1 << 20);
    while (true) {
        const int64_t left = static_cast<int64_t>(data.size()) - delivered;
        EXPECT_GE(reader.bytesLeft(), left) << "after " << delivered << " bytes";
        if (left == 0) break;
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(left, int64_t(chunk.size())));
        ASSERT_TRUE(reader.read(chunk.data(), n));
        delivered += n;
    }
    uint8_t one = 0;
    EXPECT_FALSE(reader.read(&one, 1));
}

} // namespace

TEST(InflateBounds, BytesLeftBoundsEvenZeroRuns) {
    const Bytes zeros(size_t(24) << 20, 0);
    const Bytes z = zlibCompress(zeros);
    const Bytes x = xzCompress(zeros);
    // Both close to their format's best ratio, so the bounds are really tested.
    EXPECT_GT(zeros.size() / z.size(), 1000u);
    EXPECT_GT(zeros.size() / x.size(), 4000u);
    expectBoundHolds<DataZLibInflate>(zeros, z, "zeros.zlib");
    expectBoundHolds<DataLZMAInflate>(zeros, x, "zeros.xz");
}
