#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "jt_toolkit/io/DataFileReader.h"
#include "jt_toolkit/io/Limits.h"
#include "jt_toolkit/io/Workers.h"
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

namespace {

// The threads a shape's decode may use on this thread, for one scope.
struct ThreadsOfThisThread {
    unsigned previous;
    explicit ThreadsOfThisThread(unsigned n) : previous(threadsOfThisThread()) { threadsOfThisThread() = n; }
    ~ThreadsOfThisThread() { threadsOfThisThread() = previous; }
};

// A descriptor closed at the end of its scope.
struct Fd {
    int fd;
    explicit Fd(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

// Large reads through a descriptor of the file, side by side: the numbers,
// the position after them and the reads that follow are those of the
// stream's read; where the descriptor does not hold the bytes (the file
// changed since the stream opened it) the stream reads them; a read past
// the end fails either way.
TEST(ConcurrentTasks, LargeFileReadsSideBySideReadAsTheStreamReads) {
    // 9 MB and a little of numbered words, then a tail.
    const size_t words = (size_t(9) << 18) + 77;
    const size_t start = 6; // the words start off a word boundary of the file
    std::vector<uint8_t> bytes(start + 4 * words + 8);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131 + (i >> 12));
    const std::string path = writeTempFile("side_by_side.bin", bytes);
    const std::string shorter = writeTempFile("side_by_side_short.bin",
                                              std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    uint32_t expectedFirst = 0, expectedLast = 0, expectedTail = 0;
    std::memcpy(&expectedFirst, bytes.data() + start, 4);
    std::memcpy(&expectedLast, bytes.data() + start + 4 * (words - 1), 4);
    std::memcpy(&expectedTail, bytes.data() + start + 4 * words, 4);

    struct Case {
        const char* name;
        const std::string* descriptorOf; // null: none
        unsigned threads;
        bool bigEndian;
    } cases[] = {
        {"descriptor, 4 threads", &path, 4, false},
        {"descriptor, 15 threads, big-endian", &path, 15, true},
        {"descriptor, one thread", &path, 1, false},
        {"no descriptor, 4 threads", nullptr, 4, false},
        {"descriptor of a shorter file", &shorter, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ThreadsOfThisThread threads(c.threads);
        std::ifstream in(path, std::ios::binary);
        Fd fd(c.descriptorOf ? *c.descriptorOf : path);
        DataFileReader r(&in, static_cast<int64_t>(start), static_cast<int64_t>(bytes.size()));
        r.setBigEndian(c.bigEndian);
        if (c.descriptorOf) r.setPositionalFile(fd.fd);
        std::vector<uint32_t> got(words);
        ASSERT_TRUE(readValues(r, got.data(), got.size()));
        const auto order = [&](uint32_t v) { return c.bigEndian ? __builtin_bswap32(v) : v; };
        EXPECT_EQ(got.front(), order(expectedFirst));
        EXPECT_EQ(got.back(), order(expectedLast));
        size_t wrong = 0;
        for (size_t i = 0; i < words; ++i) {
            uint32_t v = 0;
            std::memcpy(&v, bytes.data() + start + 4 * i, 4);
            wrong += got[i] != order(v);
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(r.tell(), static_cast<int32_t>(start + 4 * words));
        EXPECT_EQ(r.bytesLeft(), 8);
        uint32_t tail = 0;
        ASSERT_TRUE(readValue(r, tail));
        EXPECT_EQ(tail, order(expectedTail));

        // More words than are left: fails, as the stream's read does.
        DataFileReader past(&in, 2, static_cast<int64_t>(bytes.size()));
        if (c.descriptorOf) past.setPositionalFile(fd.fd);
        std::vector<uint32_t> tooMany(words + 4); // 4 bytes more than the 4 * words + 12 left
        EXPECT_FALSE(readValues(past, tooMany.data(), tooMany.size()));
    }
}
