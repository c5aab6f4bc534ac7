// Bounds of the file layer on hostile files (limits in jt_toolkit/io/Limits.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "jt_toolkit/file/JtFile.h"
#include "jt_toolkit/io/DataFileReader.h"
#include "jt_toolkit/io/Limits.h"
#include "tests/support/JtWriter.h"

using namespace jt_toolkit;
using namespace jt_test;

namespace {

const Guid kLsgId = Guid::fromText("aaaaaaaa-0000-0000-00-00-00-00-00-00-00-11");
const Guid kBigId = Guid::fromText("bbbbbbbb-0000-0000-00-00-00-00-00-00-00-12");

} // namespace

// Shape nodes may all name the same late-loaded segment; each load reads it
// again. Over one JtFile the loads together read at most a fixed multiple of
// the file's size, so a small file naming one large segment thousands of
// times cannot make the read take time in their product.
TEST(ResourceBounds, LateLoadedReadsOfOneFileAreBounded) {
    const ElementBodies b(9);
    LsgBuilder lsg;
    PartitionFields p;
    lsg.addGraph(typeIdOf<NodePartition>(), 1, b.partition(p));
    // A segment of 1 MiB: one small element, then padding inside its length.
    Bytes body = frameLateLoaded(9, typeIdOf<PropertyInteger>(), 20, b.propertyInteger(4));
    body.resize(size_t(1) << 20, 0);
    JtFileBuilder f(9, 5);
    f.addLsg(kLsgId, lsg.bytes());
    const size_t big = f.addSegment(kBigId, 6, body);
    const Bytes bytes = f.build();
    const int64_t segmentBytes = f.segmentLength(big);
    const int64_t budget =
        std::max<int64_t>(limits::kMinLateLoadedBytes,
                          static_cast<int64_t>(bytes.size()) * limits::kMaxLateLoadedBytesPerFileByte);
    const int64_t allowed = budget / segmentBytes;
    ASSERT_GE(allowed, 2);

    JtFile file(writeTempFile("late_budget.jt", bytes));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(file.openInit());
    int64_t loaded = 0;
    for (int64_t i = 0; i < allowed + 3; ++i)
        if (file.loadLateLoadedSegment(kBigId)) ++loaded;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded, allowed);
    // One line for the first refused load, none for the later ones.
    const std::string line = "Late-loaded segments of " + file.fileName() + " read more than " +
                             std::to_string(budget) + " bytes in all, the rest is left out\n";
    ASSERT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line), err.rfind(line));

    // A second JtFile of the same file starts afresh.
    JtFile again(file.fileName());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(again.openInit());
    EXPECT_TRUE(again.loadLateLoadedSegment(kBigId));
    testing::internal::GetCapturedStderr();
}

// The reader keeps the position itself; it must agree with the stream's.
TEST(ResourceBounds, FileReaderPositionFollowsReadsSkipsAndFailures) {
    Bytes bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    std::ifstream in(writeTempFile("positions.bin", bytes), std::ios::binary);
    DataFileReader r(&in, 10);
    EXPECT_EQ(r.tell(), 10);
    EXPECT_EQ(r.bytesLeft(), 90);
    uint32_t v = 0;
    ASSERT_TRUE(readValue(r, v));
    EXPECT_EQ(v, 0x0D0C0B0Au);
    EXPECT_EQ(r.tell(), 14);
    EXPECT_EQ(r.tell(), static_cast<int32_t>(in.tellg()));
    ASSERT_TRUE(r.skip(-4));
    EXPECT_EQ(r.tell(), 10);
    ASSERT_TRUE(r.skip(80));
    EXPECT_EQ(r.tell(), 90);
    EXPECT_EQ(r.bytesLeft(), 10);
    // A second reader on the same stream from where it stands.
    DataFileReader here(&in);
    EXPECT_EQ(here.tell(), 90);
    uint8_t buf[16];
    EXPECT_FALSE(r.read(buf, 16)); // only 10 left
    EXPECT_FALSE(r.read(buf, 1));
    EXPECT_EQ(r.bytesLeft(), 0);
    in.clear();
    EXPECT_EQ(r.tell(), 100); // the position reached, once the stream is cleared
}
