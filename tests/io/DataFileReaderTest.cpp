#include <gtest/gtest.h>

#include <cstring>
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

// Numbers in both byte orders of the format, from bytes written by hand: a
// reader told the file is big-endian takes the most significant byte first.
TEST(DataFileReader, NumbersInEitherByteOrder) {
    // I16 0x0102, I32 0x01020304, I64 0x0102030405060708, F32 1.0, F64 -2.0,
    // U8 0x7F, in little-endian then big-endian layout.
    const std::vector<uint8_t> little = {0x02, 0x01, 0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06, 0x05, 0x04,
                                         0x03, 0x02, 0x01, 0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x7F};
    const std::vector<uint8_t> big = {0x01, 0x02, 0x01, 0x02, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04, 0x05,
                                      0x06, 0x07, 0x08, 0x3F, 0x80, 0x00, 0x00, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0x7F};
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        std::ifstream in(writeTempFile("numbers.bin", bigEndian ? big : little), std::ios::binary);
        DataFileReader r(&in, 0);
        EXPECT_FALSE(r.bigEndian());
        r.setBigEndian(bigEndian);
        EXPECT_EQ(r.bigEndian(), bigEndian);
        int16_t a = 0;
        int32_t b = 0;
        int64_t c = 0;
        float d = 0;
        double e = 0;
        uint8_t f = 0;
        ASSERT_TRUE(readValue(r, a) && readValue(r, b) && readValue(r, c) && readValue(r, d) &&
                    readValue(r, e) && readValue(r, f));
        EXPECT_EQ(a, 0x0102);
        EXPECT_EQ(b, 0x01020304);
        EXPECT_EQ(c, int64_t(0x0102030405060708));
        EXPECT_EQ(d, 1.0f);
        EXPECT_EQ(e, -2.0);
        EXPECT_EQ(f, 0x7F);
        EXPECT_EQ(r.bytesLeft(), 0);
    }
}

// A run of numbers read at once gives what one read per number gives, in
// both orders, for every width; bytes (width 1) are left as they stand.
TEST(DataFileReader, RunsOfNumbersMatchSingleReads) {
    std::vector<uint8_t> bytes(4 * 8 * 3 + 5);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    const std::string path = writeTempFile("runs.bin", bytes);
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        auto check = [&](auto sample) {
            using T = decltype(sample);
            const size_t n = bytes.size() / sizeof(T);
            std::ifstream a(path, std::ios::binary), b(path, std::ios::binary);
            DataFileReader ra(&a, 0), rb(&b, 0);
            ra.setBigEndian(bigEndian);
            rb.setBigEndian(bigEndian);
            std::vector<T> run(n);
            ASSERT_TRUE(readValues(ra, run.data(), n));
            for (size_t i = 0; i < n; ++i) {
                T one{};
                ASSERT_TRUE(readValue(rb, one));
                EXPECT_EQ(std::memcmp(&one, &run[i], sizeof(T)), 0) << sizeof(T) << " " << i;
            }
            // The first value by hand.
            uint64_t expected = 0;
            for (size_t k = 0; k < sizeof(T); ++k) {
                const uint64_t byte = bytes[k];
                expected |= bigEndian ? byte << (8 * (sizeof(T) - 1 - k)) : byte << (8 * k);
            }
            uint64_t got = 0;
            std::memcpy(&got, &run[0], sizeof(T)); // host little-endian: low bytes
            EXPECT_EQ(got, expected) << sizeof(T);
        };
        check(uint8_t());
        check(int16_t());
        check(uint32_t());
        check(float());
        check(int64_t());
        check(double());
    }
}
