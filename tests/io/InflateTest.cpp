// The zlib and xz readers, over real files holding compressed data.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#include <zlib.h>

#include "jt_toolkit/io/Adler32.h"
#include "jt_toolkit/io/DataFileReader.h"
#include "jt_toolkit/io/DataLZMAInflate.h"
#include "jt_toolkit/io/DataZLibInflate.h"
#include "tests/support/JtWriter.h"

using namespace jt_toolkit;
using namespace jt_test;

namespace {

// Decompressed data that does not repeat quickly, so refills do real work.
Bytes pattern(size_t n) {
    // The generator has a fixed seed, so each call gives the same bytes and a shorter pattern is a
    // prefix of a longer one. The unsigned product wraps by design. Masking with 0x3F keeps values
    // in 0..63, so the data still compresses by its unused top bits while long matches stay rare.
    Bytes b(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<uint8_t>((x >> 16) & 0x3F);
    }
    return b;
}

// A compressed file opened with its source reader and the inflating reader.
struct Fixture {
    // The order of the members matters: the source holds a pointer to in, and the reader one to
    // the source. Members are destroyed in reverse, so each goes before what it points at. For the
    // same reason a Fixture must stay where it is once opened.
    std::ifstream in;
    std::unique_ptr<DataFileReader> source;
    std::unique_ptr<DataReader> reader;
    bool ok = false;
};

// Passes count on apart from the real compressed size, so that a test can claim too few, too many
// or a negative number of bytes. The prefix puts filler before the stream, so that it starts at a
// file offset other than zero.
template <class Inflate>
void open(Fixture& f, const Bytes& compressed, int32_t count, size_t prefix = 0) {
    Bytes file(prefix, 0xAB);
    file.insert(file.end(), compressed.begin(), compressed.end());
    const std::string path = writeTempFile("inflate.bin", file);
    f.in.open(path, std::ios::binary);
    f.source = std::make_unique<DataFileReader>(&f.in, static_cast<int64_t>(prefix));
    auto r = std::make_unique<Inflate>(f.source.get(), count);
    // Taken while the concrete type is at hand, since the fixture keeps the reader as a plain
    // DataReader.
    f.ok = r->ok();
    f.reader = std::move(r);
}

// Pairs a reader with the compressor that makes its input. The typed tests below see a format
// through this pair alone, so a further format needs only another such struct in Kinds.
struct Zlib {
    using Reader = DataZLibInflate;
    static Bytes compress(const Bytes& b) { return zlibCompress(b); }
};
struct Lzma {
    using Reader = DataLZMAInflate;
    static Bytes compress(const Bytes& b) { return xzCompress(b); }
};

template <class T>
class Inflate : public testing::Test {
protected:
    // The count given is the exact compressed size, the ordinary valid case; tests that need
    // another count call open themselves. It returns void because ASSERT_TRUE leaves the function
    // with a bare return.
    void openData(const Bytes& data, size_t prefix = 0) {
        const Bytes c = T::compress(data);
        open<typename T::Reader>(f, c, static_cast<int32_t>(c.size()), prefix);
        ASSERT_TRUE(f.ok);
    }
    Fixture f;
};
using Kinds = testing::Types<Zlib, Lzma>;
TYPED_TEST_SUITE(Inflate, Kinds);

} // namespace

// Two reads that together end exactly at the last byte both succeed; only the read after them
// fails.
TYPED_TEST(Inflate, ReadsExactlyTheData) {
    const Bytes data = pattern(100);
    this->openData(data);
    Bytes a(60), b(40);
    uint8_t one = 0;
    ASSERT_TRUE(this->f.reader->read(a.data(), 60));
    ASSERT_TRUE(this->f.reader->read(b.data(), 40));
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 60), a);
    EXPECT_EQ(Bytes(data.begin() + 60, data.end()), b);
    EXPECT_EQ(this->f.reader->tell(), 100);
    EXPECT_FALSE(this->f.reader->read(&one, 1));
}

// A buffer holds 32768 bytes, so one read of 70000 takes two whole buffers and 4464 bytes of a
// third. The prefix of 7 must not show in tell, which counts decompressed bytes from the start of
// the stream.
TYPED_TEST(Inflate, LargeReadCrossesRefills) {
    const Bytes data = pattern(100000);
    this->openData(data, 7);
    Bytes out(70000);
    ASSERT_TRUE(this->f.reader->read(out.data(), 70000));
    EXPECT_EQ(this->f.reader->tell(), 70000);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 70000), out);
    // The rest, then the end.
    Bytes rest(30000);
    ASSERT_TRUE(this->f.reader->read(rest.data(), 30000));
    EXPECT_EQ(Bytes(data.begin() + 70000, data.end()), rest);
    uint8_t one = 0;
    EXPECT_FALSE(this->f.reader->read(&one, 1));
}

// Backward moves work only as far as the decompressed bytes still held in the buffer; forward
// moves may decode and drop as much as they need. A refused backward move leaves the position as
// it was.
TYPED_TEST(Inflate, SkipForwardAndBack) {
    const Bytes data = pattern(50000);
    this->openData(data);
    DataReader& r = *this->f.reader;
    ASSERT_TRUE(r.skip(5));
    uint8_t b[4] = {};
    ASSERT_TRUE(r.read(b, 4));
    EXPECT_EQ(Bytes(b, b + 4), Bytes(data.begin() + 5, data.begin() + 9));
    EXPECT_EQ(r.tell(), 9);
    ASSERT_TRUE(r.skip(-4));
    uint8_t c[4] = {};
    ASSERT_TRUE(r.read(c, 4));
    EXPECT_EQ(Bytes(b, b + 4), Bytes(c, c + 4));

    // Forward across a refill; then back only within the current buffer.
    ASSERT_TRUE(r.skip(40000 - 9));
    EXPECT_EQ(r.tell(), 40000);
    // Position 40000 lies in the second buffer, which starts at 32768, so 7232 bytes behind it are
    // still held. Going back 7233 would need byte 32767, already overwritten. Both formats are
    // tested with this one constant, so their buffers must be of equal size.
    const int32_t inBuffer = 40000 - DataZLibInflate::kBufferBytes;
    EXPECT_FALSE(r.skip(-(inBuffer + 1)));
    EXPECT_EQ(r.tell(), 40000);
    ASSERT_TRUE(r.skip(-inBuffer));
    EXPECT_EQ(r.tell(), DataZLibInflate::kBufferBytes);
    uint8_t d = 0;
    ASSERT_TRUE(r.read(&d, 1));
    EXPECT_EQ(d, data[DataZLibInflate::kBufferBytes]);
    // Past the end fails.
    EXPECT_FALSE(r.skip(20000));
}

// Reading just the data, with no read past its end, must still take the trailer from the source,
// so that whoever reads the source next starts right after the compressed region. The source's
// tell counts from the start of the file, hence the 3.
TYPED_TEST(Inflate, SourceAdvancesByTheCompressedBytes) {
    const Bytes data = pattern(1000);
    const Bytes c = TypeParam::compress(data);
    open<typename TypeParam::Reader>(this->f, c, static_cast<int32_t>(c.size()), 3);
    ASSERT_TRUE(this->f.ok);
    Bytes out(1000);
    ASSERT_TRUE(this->f.reader->read(out.data(), 1000));
    EXPECT_EQ(this->f.source->tell(), static_cast<int32_t>(3 + c.size()));
}

// The decompressed size is not known ahead, so bytesLeft may overstate but must not fall below
// what is still to come: 5000 at first, 1000 after reading 4000.
TYPED_TEST(Inflate, BytesLeftIsAnUpperBound) {
    const Bytes data = pattern(5000);
    this->openData(data);
    DataReader& r = *this->f.reader;
    EXPECT_GE(r.bytesLeft(), 5000);
    Bytes out(4000);
    ASSERT_TRUE(r.read(out.data(), 4000));
    EXPECT_GE(r.bytesLeft(), 1000);
}

TYPED_TEST(Inflate, BadCountsFailCreation) {
    const Bytes c = TypeParam::compress(pattern(100));
    Fixture neg;
    open<typename TypeParam::Reader>(neg, c, -5);
    EXPECT_FALSE(neg.ok);
    Fixture big;
    // One byte more than the file holds is the smallest count that must be refused. The reader
    // object still exists after that, and its reads must fail rather than touch a decoder that was
    // not set up.
    open<typename TypeParam::Reader>(big, c, static_cast<int32_t>(c.size()) + 1);
    EXPECT_FALSE(big.ok);
    uint8_t b = 0;
    EXPECT_FALSE(big.reader->read(&b, 1));
    Fixture huge;
    open<typename TypeParam::Reader>(huge, c, 0x7FFFFFFF);
    EXPECT_FALSE(huge.ok);
}

// Every prefix of a valid stream either fails or, once only the trailer is
// missing, still yields exactly the data; never wrong bytes, never a hang.
TYPED_TEST(Inflate, EveryTruncationFailsCleanly) {
    const Bytes data = pattern(3000);
    const Bytes c = TypeParam::compress(data);
    // The full size stands for "no success yet", as n stays below it.
    size_t firstSuccess = c.size();
    for (size_t n = 0; n < c.size(); ++n) {
        SCOPED_TRACE(n);
        Fixture t;
        open<typename TypeParam::Reader>(t, Bytes(c.begin(), c.begin() + static_cast<long>(n)),
                                         static_cast<int32_t>(n));
        // Creation succeeds even for zero bytes, because count matches what the file holds; the
        // cut shows only when reading.
        ASSERT_TRUE(t.ok);
        Bytes out(data.size());
        // The xz reader writes its errors to stderr. The text is dropped here, as only the result
        // counts.
        testing::internal::CaptureStderr();
        const bool ok = t.reader->read(out.data(), static_cast<int32_t>(out.size()));
        testing::internal::GetCapturedStderr();
        if (ok) {
            EXPECT_EQ(out, data);
            if (firstSuccess == c.size()) firstSuccess = n;
        } else {
            EXPECT_EQ(firstSuccess, c.size()) << "a longer prefix failed after a shorter one succeeded";
        }
        uint8_t more = 0;
        EXPECT_FALSE(t.reader->read(&more, 1));
    }
    // Only the integrity trailer (Adler-32; xz index and footer) may be missing.
    EXPECT_GT(firstSuccess, c.size() - 80);
}

TEST(ZlibInflate, CorruptDataFailsWithoutText) {
    Bytes c = zlibCompress(pattern(2000));
    // Starts after the two header bytes, so the header stays valid and the fault is met in the
    // deflate data.
    for (size_t i = 2; i < c.size(); i += 3) c[i] ^= 0x5A;
    Fixture f;
    open<DataZLibInflate>(f, c, static_cast<int32_t>(c.size()));
    ASSERT_TRUE(f.ok);
    Bytes out(2000);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(f.reader->read(out.data(), 2000));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Adler32, SumsAsZlibDoesAtEveryLengthAndSplit) {
    const char* wiki = "Wikipedia";
    EXPECT_EQ(adler32Update(1, reinterpret_cast<const uint8_t*>(wiki), std::strlen(wiki)), 0x11E60398u);
    EXPECT_EQ(adler32Update(1, nullptr, 0), 1u);

    Bytes noise(70000);
    uint32_t x = 99;
    for (uint8_t& b : noise) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    // Bytes of 0xFF make the sums grow fastest, so a reduction done too late would overflow; zeros
    // leave the low sum at 1 while the high one still grows with each byte.
    const Bytes contents[] = {noise, Bytes(70000, 0xFF), Bytes(70000, 0), pattern(70000)};
    // Lengths about the 16-byte blocks and the 5552-byte runs between reductions.
    const size_t lengths[] = {1, 15, 16, 17, 31, 33, 100, 5551, 5552, 5553, 5568, 11111, 69985};
    for (size_t c = 0; c < 4; ++c) {
        for (size_t n : lengths) {
            for (size_t offset : {size_t(0), size_t(1), size_t(15)}) {
                SCOPED_TRACE(testing::Message() << "content " << c << " length " << n << " offset " << offset);
                const uint8_t* d = contents[c].data() + offset;
                const uint32_t expected = static_cast<uint32_t>(adler32(1, d, static_cast<uInt>(n)));
                EXPECT_EQ(adler32Update(1, d, n), expected);
                // A sum over the first part, passed in as the start value for the second, must
                // give the sum of the whole. Cuts that leave a part empty are skipped; at length 1
                // that is all of them.
                for (size_t cut : {size_t(1), size_t(7), n / 2, n - 1}) {
                    if (cut == 0 || cut >= n) continue;
                    EXPECT_EQ(adler32Update(adler32Update(1, d, cut), d + cut, n - cut), expected) << "cut " << cut;
                }
            }
        }
    }
}

// The Adler-32 trailer is checked, also where it straddles two of the
// reader's input chunks.
TEST(ZlibInflate, WrongChecksumFails) {
    std::vector<Bytes> datas = {pattern(1), pattern(100), pattern(100000)};
    // Stored (incompressible) data whose stream ends 1, 2 or 3 bytes into
    // the second input chunk, and exactly at its start.
    const int32_t chunk = DataZLibInflate::kBufferBytes;
    for (int32_t into : {0, 1, 2, 3}) {
        Bytes noise(static_cast<size_t>(chunk), 0);
        uint32_t x = 7;
        for (uint8_t& b : noise) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(x >> 24);
        }
        // Noise does not shrink, so the format adds a fixed number of bytes. If that were 11, into
        // = 2 would need 32768 + 2 - 11 = 32759 bytes of noise to give a stream of 32770, with two
        // trailer bytes in each chunk. The assertion below confirms that the shorter noise has the
        // same overhead.
        const int32_t overhead = static_cast<int32_t>(zlibCompress(noise).size()) - chunk;
        noise.resize(static_cast<size_t>(chunk + into - overhead));
        ASSERT_EQ(zlibCompress(noise).size(), static_cast<size_t>(chunk + into));
        datas.push_back(noise);
    }
    for (const Bytes& data : datas) {
        const Bytes good = zlibCompress(data);
        // -1 leaves the stream intact as a control; 0 to 3 pick one of the four checksum bytes.
        for (int flip = -1; flip < 4; ++flip) {
            SCOPED_TRACE(testing::Message() << data.size() << " bytes, trailer byte " << flip << " changed");
            Bytes c = good;
            if (flip >= 0) c[c.size() - 4 + static_cast<size_t>(flip)] ^= 0x01;
            Fixture f;
            open<DataZLibInflate>(f, c, static_cast<int32_t>(c.size()));
            ASSERT_TRUE(f.ok);
            Bytes out(data.size());
            testing::internal::CaptureStderr();
            const bool read = f.reader->read(out.data(), static_cast<int32_t>(out.size()));
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            if (flip < 0) {
                ASSERT_TRUE(read);
                EXPECT_EQ(out, data);
            } else {
                // The data itself decodes correctly, yet the read that reaches its end must fail,
                // since the checksum is part of the stream.
                EXPECT_FALSE(read);
            }
            uint8_t more = 0;
            EXPECT_FALSE(f.reader->read(&more, 1));
        }
    }
}

TEST(ZlibInflate, RawDeflateIsRefused) {
    const Bytes c = zlibCompress(pattern(500));
    const Bytes raw(c.begin() + 2, c.end() - 4); // no zlib header or trailer
    Fixture f;
    open<DataZLibInflate>(f, raw, static_cast<int32_t>(raw.size()));
    // The constructor looks only at the count; the missing header is noticed by the first read.
    ASSERT_TRUE(f.ok);
    uint8_t b[16];
    EXPECT_FALSE(f.reader->read(b, 16));
}

TEST(ZlibInflate, StopsAtStreamEndBeforeExtraBytes) {
    const Bytes data = pattern(100);
    Bytes c = zlibCompress(data);
    c.insert(c.end(), 500, 0x11); // inside the compressed count
    Fixture f;
    open<DataZLibInflate>(f, c, static_cast<int32_t>(c.size()));
    ASSERT_TRUE(f.ok);
    Bytes out(100);
    ASSERT_TRUE(f.reader->read(out.data(), 100));
    EXPECT_EQ(out, data);
    uint8_t b = 0;
    EXPECT_FALSE(f.reader->read(&b, 1));
    EXPECT_FALSE(f.reader->skip(1));
    // Once the stream has ended the bound is exactly zero, even though the count covered 500 more
    // bytes.
    EXPECT_EQ(f.reader->bytesLeft(), 0);
}

TEST(LzmaInflate, CorruptDataWritesItsText) {
    Bytes c = xzCompress(pattern(2000));
    // The first and last 20 bytes stay as they are, so the 12-byte stream header still passes as
    // xz and the damage is met further in. Either text may follow, as damaged data can be seen as
    // wrong or can make the decoder run out of input.
    for (size_t i = 20; i + 20 < c.size(); i += 7) c[i] ^= 0x5A;
    Fixture f;
    open<DataLZMAInflate>(f, c, static_cast<int32_t>(c.size()));
    ASSERT_TRUE(f.ok);
    Bytes out(2000);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(f.reader->read(out.data(), 2000));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err == "lzma_code(): compressed file is corrupt\n" ||
                err == "lzma_code(): compressed file is truncated or otherwise corrupt\n")
        << err;
}

TEST(LzmaInflate, NotXzWritesFormatText) {
    const Bytes c = zlibCompress(pattern(200));
    Fixture f;
    open<DataLZMAInflate>(f, c, static_cast<int32_t>(c.size()));
    ASSERT_TRUE(f.ok);
    uint8_t b[8];
    testing::internal::CaptureStderr();
    EXPECT_FALSE(f.reader->read(b, 8));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "lzma_code(): the input is not in the .xz format\n");
    // The failure stays: no second text, no further bytes.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(f.reader->read(b, 8));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Unlike the zlib reader, which stops at the first stream's end, the xz reader goes on into the
// next one, here within a single read.
TEST(LzmaInflate, ConcatenatedStreams) {
    const Bytes a = pattern(300);
    const Bytes b = pattern(700);
    Bytes c = xzCompress(a);
    const Bytes c2 = xzCompress(b);
    c.insert(c.end(), c2.begin(), c2.end());
    Fixture f;
    open<DataLZMAInflate>(f, c, static_cast<int32_t>(c.size()));
    ASSERT_TRUE(f.ok);
    Bytes out(1000);
    ASSERT_TRUE(f.reader->read(out.data(), 1000));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 300), a);
    EXPECT_EQ(Bytes(out.begin() + 300, out.end()), b);
    uint8_t one = 0;
    EXPECT_FALSE(f.reader->read(&one, 1));
}

// The writer's compressed forms against the formats' fixed bytes.
TEST(CompressionWriter, KeyBytes) {
    const Bytes z = zlibCompress(pattern(10));
    ASSERT_GE(z.size(), 6u);
    EXPECT_EQ(z[0], 0x78); // deflate, 32K window
    // The first two bytes, taken as a big-endian number, must be a multiple of 31; for 78 9C that
    // is 30876 = 31 * 996.
    EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0);
    const Bytes x = xzCompress(pattern(10));
    const Bytes magic = {0xFD, '7', 'z', 'X', 'Z', 0x00};
    ASSERT_GE(x.size(), 12u);
    EXPECT_EQ(Bytes(x.begin(), x.begin() + 6), magic);
    EXPECT_EQ(x[x.size() - 2], 'Y');
    EXPECT_EQ(x[x.size() - 1], 'Z');
}

// An inflating reader takes the byte order over from the reader it wraps:
// numbers inside a compressed region are in the file's order.
TEST(ZlibInflate, NumbersInsideTakeTheSourceByteOrder) {
    for (ByteOrder order : bothByteOrders()) {
        SCOPED_TRACE(byteOrderName(order));
        ByteWriter w(order);
        // These take 4 + 4 + 2 bytes, so the words after them start at offset 10, not on a
        // multiple of four. Read in the wrong order, the first value would be 0x04030201.
        w.i32(0x01020304).f32(0.5f).i16(-2);
        for (int i = 0; i < 1000; ++i) w.u32(static_cast<uint32_t>(i) * 2654435761u);
        for (bool xz : {false, true}) {
            SCOPED_TRACE(xz);
            const Bytes packed = xz ? xzCompress(w.bytes()) : zlibCompress(w.bytes());
            std::ifstream in(writeTempFile("order.bin", packed), std::ios::binary);
            DataFileReader source(&in, 0);
            // The order is set on the source alone; the inflating reader must report it without
            // being told.
            source.setBigEndian(order == ByteOrder::Big);
            std::unique_ptr<DataReader> reader;
            if (xz) reader = std::make_unique<DataLZMAInflate>(&source, static_cast<int32_t>(packed.size()));
            else reader = std::make_unique<DataZLibInflate>(&source, static_cast<int32_t>(packed.size()));
            EXPECT_EQ(reader->bigEndian(), order == ByteOrder::Big);
            int32_t a = 0;
            float b = 0;
            int16_t c = 0;
            // && evaluates from left to right, so the values are read in the order they were
            // written.
            ASSERT_TRUE(readValue(*reader, a) && readValue(*reader, b) && readValue(*reader, c));
            EXPECT_EQ(a, 0x01020304);
            EXPECT_EQ(b, 0.5f);
            EXPECT_EQ(c, -2);
            std::vector<uint32_t> words(1000);
            ASSERT_TRUE(readValues(*reader, words.data(), words.size()));
            for (int i = 0; i < 1000; ++i) ASSERT_EQ(words[static_cast<size_t>(i)], static_cast<uint32_t>(i) * 2654435761u);
        }
    }
}
