// The zlib reader's own decoder against zlib's inflate: over streams that
// zlib writes with every kind of block, and over those streams damaged and
// cut, both must deliver the same bytes, fail at the same read and leave
// the source at the same place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include <zlib.h>

#include "jt_toolkit/io/DataMemoryReader.h"
#include "jt_toolkit/io/DataZLibInflate.h"
#include "jt_toolkit/io/InflatingReader.h"
#include "tests/support/JtWriter.h"

using namespace jt_toolkit;
using namespace jt_test;

namespace {

// The same reader with zlib's inflate as its decoding step, as the reader
// was built before it had a decoder of its own.
class ZlibStepReader : public InflatingReader {
public:
    ZlibStepReader(DataReader* source, int32_t count) : InflatingReader(source, count, 1032) {
        std::memset(&stream_, 0, sizeof(stream_));
        if (!countUsable() || inflateInit(&stream_) != Z_OK) return;
        initialised_ = true;
        ready();
    }
    ~ZlibStepReader() override {
        if (initialised_) inflateEnd(&stream_);
    }

private:
    Step step(const uint8_t*& in, size_t& inAvail, uint8_t*& out, size_t& outRoom) override {
        stream_.next_in = const_cast<Bytef*>(in);
        stream_.avail_in = static_cast<uInt>(inAvail);
        stream_.next_out = out;
        stream_.avail_out = static_cast<uInt>(outRoom);
        int ret = inflate(&stream_, Z_FINISH);
        const bool progress = stream_.avail_in != inAvail || stream_.avail_out != outRoom;
        if (ret == Z_BUF_ERROR) ret = Z_OK;
        in = stream_.next_in;
        inAvail = stream_.avail_in;
        out = stream_.next_out;
        outRoom = stream_.avail_out;
        if (ret == Z_STREAM_END) return Step::End;
        if (ret != Z_OK || !progress) return Step::Fail;
        return Step::Progress;
    }
    uint64_t totalOut() const override { return stream_.total_out; }

    z_stream stream_;
    bool initialised_ = false;
};

// A memory reader that does not let its bytes be used in place, so the
// inflating reader copies each chunk.
class CopyingReader : public DataReader {
public:
    explicit CopyingReader(DataReader* inner) : inner_(inner) {}
    bool skip(int32_t n) override { return inner_->skip(n); }
    int32_t tell() override { return inner_->tell(); }
    int64_t bytesLeft() override { return inner_->bytesLeft(); }

private:
    bool readMore(void* dst, int32_t n) override { return inner_->read(dst, n); }
    DataReader* inner_;
};

// What a reader delivered: each read's answer and bytes, its position after
// each, and where the source stood at the end.
struct Trace {
    std::vector<int> answers;
    Bytes bytes;
    std::vector<int32_t> tells;
    int32_t sourceAt = 0;
};

template <class Reader>
Trace readThrough(const Bytes& file, int32_t count, bool inPlace, const std::vector<int32_t>& pieces) {
    MemoryFile memory(file.data(), static_cast<int64_t>(file.size()));
    DataMemoryReader bytes(&memory, 0, static_cast<int64_t>(file.size()));
    CopyingReader copying(&bytes);
    DataReader* source = inPlace ? static_cast<DataReader*>(&bytes) : &copying;
    Trace t;
    {
        Reader reader(source, count);
        EXPECT_TRUE(reader.ok());
        Bytes piece;
        for (size_t i = 0; t.bytes.size() < (size_t(8) << 20); ++i) {
            const int32_t n = pieces[i % pieces.size()];
            piece.resize(static_cast<size_t>(n));
            const bool ok = reader.read(piece.data(), n);
            t.answers.push_back(ok);
            t.tells.push_back(reader.tell());
            if (!ok) break;
            t.bytes.insert(t.bytes.end(), piece.begin(), piece.end());
        }
        uint8_t more = 0;
        t.answers.push_back(reader.read(&more, 1));
    }
    t.sourceAt = bytes.tell();
    return t;
}

// A zlib stream of data written with the given settings; flushEvery > 0
// ends a block (byte-aligned, with an empty stored block) every so many
// input bytes.
Bytes deflateWith(const Bytes& data, int level, int strategy, int windowBits, int memLevel, size_t flushEvery) {
    z_stream s;
    std::memset(&s, 0, sizeof(s));
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, windowBits, memLevel, strategy), Z_OK);
    Bytes out(deflateBound(&s, static_cast<uLong>(data.size())) + 64 + data.size() / 100 * 6);
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    size_t at = 0;
    for (;;) {
        const size_t n = flushEvery ? std::min(flushEvery, data.size() - at) : data.size() - at;
        s.next_in = const_cast<Bytef*>(data.data() + at);
        s.avail_in = static_cast<uInt>(n);
        at += n;
        const bool last = at == data.size();
        const int ret = deflate(&s, last ? Z_FINISH : Z_FULL_FLUSH);
        EXPECT_TRUE(ret == Z_OK || ret == Z_STREAM_END);
        if (last) break;
    }
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

Bytes sample(int kind, size_t n, uint32_t seed) {
    Bytes b(n);
    std::mt19937 rng(seed);
    switch (kind) {
    case 0: // noise: stored blocks
        for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
        break;
    case 1: // few symbols: short codes, long matches
        for (uint8_t& v : b) v = static_cast<uint8_t>("ab"[rng() % 2]);
        break;
    case 2: { // words: text-like, matches of every length and distance
        const char* words[] = {"vertex ", "normal ", "shape ", "0.125 ", "-1 ", "\n", "triangle strip ", "lod "};
        size_t i = 0;
        while (i < n) {
            const char* w = words[rng() % 8];
            for (; *w && i < n; ++w) b[i++] = static_cast<uint8_t>(*w);
        }
        break;
    }
    case 3: { // floats that drift: what vertex records look like
        float x = 0.0f;
        for (size_t i = 0; i + 4 <= n; i += 4) {
            x += static_cast<float>(rng() % 1000) * 1e-4f;
            std::memcpy(&b[i], &x, 4);
        }
        break;
    }
    case 4: // long runs: distance 1
        for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i / 5000);
        break;
    default: { // bytes of falling frequency: literal codes of every length,
               // the table's index length among them, and second-level tables
        std::geometric_distribution<int> skew(0.06);
        for (uint8_t& v : b) v = static_cast<uint8_t>(std::min(skew(rng), 255));
        break;
    }
    }
    return b;
}

struct Setting {
    int level, strategy, windowBits, memLevel;
    size_t flushEvery;
};

const Setting kSettings[] = {
    {6, Z_DEFAULT_STRATEGY, 15, 8, 0}, {0, Z_DEFAULT_STRATEGY, 15, 8, 0},  {1, Z_DEFAULT_STRATEGY, 15, 8, 0},
    {9, Z_DEFAULT_STRATEGY, 15, 9, 0}, {6, Z_FIXED, 15, 8, 0},             {6, Z_HUFFMAN_ONLY, 15, 8, 0},
    {6, Z_RLE, 15, 8, 0},              {6, Z_FILTERED, 15, 8, 0},          {9, Z_DEFAULT_STRATEGY, 9, 1, 0},
    {6, Z_DEFAULT_STRATEGY, 15, 8, 777}, {4, Z_DEFAULT_STRATEGY, 10, 2, 40000},
};

const std::vector<int32_t> kPieces[] = {{1 << 20}, {1000}, {1, 7, 4096, 3, 65536}};

void expectSame(const Bytes& stream, const Bytes* data, const char* what) {
    for (bool inPlace : {true, false}) {
        for (size_t p = 0; p < 3; ++p) {
            SCOPED_TRACE(testing::Message() << what << (inPlace ? ", in place" : ", copied") << ", pieces " << p);
            const int32_t count = static_cast<int32_t>(stream.size());
            const Trace ours = readThrough<DataZLibInflate>(stream, count, inPlace, kPieces[p]);
            const Trace zlib = readThrough<ZlibStepReader>(stream, count, inPlace, kPieces[p]);
            EXPECT_EQ(ours.answers, zlib.answers);
            EXPECT_EQ(ours.bytes.size(), zlib.bytes.size());
            EXPECT_TRUE(ours.bytes == zlib.bytes);
            EXPECT_EQ(ours.tells, zlib.tells);
            EXPECT_EQ(ours.sourceAt, zlib.sourceAt);
            if (data && p == 1) {
                // Every whole piece of 1000 bytes, then a read past the end.
                const size_t whole = data->size() - data->size() % 1000;
                ASSERT_EQ(ours.bytes.size(), whole);
                EXPECT_TRUE(std::equal(ours.bytes.begin(), ours.bytes.end(), data->begin()));
            }
        }
    }
}

} // namespace

TEST(DeflateDecoder, ReadsWhatZlibWritesAsZlibReadsIt) {
    const size_t sizes[] = {0, 1, 300, 32768, 32769, 70000, 300000};
    uint32_t seed = 1;
    for (int kind = 0; kind < 6; ++kind) {
        for (size_t n : sizes) {
            const Bytes data = sample(kind, n, seed++);
            for (const Setting& s : kSettings) {
                if (n > 70000 && s.flushEvery == 777) continue; // thousands of blocks: slow, nothing new
                const Bytes stream = deflateWith(data, s.level, s.strategy, s.windowBits, s.memLevel, s.flushEvery);
                const std::string what = "kind " + std::to_string(kind) + ", " + std::to_string(n) + " bytes, level " +
                                         std::to_string(s.level) + ", strategy " + std::to_string(s.strategy) +
                                         ", flush " + std::to_string(s.flushEvery);
                expectSame(stream, &data, what.c_str());
            }
        }
    }
}

// Damage: bits flipped, bytes cut off, both; a fault anywhere in the
// header, the codes, the data or the trailer.
TEST(DeflateDecoder, DamagedStreamsFailAsZlibFails) {
    std::mt19937 rng(2024);
    int checked = 0;
    for (int kind = 0; kind < 6; ++kind) {
        for (size_t n : {size_t(200), size_t(5000), size_t(80000)}) {
            const Bytes data = sample(kind, n, static_cast<uint32_t>(100 + kind));
            for (const Setting& s : {kSettings[0], kSettings[4], kSettings[1], kSettings[9]}) {
                const Bytes good = deflateWith(data, s.level, s.strategy, s.windowBits, s.memLevel, s.flushEvery);
                const int rounds = n > 10000 ? 12 : 40;
                for (int r = 0; r < rounds; ++r) {
                    Bytes bad = good;
                    const int flips = 1 + static_cast<int>(rng() % 3);
                    for (int f = 0; f < flips; ++f) {
                        // Most faults near the start, where the codes are.
                        const size_t at = rng() % 2 ? rng() % std::min<size_t>(bad.size(), 200) : rng() % bad.size();
                        bad[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
                    }
                    if (rng() % 3 == 0) bad.resize(rng() % bad.size());
                    const std::string what = "kind " + std::to_string(kind) + ", " + std::to_string(n) +
                                             " bytes, level " + std::to_string(s.level) + ", round " +
                                             std::to_string(r);
                    expectSame(bad, nullptr, what.c_str());
                    ++checked;
                }
            }
        }
    }
    EXPECT_GT(checked, 1000);
}

namespace {

// DEFLATE's bit order: values first bit lowest, Huffman codes first bit
// highest.
struct DeflateBits {
    Bytes bytes{0x78, 0x01};
    uint32_t buffer = 0;
    int count = 0;
    void bits(uint32_t value, int n) {
        for (int i = 0; i < n; ++i) {
            buffer |= ((value >> i) & 1u) << count;
            if (++count == 8) flush();
        }
    }
    void code(uint32_t code, int n) {
        for (int i = n - 1; i >= 0; --i) bits((code >> i) & 1u, 1);
    }
    void flush() {
        bytes.push_back(static_cast<uint8_t>(buffer));
        buffer = 0;
        count = 0;
    }
    // The rest of the byte, then the Adler-32 of data (plus wrong).
    Bytes finish(const Bytes& data, uint32_t wrong = 0) {
        if (count) flush();
        const uint32_t sum = static_cast<uint32_t>(adler32(1, data.data(), static_cast<uInt>(data.size()))) + wrong;
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<uint8_t>(sum >> s));
        return bytes;
    }
};

Trace readInPieces(const Bytes& stream, const std::vector<int32_t>& pieces) {
    return readThrough<DataZLibInflate>(stream, static_cast<int32_t>(stream.size()), true, pieces);
}

} // namespace

// With the output buffer full, the next symbol is still decoded: a fault
// there, or in the trailer after the last block, fails the buffer's bytes
// as well, as zlib does.
TEST(DeflateDecoder, FaultJustAfterAFullBufferFailsItsBytes) {
    const Bytes data(static_cast<size_t>(InflatingReader::kBufferBytes), 'a');
    // Literals (fixed codes) or one stored block fill the buffer; then a
    // code that does not exist, a block of type 3, the end with a wrong
    // checksum, or the right one.
    for (bool stored : {false, true}) {
        for (int end = 0; end < 3; ++end) {
            SCOPED_TRACE(testing::Message() << (stored ? "stored" : "fixed codes") << ", end " << end);
            DeflateBits w;
            w.bits(stored ? end != 0 : 1, 1);
            w.bits(stored ? 0 : 1, 2);
            if (stored) {
                if (w.count) w.flush();
                w.bits(0x8000, 16);
                w.bits(0x7FFF, 16);
                w.bytes.insert(w.bytes.end(), data.begin(), data.end());
                if (end == 0) w.bits(7, 3); // last block, type 3
            } else {
                for (size_t i = 0; i < data.size(); ++i) w.code(0x30 + 'a', 8);
                if (end == 0) w.code(0xC0 + (286 - 280), 8); // a literal/length code that does not exist
                else w.code(0, 7);                           // end of block
            }
            const Bytes stream = w.finish(data, end == 1 ? 1 : 0);
            expectSame(stream, end == 2 ? &data : nullptr, "a full buffer");
            const Trace t = readInPieces(stream, {1});
            if (end == 2) {
                EXPECT_EQ(t.bytes, data);
            } else {
                ASSERT_FALSE(t.answers.empty());
                EXPECT_FALSE(t.answers[0]) << "the buffer's bytes were delivered before its fault";
            }
        }
    }
}

// A dynamic block naming 287 literal/length codes is refused; the same
// block with 286 decodes.
TEST(DeflateDecoder, DynamicBlockCountsAreBounded) {
    const Bytes data(1000, 'a');
    for (unsigned literalCodes : {286u, 287u}) {
        SCOPED_TRACE(literalCodes);
        DeflateBits w;
        w.bits(1, 1);
        w.bits(2, 2); // dynamic codes
        w.bits(literalCodes - 257, 5);
        w.bits(0, 5);  // one distance code
        w.bits(14, 4); // 18 code-length code lengths, up to the one of symbol 1
        // Symbols 0, 1, 2 and 18 of the code-length code take two bits each:
        // codes 00, 01, 10, 11. In order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1.
        const int order[18] = {0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
        for (int l : order) w.bits(static_cast<uint32_t>(l), 3);
        auto zeros = [&](unsigned n) {
            w.code(3, 2);
            w.bits(n - 11, 7);
        };
        zeros(97);       // 0..96
        w.code(1, 2);    // 'a': one bit
        zeros(138);      // 98..235
        zeros(20);       // 236..255
        w.code(2, 2);    // end of block: two bits
        const unsigned last = literalCodes - 1;
        zeros(last - 257); // 257 up to the last code
        w.code(2, 2);    // the last code: two bits
        w.code(0, 2);    // the distance code: none
        // Codes: 'a' 0, end of block 10, the last 11.
        for (size_t i = 0; i < data.size(); ++i) w.code(0, 1);
        w.code(2, 2);
        const Bytes stream = w.finish(data);
        expectSame(stream, nullptr, "dynamic codes");
        const Trace t = readInPieces(stream, {1000});
        ASSERT_FALSE(t.answers.empty());
        EXPECT_EQ(t.answers[0], literalCodes == 286);
        if (literalCodes == 286) {
            EXPECT_EQ(t.bytes, data);
        }
    }
}
