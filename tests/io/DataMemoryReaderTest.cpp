// A file held in memory reads as a file stream does: the same tables of
// reads, in-place reads, skips, clears and new readers give through
// DataMemoryReader what they give through DataFileReader over the file.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "jt_toolkit/io/DataFileReader.h"
#include "jt_toolkit/io/DataMemoryReader.h"
#include "tests/support/ByteWriter.h"

using namespace jt_toolkit;

namespace {

enum class Op { Read, ReadInPlace, Skip, Clear, NewReader, NewReaderHere };
struct Step {
    Op op;
    int64_t n;
};

template <class Reader, class Source>
void describeState(std::ostream& os, Reader& r, Source& source) {
    os << " | tell " << r.tell() << " left " << r.bytesLeft() << " failed " << !source << '\n';
}

// The trace of steps: each result, then tell, bytesLeft and whether the
// source failed. In-place reads show the bytes they point at; a reader that
// copies reads them into a buffer instead.
template <class Reader, class Source>
std::string run(Source& source, int64_t size, const std::vector<Step>& steps) {
    std::ostringstream os;
    std::vector<std::unique_ptr<Reader>> readers;
    readers.push_back(std::make_unique<Reader>(&source, 0, size));
    Reader* r = readers.back().get();
    for (const Step& s : steps) {
        switch (s.op) {
        case Op::Read:
        case Op::ReadInPlace: {
            std::vector<uint8_t> buf(static_cast<size_t>(s.n > 0 ? s.n : 1), 0xEE);
            const uint8_t* at = buf.data();
            bool ok = false;
            if (s.op == Op::ReadInPlace && r->holdsBytes()) {
                at = r->readInPlace(static_cast<int32_t>(s.n));
                ok = at != nullptr;
            } else {
                ok = r->read(buf.data(), static_cast<int32_t>(s.n));
            }
            os << "read " << s.n << ' ' << ok;
            if (ok)
                for (int64_t i = 0; i < s.n; ++i) os << ' ' << int(at[i]);
            break;
        }
        case Op::Skip: os << "skip " << s.n << ' ' << r->skip(static_cast<int32_t>(s.n)); break;
        case Op::Clear:
            source.clear();
            os << "clear";
            break;
        case Op::NewReader:
            readers.push_back(std::make_unique<Reader>(&source, s.n, size));
            r = readers.back().get();
            os << "reader " << s.n;
            break;
        case Op::NewReaderHere:
            readers.push_back(std::make_unique<Reader>(&source, -1, -1));
            r = readers.back().get();
            os << "reader here";
            break;
        }
        describeState(os, *r, source);
    }
    return os.str();
}

} // namespace

TEST(DataMemoryReader, AnswersAsAFileReaderDoes) {
    std::vector<uint8_t> bytes(40);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::string path = jt_test::writeTempFile("memory_reader.bin", bytes);
    const int64_t size = static_cast<int64_t>(bytes.size());
    using O = Op;
    const std::vector<std::vector<Step>> tables = {
        // Values, then exactly to the end, then one past it.
        {{O::Read, 4}, {O::Read, 2}, {O::Skip, 10}, {O::Read, 24}, {O::Read, 0}, {O::Read, 1}, {O::Clear, 0},
         {O::Read, 1}},
        // In place, as reads: within the bytes, short at the end, cleared.
        {{O::ReadInPlace, 6}, {O::Skip, 20}, {O::ReadInPlace, 14}, {O::ReadInPlace, 0}, {O::ReadInPlace, 1},
         {O::ReadInPlace, 1}, {O::Clear, 0}, {O::Skip, -10}, {O::ReadInPlace, 11}, {O::Clear, 0},
         {O::ReadInPlace, -1}, {O::Read, 1}},
        // A short read at the end, cleared; the position reached.
        {{O::Skip, 30}, {O::Read, 16}, {O::Read, 1}, {O::Clear, 0}, {O::Read, 0}, {O::Skip, -4}, {O::Read, 4}},
        // Backwards, before the start (fails, position kept), cleared.
        {{O::Read, 8}, {O::Skip, -8}, {O::Read, 2}, {O::Skip, -100}, {O::Read, 1}, {O::Clear, 0}, {O::Read, 3},
         {O::Skip, 5}, {O::Read, 1}},
        // Past the end: moving succeeds, reads fail; back again.
        {{O::Skip, 100}, {O::Read, 1}, {O::Clear, 0}, {O::Skip, -90}, {O::Read, 2}, {O::Skip, 1000000}, {O::Skip, 1},
         {O::Read, 0}},
        // Readers at offsets, negative ones, and from where the file stands.
        {{O::NewReader, 12}, {O::Read, 4}, {O::NewReaderHere, 0}, {O::Read, 4}, {O::NewReader, 39}, {O::Read, 2},
         {O::Clear, 0}, {O::NewReader, -1}, {O::Read, 1}, {O::NewReader, -5}, {O::Read, 1}, {O::Clear, 0},
         {O::NewReader, 60}, {O::Read, 1}, {O::Clear, 0}, {O::NewReaderHere, 0}, {O::Skip, -30}, {O::Read, 3},
         {O::NewReaderHere, 0}, {O::Skip, -20}, {O::NewReaderHere, 0}, {O::Clear, 0}, {O::NewReaderHere, 0},
         {O::Read, 2}},
        // A negative length; a failed reader's file taken by a new reader.
        {{O::Read, -1}, {O::Read, 3}, {O::Skip, -10}, {O::NewReader, 5}, {O::Read, 1}, {O::Clear, 0},
         {O::NewReader, 5}, {O::Read, 1}},
        // Far past the end (within what file systems let a file reach).
        {{O::NewReader, int64_t(1) << 40}, {O::Read, 1}, {O::Clear, 0}, {O::Skip, 10}, {O::Read, 1}, {O::Clear, 0},
         {O::NewReader, 1}, {O::Read, 1}},
    };
    for (size_t t = 0; t < tables.size(); ++t) {
        SCOPED_TRACE(t);
        std::ifstream file(path, std::ios::binary);
        ASSERT_TRUE(file.is_open());
        std::istream& stream = file;
        MemoryFile memory(bytes.data(), size);
        const std::string expected = run<DataFileReader>(stream, size, tables[t]);
        EXPECT_EQ(run<DataMemoryReader>(memory, size, tables[t]), expected);
        // The table has reads that deliver bytes and reads that fail.
        EXPECT_NE(expected.find(" 1 "), std::string::npos);
        EXPECT_NE(expected.find(" 0 |"), std::string::npos);
    }
}

TEST(DataMemoryReader, FilesOverTheSameBytes) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    MemoryFile a(bytes.data(), 8);
    MemoryFile b(bytes.data(), 8);
    DataMemoryReader ra(&a, 2, 8);
    DataMemoryReader rb(&b, 5, 8);
    uint8_t x = 0, y = 0;
    ASSERT_TRUE(ra.read(&x, 1));
    ASSERT_TRUE(rb.read(&y, 1));
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 6);
    EXPECT_EQ(ra.bytesLeft(), 5);
    EXPECT_EQ(rb.bytesLeft(), 2);
    // In place: a pointer into the bytes themselves.
    EXPECT_EQ(ra.readInPlace(2), bytes.data() + 3);
    // Past the largest position a move fails, as a file's does.
    DataMemoryReader far(&a, INT64_MAX - 2, 8);
    EXPECT_FALSE(far.read(&x, 1));
    a.clear();
    EXPECT_TRUE(far.skip(10));
    EXPECT_TRUE(!a);
    // No bytes at all: every read fails.
    MemoryFile empty(nullptr, 0);
    DataMemoryReader re(&empty, 0, 0);
    EXPECT_FALSE(re.read(&x, 1));
    EXPECT_FALSE(re.readInPlace(1));
}
