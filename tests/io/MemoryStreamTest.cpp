// A memory stream answers as a file stream over the same bytes: the same
// tables of reads, skips, seeks and clears through DataFileReader give the
// same results, positions and stream states on both.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jt_toolkit/io/DataFileReader.h"
#include "jt_toolkit/io/MemoryStream.h"
#include "tests/support/ByteWriter.h"

using namespace jt_toolkit;

namespace {

enum class Op { Read, Skip, Clear, NewReader, NewReaderHere, Seek };
struct Step {
    Op op;
    int64_t n;
};

// The trace of steps on stream: each result, then tell, bytesLeft and the
// stream's state.
std::string run(std::istream& stream, int64_t size, const std::vector<Step>& steps) {
    std::ostringstream os;
    DataFileReader first(&stream, 0, size);
    std::vector<std::unique_ptr<DataFileReader>> readers;
    DataFileReader* r = &first;
    for (const Step& s : steps) {
        switch (s.op) {
        case Op::Read: {
            std::vector<uint8_t> buf(static_cast<size_t>(s.n > 0 ? s.n : 1), 0xEE);
            const bool ok = r->read(buf.data(), static_cast<int32_t>(s.n));
            os << "read " << s.n << ' ' << ok;
            if (ok)
                for (int64_t i = 0; i < s.n; ++i) os << ' ' << int(buf[static_cast<size_t>(i)]);
            break;
        }
        case Op::Skip: os << "skip " << s.n << ' ' << r->skip(static_cast<int32_t>(s.n)); break;
        case Op::Clear:
            stream.clear();
            os << "clear";
            break;
        case Op::NewReader:
            readers.push_back(std::make_unique<DataFileReader>(&stream, s.n, size));
            r = readers.back().get();
            os << "reader " << s.n;
            break;
        case Op::NewReaderHere:
            readers.push_back(std::make_unique<DataFileReader>(&stream, -1));
            r = readers.back().get();
            os << "reader here";
            break;
        case Op::Seek:
            stream.seekg(s.n, std::ios::beg);
            os << "seek " << s.n << " tellg " << static_cast<int64_t>(stream.tellg());
            break;
        }
        os << " | tell " << r->tell() << " left " << r->bytesLeft() << " state " << stream.rdstate() << '\n';
    }
    return os.str();
}

} // namespace

TEST(MemoryStream, AnswersAsAFileStreamDoes) {
    std::vector<uint8_t> bytes(40);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::string path = jt_test::writeTempFile("memory_stream.bin", bytes);
    const int64_t size = static_cast<int64_t>(bytes.size());
    using O = Op;
    const std::vector<std::vector<Step>> tables = {
        // Values, then exactly to the end, then one past it.
        {{O::Read, 4}, {O::Read, 2}, {O::Skip, 10}, {O::Read, 24}, {O::Read, 0}, {O::Read, 1}, {O::Clear, 0},
         {O::Read, 1}},
        // A short read at the end, cleared; the position reached.
        {{O::Skip, 30}, {O::Read, 16}, {O::Read, 1}, {O::Clear, 0}, {O::Read, 0}, {O::Skip, -4}, {O::Read, 4}},
        // Backwards, before the start (fails, position kept), cleared.
        {{O::Read, 8}, {O::Skip, -8}, {O::Read, 2}, {O::Skip, -100}, {O::Read, 1}, {O::Clear, 0}, {O::Read, 3},
         {O::Skip, 5}, {O::Read, 1}},
        // Past the end: seeking succeeds, reads fail; back again.
        {{O::Skip, 100}, {O::Read, 1}, {O::Clear, 0}, {O::Skip, -90}, {O::Read, 2}, {O::Skip, 1000000}, {O::Skip, 1},
         {O::Read, 0}},
        // Readers at offsets, negative ones, and from where the stream stands.
        {{O::NewReader, 12}, {O::Read, 4}, {O::NewReaderHere, 0}, {O::Read, 4}, {O::NewReader, 39}, {O::Read, 2},
         {O::Clear, 0}, {O::NewReader, -1}, {O::Read, 1}, {O::NewReader, -5}, {O::Read, 1}, {O::Clear, 0},
         {O::NewReader, 60}, {O::Read, 1}, {O::Clear, 0}, {O::NewReaderHere, 0}, {O::Skip, -30}, {O::Read, 3}},
        // A negative length, a reader's reads after the stream was sought.
        {{O::Read, -1}, {O::Read, 3}, {O::Seek, 20}, {O::Read, 2}, {O::NewReaderHere, 0}, {O::Read, 2},
         {O::Seek, 45}, {O::Read, 1}, {O::Clear, 0}, {O::Seek, 40}, {O::Read, 0}},
        // Far past the end (within what file systems let a file reach).
        {{O::NewReader, int64_t(1) << 40}, {O::Read, 1}, {O::Clear, 0}, {O::Skip, 10}, {O::Read, 1}, {O::Clear, 0},
         {O::NewReader, 1}, {O::Read, 1}},
    };
    for (size_t t = 0; t < tables.size(); ++t) {
        SCOPED_TRACE(t);
        std::ifstream file(path, std::ios::binary);
        ASSERT_TRUE(file.is_open());
        MemoryStream memory(bytes.data(), size);
        const std::string expected = run(file, size, tables[t]);
        EXPECT_EQ(run(memory, size, tables[t]), expected);
        // The table exercises reads that deliver bytes and reads that fail.
        EXPECT_NE(expected.find(" 1 "), std::string::npos);
        EXPECT_NE(expected.find(" 0 |"), std::string::npos);
    }
}

TEST(MemoryStream, SeveralStreamsOverTheSameBytes) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    MemoryStream a(bytes.data(), 8);
    MemoryStream b(bytes.data(), 8);
    DataFileReader ra(&a, 2, 8);
    DataFileReader rb(&b, 5, 8);
    uint8_t x = 0, y = 0;
    ASSERT_TRUE(ra.read(&x, 1));
    ASSERT_TRUE(rb.read(&y, 1));
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(ra.bytesLeft(), 5);
    EXPECT_EQ(rb.bytesLeft(), 2);
    // Past the largest position a seek fails, as a file's does.
    DataFileReader far(&a, INT64_MAX - 2, 8);
    EXPECT_FALSE(far.read(&x, 1));
    a.clear();
    EXPECT_TRUE(far.skip(10));
    EXPECT_TRUE(a.fail());
    // No bytes at all: every read fails.
    MemoryStream empty(nullptr, 0);
    DataFileReader re(&empty, 0, 0);
    EXPECT_FALSE(re.read(&x, 1));
}
