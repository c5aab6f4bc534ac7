// JT 8 tri-strip set shape LOD elements read from files: raw records (plain
// and zlib), quantized data with a position map, strip conversion, and the
// common vertex shape data of JT 9 and 10.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "jt_toolkit/shapes/ShapeLOD.h"
#include "jt_toolkit/shapes/TopoShape.h"
#include "jt_toolkit/io/DataFileReader.h"
#include "jt_toolkit/io/Diagnostics.h"
#include "jt_toolkit/codecs/Packets.h"
#include "tests/support/ByteOrderTest.h"
#include "tests/support/ByteWriter.h"
#include "tests/support/PacketWriter.h"
#include "tests/support/ShapeWriter.h"

using namespace jt_toolkit;
using List = std::vector<int32_t>;

namespace {

struct ReadResult {
    bool ok = false;
    List indices;
    std::vector<float> coordinates, normals, colors, textureCoordinates;
    int32_t consumed = 0;
};

ReadResult readShape(const std::vector<uint8_t>& body, int32_t major, const std::string& name = "shape.bin") {
    std::ifstream in(jt_test::writeTempFile(name, body), std::ios::binary);
    DataFileReader reader(&in);
    reader.setBigEndian(jt_test::defaultBigEndian());
    ElementShapeLODTriStripSet element(1);
    ReadResult r;
    r.ok = element.read(reader, major, 0);
    r.consumed = reader.tell();
    r.indices = element.indices;
    r.coordinates = element.coordinates;
    r.normals = element.normals;
    r.colors = element.colors;
    r.textureCoordinates = element.textureCoordinates;
    return r;
}

std::vector<float> ramp(size_t n, float start) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = start + 0.5f * static_cast<float>(i);
    return v;
}

} // namespace

// Runs in both byte orders: the fixtures are written in the parameter's order.
class ShapeLOD : public jt_test::EachByteOrder {};
JT_EACH_BYTE_ORDER(ShapeLOD);

TEST_P(ShapeLOD, Jt8RawStrips) {
    struct Case {
        List primitives;
        List indices;
    };
    const Case cases[] = {
        {{0, 3, 7}, {0, 1, 2, 3, 4, 5, 4, 6, 5}},
        {{0, 4}, {0, 1, 2, 1, 3, 2}},
        {{0, 2, 5}, {2, 3, 4}},     // a strip of two positions has no triangle
        {{0}, {}},                  // no strips
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.indices.size());
        jt_test::Jt8Shape s;
        s.primitives = c.primitives;
        const size_t n = static_cast<size_t>(c.primitives.back());
        s.coordinates = ramp(3 * n, 1.0f);
        const ReadResult r = readShape(jt_test::writeJt8Shape(s), 8);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.indices, c.indices);
        EXPECT_EQ(r.coordinates, s.coordinates);
        EXPECT_TRUE(r.normals.empty());
    }
}

TEST_P(ShapeLOD, Jt8RawRecordsWithAllBindings) {
    jt_test::Jt8Shape s;
    s.primitives = {0, 3, 7};
    s.normalBinding = s.textureBinding = s.colorBinding = 1;
    s.coordinates = ramp(21, 100.0f);
    s.normals = ramp(21, -5.0f);
    s.textureCoords = ramp(14, 50.0f);
    s.colors = ramp(21, 70.0f);
    const std::vector<uint8_t> body = jt_test::writeJt8Shape(s);
    // Records follow the sizes and the Compressed Data Size of 0 at the end.
    ASSERT_GE(body.size(), 7u * 44u);
    EXPECT_EQ(jt_test::i32At(body, body.size() - 7 * 44 - 8), 7 * 44);
    EXPECT_EQ(jt_test::i32At(body, body.size() - 7 * 44 - 4), 0);
    // The first record starts with the first texture coordinate's F32 bits,
    // high byte first in a big-endian file.
    uint32_t firstBits = 0;
    std::memcpy(&firstBits, &s.textureCoords[0], 4);
    const size_t first = body.size() - 7 * 44;
    EXPECT_EQ(body[first], static_cast<uint8_t>(big() ? firstBits >> 24 : firstBits));
    EXPECT_EQ(body[first + 3], static_cast<uint8_t>(big() ? firstBits : firstBits >> 24));
    const ReadResult r = readShape(body, 8);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.consumed, static_cast<int32_t>(body.size()));
    EXPECT_EQ(r.coordinates, s.coordinates);
    EXPECT_EQ(r.normals, s.normals);
    // Colours and texture coordinates are kept, in vertex order.
    EXPECT_EQ(r.colors, s.colors);
    EXPECT_EQ(r.textureCoordinates, s.textureCoords);
    EXPECT_EQ(r.indices, (List{0, 1, 2, 3, 4, 5, 4, 6, 5}));

    // Binding values other than 0 and 1 read nothing for that field.
    jt_test::Jt8Shape t = s;
    t.textureBinding = 2;
    t.colorBinding = 3;
    const ReadResult r2 = readShape(jt_test::writeJt8Shape(t), 8);
    ASSERT_TRUE(r2.ok);
    EXPECT_EQ(r2.coordinates, s.coordinates);
    EXPECT_TRUE(r2.colors.empty());
    EXPECT_TRUE(r2.textureCoordinates.empty());
}

TEST_P(ShapeLOD, Jt8ZlibRawRecords) {
    jt_test::Jt8Shape s;
    s.primitives = {0, 4, 1500};
    s.normalBinding = 1;
    s.coordinates = ramp(3 * 1500, -20.0f);
    s.normals = ramp(3 * 1500, 3.0f);
    s.zlib = true;
    const std::vector<uint8_t> body = jt_test::writeJt8Shape(s);
    const ReadResult r = readShape(body, 8);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.coordinates, s.coordinates);
    EXPECT_EQ(r.normals, s.normals);
    EXPECT_EQ(r.indices.size(), 3u * (2 + 1494));
    EXPECT_EQ(r.consumed, static_cast<int32_t>(body.size()));

    // The zlib stream ends the body, right after its I32 size.
    size_t start = 0;
    for (size_t p = 4; p + 4 <= body.size(); ++p) {
        const int32_t size = jt_test::i32At(body, p - 4);
        if (size > 0 && static_cast<size_t>(size) == body.size() - p) {
            start = p;
            break;
        }
    }
    ASSERT_GT(start, 0u);
    EXPECT_EQ(body[start], 0x78); // zlib header
    // A broken zlib header fails the read.
    std::vector<uint8_t> bad = body;
    bad[start] = 0x00;
    EXPECT_FALSE(readShape(bad, 8, "bad.bin").ok);
}

TEST_P(ShapeLOD, Jt8QuantizedWithPositionMap) {
    jt_test::Jt8Shape s;
    s.primitives = {0, 4};
    s.bitsPerVertex = 8;
    s.quantizer.bits[0] = s.quantizer.bits[1] = s.quantizer.bits[2] = 8;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 8; ++i) s.quantizer.codes[k].push_back(i * 30 + k);
    s.positionMap = {5, 6, 7, 5};
    ReadResult r = readShape(jt_test::writeJt8Shape(s), 8);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.indices, (List{5, 6, 7, 6, 5, 7}));
    ASSERT_EQ(r.coordinates.size(), 24u);
    EXPECT_EQ(r.coordinates[3 * 7 + 1], static_cast<float>(211.0 * (1.0 / 255.0)));
    EXPECT_TRUE(r.normals.empty());

    // With Deering normals.
    s.normalBinding = 1;
    s.normalBits = 4;
    s.deering[0] = List(8, 0);
    s.deering[1] = List(8, 7);
    s.deering[2] = List(8, 16);
    s.deering[3] = List(8, 0);
    r = readShape(jt_test::writeJt8Shape(s), 8);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.normals.size(), 24u);
    EXPECT_EQ(r.normals[0], 1.0f);
    EXPECT_EQ(r.normals[1], 0.0f);

    // Positions beyond the map, and map entries beyond the vertices, fail.
    s.normalBinding = 0;
    s.positionMap = {5, 6, 7};
    EXPECT_FALSE(readShape(jt_test::writeJt8Shape(s), 8).ok);
    s.positionMap = {5, 6, 8, 5};
    EXPECT_FALSE(readShape(jt_test::writeJt8Shape(s), 8).ok);
}

// A large quantized shape: with more than one thread its coordinate, normal
// and position map records are read first and decoded side by side. The
// lists, the lines and their order are those of one thread, also where a
// step fails or the body is cut inside a record.
TEST_P(ShapeLOD, Jt8ThreadedDecodeMatchesOneThread) {
    struct Outcome {
        ReadResult read;
        std::vector<std::pair<Severity, std::string>> lines;
    };
    using Bytes = std::vector<uint8_t>;
    auto readWith = [](unsigned threads, const Bytes& body) {
        const ShapeDecodeThreads scope(threads);
        Outcome o;
        DiagnosticCapture capture;
        o.read = readShape(body, 8, "jt8threads.bin");
        o.lines = capture.lines();
        return o;
    };
    // One strip over 6,000 vertices: 39,000 values in the records, enough
    // for the threaded path.
    const int n = 6000;
    jt_test::Jt8Shape whole;
    whole.primitives = {0, n};
    whole.bitsPerVertex = 12;
    for (int k = 0; k < 3; ++k) {
        whole.quantizer.bits[k] = 12;
        whole.quantizer.min[k] = -1.0f;
        whole.quantizer.max[k] = 100.0f;
        for (int i = 0; i < n; ++i) whole.quantizer.codes[k].push_back((i * 7 + k) % 4096);
    }
    whole.normalBinding = 1;
    whole.normalBits = 6;
    for (int i = 0; i < n; ++i) {
        whole.deering[0].push_back(i % 6);
        whole.deering[1].push_back(i % 8);
        whole.deering[2].push_back(i % 64);
        whole.deering[3].push_back((i / 64) % 64);
        whole.positionMap.push_back(n - 1 - i);
    }
    // A bit-length packet whose code text length passes its words: it reads,
    // and fails to decode with "Failed decode with myCodecType = 1".
    jt_test::Packet1 broken;
    broken.codecType = 1;
    broken.codeTextLength = 4000;
    broken.valueCount = 20;
    broken.codeText = {0u, 0u};
    const Bytes bad = jt_test::rawPacket1(broken);
    auto with = [&](void (*change)(jt_test::Jt8Shape&, const Bytes&)) {
        jt_test::Jt8Shape s = whole;
        change(s, bad);
        return s;
    };
    const struct {
        const char* name;
        jt_test::Jt8Shape shape;
        bool ok;
        size_t failedDecodes;
    } cases[] = {
        {"whole", whole, true, 0},
        {"no normals", with([](jt_test::Jt8Shape& s, const Bytes&) { s.normalBinding = 0; }), true, 0},
        {"coordinates fail", with([](jt_test::Jt8Shape& s, const Bytes& b) { s.lastCoordinatePacket = b; }), false,
         1},
        {"coordinate streams of different lengths",
         with([](jt_test::Jt8Shape& s, const Bytes&) { s.quantizer.codes[2].pop_back(); }), false, 0},
        {"normals fail", with([](jt_test::Jt8Shape& s, const Bytes& b) { s.lastNormalPacket = b; }), false, 1},
        {"position map fails", with([](jt_test::Jt8Shape& s, const Bytes& b) { s.positionMapPacket = b; }), false,
         1},
        {"all three fail", with([](jt_test::Jt8Shape& s, const Bytes& b) {
             s.lastCoordinatePacket = s.lastNormalPacket = s.positionMapPacket = b;
         }),
         false, 1},
        {"normals and position map fail", with([](jt_test::Jt8Shape& s, const Bytes& b) {
             s.lastNormalPacket = s.positionMapPacket = b;
         }),
         false, 1},
    };
    for (const auto& c : cases) {
        const Bytes body = jt_test::writeJt8Shape(c.shape);
        for (size_t cut : {body.size(), body.size() / 5, body.size() / 3, body.size() / 2, body.size() * 3 / 4,
                           body.size() - 9}) {
            SCOPED_TRACE(std::string(c.name) + " cut " + std::to_string(cut));
            const Bytes bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(cut));
            const Outcome one = readWith(1, bytes);
            if (cut == body.size()) {
                EXPECT_EQ(one.read.ok, c.ok);
                size_t failed = 0;
                for (const auto& line : one.lines)
                    failed += line.second == "Failed decode with myCodecType = 1" ? 1 : 0;
                EXPECT_EQ(failed, c.failedDecodes);
            }
            if (one.read.ok) {
                EXPECT_EQ(one.read.indices.size(), size_t(3 * (n - 2)));
                EXPECT_EQ(one.read.coordinates.size(), size_t(3 * n));
            }
            for (unsigned threads : {2u, 4u, 16u}) {
                SCOPED_TRACE(threads);
                const Outcome many = readWith(threads, bytes);
                EXPECT_EQ(many.read.ok, one.read.ok);
                EXPECT_EQ(many.read.indices, one.read.indices);
                EXPECT_EQ(many.read.coordinates, one.read.coordinates);
                EXPECT_EQ(many.read.normals, one.read.normals);
                EXPECT_EQ(many.lines, one.lines);
                if (one.read.ok) {
                    EXPECT_EQ(many.read.consumed, one.read.consumed);
                }
            }
        }
    }
}

// The layout of engine_cylinder_jt8.0.jt: the position map is a layout-1
// arithmetic packet (and may be a Huffman one) with two probability tables;
// table 1 stores no values, its entries name table-0 symbols whose values are
// not 0. Read as those values, every map entry addresses a vertex.
TEST_P(ShapeLOD, Jt8PositionMapThroughTwoProbabilityTables) {
    jt_test::Jt8Shape s;
    s.primitives = {0, 8};
    s.bitsPerVertex = 8;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 8; ++i) s.quantizer.codes[k].push_back(i * 30 + k);
    const List map{5, 6, 7, 4, 3, 2, 1, 0};
    const List residuals = jt_test::encodeResiduals(map, StripIndex);
    List distinct = residuals;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    // Symbol i stands for distinct[i]; the tables alternate (table 0 goes to
    // table 1 and back), and table 1 lists the symbols in reverse order.
    jt_test::Table1 t0, t1;
    for (size_t i = 0; i < distinct.size(); ++i) {
        t0.entries.push_back({int32_t(i), 1, distinct[i], 1});
        t1.entries.insert(t1.entries.begin(), {int32_t(i), 1, 0, 0});
    }
    t0.symbolBits = t1.symbolBits = 4;
    t0.occurrenceBits = t1.occurrenceBits = 2;
    t0.nextContextBits = t1.nextContextBits = 1;
    t0.valueBits = 8;
    t0.minimumValue = -128;
    std::vector<int> sequence;
    bool nonZeroThroughTable1 = false;
    for (size_t j = 0; j < residuals.size(); ++j) {
        const int symbol = int(std::lower_bound(distinct.begin(), distinct.end(), residuals[j]) - distinct.begin());
        sequence.push_back(j % 2 == 0 ? symbol : int(distinct.size()) - 1 - symbol);
        if (j % 2 == 1 && residuals[j] != 0) nonZeroThroughTable1 = true;
    }
    ASSERT_TRUE(nonZeroThroughTable1); // the zero rule would change the map
    const std::vector<uint8_t> contexts = jt_test::contexts1({t0, t1});
    // Table 0: 88 header bits + 15 per entry; table 1: 50 + 7 per entry (no
    // Value field, no Minimum Value); one padding at the end.
    ASSERT_EQ(contexts.size(), 1 + (88 + 15 * distinct.size() + 50 + 7 * distinct.size() + 7) / 8);
    const List expected{5, 6, 7, 6, 4, 7, 7, 4, 3, 4, 2, 3, 3, 2, 1, 2, 0, 1};
    for (uint8_t codec : {uint8_t(3), uint8_t(2)}) {
        SCOPED_TRACE(int(codec));
        const jt_test::CodeText code = codec == 3 ? jt_test::encodeArithmetic1({t0, t1}, sequence)
                                                  : jt_test::encodeHuffman1({t0, t1}, sequence);
        jt_test::Packet1 p;
        p.codecType = codec;
        p.contexts = contexts;
        p.codeTextLength = code.bitCount;
        p.valueCount = int32_t(map.size());
        p.symbolCount = int32_t(map.size());
        p.codeText = code.words;
        s.positionMapPacket = jt_test::rawPacket1(p);
        const ReadResult r = readShape(jt_test::writeJt8Shape(s), 8);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.indices, expected);
    }
}

TEST_P(ShapeLOD, Jt8BrokenStrips) {
    jt_test::Jt8Shape s;
    s.primitives = {0, 9, 4};
    s.rawVertexCount = 4;
    s.coordinates = ramp(12, 0.0f);
    // Strip positions 0..8 with only 4 vertices.
    EXPECT_FALSE(readShape(jt_test::writeJt8Shape(s), 8).ok);
    s.primitives = {0, 3, -1};
    EXPECT_FALSE(readShape(jt_test::writeJt8Shape(s), 8).ok);
}

TEST_P(ShapeLOD, TruncatedBodiesFail) {
    jt_test::Jt8Shape raw;
    raw.primitives = {0, 3, 7};
    raw.normalBinding = 1;
    raw.coordinates = ramp(21, 1.0f);
    jt_test::Jt8Shape zipped = raw;
    zipped.zlib = true;
    jt_test::Jt8Shape quantized;
    quantized.primitives = {0, 4};
    quantized.bitsPerVertex = 4;
    for (auto& c : quantized.quantizer.codes) c = {1, 2, 3, 4};
    quantized.positionMap = {0, 1, 2, 3};
    for (const jt_test::Jt8Shape* s : {&raw, &zipped, &quantized}) {
        const std::vector<uint8_t> body = jt_test::writeJt8Shape(*s);
        ASSERT_TRUE(readShape(body, 8).ok);
        for (size_t len = 0; len < body.size(); ++len)
            EXPECT_FALSE(readShape(std::vector<uint8_t>(body.begin(), body.begin() + long(len)), 8, "cut.bin").ok)
                << len;
    }
}

TEST_P(ShapeLOD, VertexShapeElementByVersion) {
    // JT 8: a plain vertex shape LOD reads its common data and succeeds.
    jt_test::ByteWriter w8;
    w8.i16(1).i32(0).u8(0).u8(0).u8(0).u8(0);
    {
        std::ifstream in(jt_test::writeTempFile("v8.bin", w8.bytes()), std::ios::binary);
        DataFileReader reader(&in);
        reader.setBigEndian(jt_test::defaultBigEndian());
        ElementShapeLODVertex e(1);
        EXPECT_TRUE(e.read(reader, 8, 1));
        EXPECT_EQ(reader.tell(), 10);
    }
    // JT 9: fails once the common data is read.
    jt_test::ByteWriter w9;
    w9.i16(1).i16(1).u8(0x0A).u32(0).u16(0).u8(0).u8(0xAB);
    {
        std::ifstream in(jt_test::writeTempFile("v9.bin", w9.bytes()), std::ios::binary);
        DataFileReader reader(&in);
        reader.setBigEndian(jt_test::defaultBigEndian());
        ElementShapeLODVertex e(1);
        EXPECT_FALSE(e.read(reader, 9, 5));
        EXPECT_EQ(reader.tell(), 12);
    }
}

TEST_P(ShapeLOD, Jt10PrintsPositionAndTypeLines) {
    const jt_test::TopoShape soup = jt_test::triangleSoup(1);
    const std::vector<uint8_t> body = jt_test::writeTopoShape(10, soup);
    std::ostringstream captured;
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    const ReadResult r = readShape(body, 10);
    std::cout.rdbuf(old);
    ASSERT_TRUE(r.ok);
    // Two version bytes and the 8-byte bindings come first: position 10.
    EXPECT_EQ(captured.str(), "Info: before element length read at position a\n"
                              "10DD10AB-2AC8-11D1-9B-6B-00-80-C7-BB-59-97\n");
}
