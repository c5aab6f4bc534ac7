#include <gtest/gtest.h>

#include <fstream>

#include "jt_toolkit/io/DataFileReader.h"
#include "jt_toolkit/io/Limits.h"
#include "tests/support/ByteWriter.h"

using namespace jt_toolkit;
using jt_test::writeTempFile;

namespace {

std::string tenBytes() {
    std::vector<uint8_t> b;
    for (uint8_t i = 0; i < 10; ++i) b.push_back(i);
    return writeTempFile("ten.bin", b);
}

} // namespace

TEST(DataFileReader, ReadsLittleEndianValuesAndTells) {
    std::ifstream in(tenBytes(), std::ios::binary);
    DataFileReader r(&in, 0);
    EXPECT_EQ(r.bytesLeft(), 10);
    uint32_t v = 0;
    ASSERT_TRUE(readValue(r, v));
    EXPECT_EQ(v, 0x03020100u);
    EXPECT_EQ(r.tell(), 4);
    EXPECT_EQ(r.bytesLeft(), 6);
    ASSERT_TRUE(r.skip(-2));
    uint16_t s = 0;
    ASSERT_TRUE(readValue(r, s));
    EXPECT_EQ(s, 0x0302u);
}

TEST(DataFileReader, StartPositionAndExactEnd) {
    std::ifstream in(tenBytes(), std::ios::binary);
    DataFileReader r(&in, 6);
    EXPECT_EQ(r.tell(), 6);
    uint8_t b[4] = {};
    ASSERT_TRUE(r.read(b, 4)); // up to the last byte exactly
    EXPECT_EQ(b[3], 9);
    EXPECT_EQ(r.bytesLeft(), 0);
    EXPECT_FALSE(r.read(b, 1));
}

TEST(DataFileReader, ShortAndInvalidReadsFail) {
    {
        std::ifstream in(tenBytes(), std::ios::binary);
        DataFileReader r(&in, 8);
        uint32_t v = 0;
        EXPECT_FALSE(readValue(r, v)); // only 2 bytes left
    }
    {
        std::ifstream in(tenBytes(), std::ios::binary);
        DataFileReader r(&in, 0);
        uint8_t b = 0;
        EXPECT_FALSE(r.read(&b, -1));
    }
    {
        // A negative start cannot be sought: nothing can be read.
        std::ifstream in(tenBytes(), std::ios::binary);
        DataFileReader r(&in, -16);
        uint8_t b = 0;
        EXPECT_FALSE(r.read(&b, 1));
        EXPECT_EQ(r.bytesLeft(), 0);
    }
    {
        DataFileReader r(nullptr);
        uint8_t b = 0;
        EXPECT_FALSE(r.read(&b, 1));
        EXPECT_FALSE(r.skip(1));
        EXPECT_EQ(r.tell(), -1);
    }
}

TEST(DataFileReader, CountFitsUsesBytesLeft) {
    std::ifstream in(tenBytes(), std::ios::binary);
    DataFileReader r(&in, 2);
    EXPECT_TRUE(countFits(r, 2, 4));
    EXPECT_FALSE(countFits(r, 3, 4));
    EXPECT_FALSE(countFits(r, -1, 4));
    EXPECT_FALSE(countFits(r, 0x7FFFFFFF, 28));
    EXPECT_TRUE(countFits(r, 0, 4));
}
