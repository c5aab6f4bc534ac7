// JT 9 and 10 topologically compressed shapes read from files, and the merge
// of corner pairs into the element's lists.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "jt_toolkit/codecs/Packets.h"
#include "jt_toolkit/shapes/ShapeLOD.h"
#include "jt_toolkit/shapes/TopoShape.h"
#include "jt_toolkit/io/DataFileReader.h"
#include "jt_toolkit/io/Diagnostics.h"
#include "tests/support/ByteOrderTest.h"
#include "tests/support/ByteWriter.h"
#include "tests/support/PacketWriter.h"
#include "tests/support/ShapeWriter.h"

using namespace jt_toolkit;
using List = std::vector<int32_t>;
using Floats = std::vector<float>;

namespace {

struct ReadResult {
    bool ok = false;
    List indices;
    Floats coordinates, normals;
    int32_t consumed = 0;
    bool storedWithoutNormals = false;
    bool colorsDropped = false;
};

ReadResult readShape(const std::vector<uint8_t>& body, int32_t major, const std::string& name = "topo.bin") {
    std::ifstream in(jt_test::writeTempFile(name, body), std::ios::binary);
    DataFileReader reader(&in);
    reader.setBigEndian(jt_test::defaultBigEndian());
    ElementShapeLODTriStripSet element(1);
    ReadResult r;
    std::ostringstream quiet; // JT 10 info lines
    std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
    r.ok = element.read(reader, major, 0);
    std::cout.rdbuf(old);
    r.consumed = reader.tell();
    r.indices = element.indices;
    r.coordinates = element.coordinates;
    r.normals = element.normals;
    r.storedWithoutNormals = element.storedWithoutNormals;
    r.colorsDropped = element.colorsDropped;
    return r;
}

uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

} // namespace

// Runs in both byte orders: the fixtures are written in the parameter's order.
class TopoShape : public jt_test::EachByteOrder {};
JT_EACH_BYTE_ORDER(TopoShape);

TEST(TopoShape, MergeExample) {
    const List m = {0, 1, 2, 0, 2, 3};
    const List a = {0, 0, 1, 0, 1, 2};
    Floats positions, attributes;
    for (int i = 0; i < 4; ++i) positions.insert(positions.end(), {float(i), float(10 + i), float(20 + i)});
    for (int i = 0; i < 3; ++i) attributes.insert(attributes.end(), {float(-i), 0.5f, float(i)});
    List indices;
    Floats coordinates, normals;
    ASSERT_TRUE(mergeCorners(m, a, nullptr, positions, attributes, indices, coordinates, normals));
    EXPECT_EQ(indices, (List{0, 1, 2, 0, 2, 3}));
    // Output vertices from position records 0, 1, 2, 3 and attribute records 0, 0, 1, 2.
    EXPECT_EQ(coordinates, positions);
    EXPECT_EQ(normals, (Floats{0, 0.5f, 0, 0, 0.5f, 0, -1, 0.5f, 1, -2, 0.5f, 2}));
}

TEST(TopoShape, MergeSplitsSharedPositionsByAttribute) {
    const Floats positions = {1, 2, 3, 4, 5, 6};
    const Floats attributes = {0, 0, 1, 0, 1, 0};
    List indices;
    Floats coordinates, normals;
    // Position 0 with attributes 0 and 1, then again with 0.
    ASSERT_TRUE(mergeCorners({0, 1, 0, 0, 1, 0}, {0, 0, 1, 1, 1, 0}, nullptr, positions, attributes, indices,
                             coordinates, normals));
    EXPECT_EQ(indices, (List{0, 1, 2, 2, 3, 0}));
    EXPECT_EQ(coordinates, (Floats{1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(normals, (Floats{0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0}));

    // Many corners at one position (the sorted path) number like the short one.
    List many, manyAttr;
    Floats manyNormals;
    for (int i = 0; i < 60; ++i) {
        many.push_back(0);
        manyAttr.push_back((i * 7) % 20);
    }
    for (int i = 0; i < 20; ++i) manyNormals.insert(manyNormals.end(), {float(i), 0, 0});
    ASSERT_TRUE(mergeCorners(many, manyAttr, nullptr, {9, 9, 9}, manyNormals, indices, coordinates, normals));
    ASSERT_EQ(indices.size(), 60u);
    EXPECT_EQ(normals.size(), 60u);
    for (size_t i = 0; i < 60; ++i) {
        const int v = indices[i];
        EXPECT_EQ(normals[3 * size_t(v)], float(manyAttr[i]));
        if (i < 20) {
            EXPECT_EQ(v, int(i)); // 7 is coprime to 20: the first 20 are new
        }
    }
}

TEST(TopoShape, MergePolygonsAsFans) {
    const Floats positions(3 * 6, 1.0f), attributes(3 * 6, 0.0f);
    List indices;
    Floats coordinates, normals;
    const List sizes = {4, 2, 3, 0};
    ASSERT_TRUE(mergeCorners({0, 1, 2, 3, 4, 5, 0, 2, 4}, {0, 1, 2, 3, 4, 5, 0, 2, 4}, &sizes, positions,
                             attributes, indices, coordinates, normals));
    // The quad as (0, 1, 2), (0, 2, 3); the two-corner polygon is dropped.
    EXPECT_EQ(indices, (List{0, 1, 2, 0, 2, 3, 0, 2, 4}));
    EXPECT_EQ(coordinates.size(), 18u);
}

TEST(TopoShape, MergeRefusesBadCorners) {
    const Floats positions = {0, 0, 0, 1, 1, 1};
    const Floats attributes = {0, 0, 1};
    struct Case {
        const char* name;
        List m, a, sizes;
    };
    const Case cases[] = {
        {"attribute -1", {0, 1, 0}, {0, -1, 0}, {3}},
        {"attribute beyond the normals", {0, 1, 0}, {0, 1, 0}, {3}},
        {"position beyond the coordinates", {0, 2, 0}, {0, 0, 0}, {3}},
        {"position -1", {0, -1, 0}, {0, 0, 0}, {3}},
        {"lists of different lengths", {0, 1, 0}, {0, 0}, {3}},
        {"polygon sizes not adding up", {0, 1, 0}, {0, 0, 0}, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        List indices = {7};
        Floats coordinates = {1}, normals = {1};
        EXPECT_FALSE(mergeCorners(c.m, c.a, &c.sizes, positions, attributes, indices, coordinates, normals));
        EXPECT_TRUE(indices.empty());
    }
}

TEST_P(TopoShape, WriterKeyBytes) {
    jt_test::ByteWriter w;
    jt_test::writeNullPacket2(w, {5, 6}, Null);
    EXPECT_EQ(w.bytes(), big() ? (std::vector<uint8_t>{0, 0, 0, 2, 0, 0, 0, 0, 64, 0, 0, 0, 5, 0, 0, 0, 6})
                               : (std::vector<uint8_t>{2, 0, 0, 0, 0, 64, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0}));
    EXPECT_EQ(jt_test::encodeResiduals({5, 6, 7, 8, 10, 9}, Lag1), (List{5, 6, 7, 8, 2, -1}));
    jt_test::ByteWriter empty;
    jt_test::writeNullPacket2(empty, {}, Null);
    EXPECT_EQ(empty.size(), 4u);

    // JT 9 soup of one triangle: I16 versions, bindings 0x0A, the topo header,
    // then the first packet (faceDegrees[0] = {1, 1}) at byte 20.
    const std::vector<uint8_t> b9 = jt_test::writeTopoShape(9, jt_test::triangleSoup(1));
    const std::vector<uint8_t> head =
        big() ? std::vector<uint8_t>{0, 1, 0, 1, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1,
                                     0, 0, 0, 2, 0, 0, 0, 0, 64, 0, 0, 0, 1, 0, 0, 0, 1}
              : std::vector<uint8_t>{1, 0, 1, 0, 0x0A, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0,
                                     2, 0, 0, 0, 0, 64, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    ASSERT_GE(b9.size(), head.size());
    EXPECT_EQ(std::vector<uint8_t>(b9.begin(), b9.begin() + long(head.size())), head);
    // JT 10: U8 versions and the nested element header (4 + 16 + 1 + 4 bytes).
    const std::vector<uint8_t> b10 = jt_test::writeTopoShape(10, jt_test::triangleSoup(1));
    EXPECT_EQ(b10[0], 1);
    EXPECT_EQ(b10[1], 1);
    EXPECT_EQ(b10[2], 0x0A);
    EXPECT_EQ(b10[big() ? 13 : 10], 25);
    EXPECT_EQ(b10[big() ? 17 : 14], 0xAB); // type GUID 10dd10ab-..., its first word in the file's order
}

TEST_P(TopoShape, TriangleSoupThroughFiles) {
    for (int32_t major : {9, 10}) {
        SCOPED_TRACE(major);
        const jt_test::TopoShape soup = jt_test::triangleSoup(40);
        const std::vector<uint8_t> body = jt_test::writeTopoShape(major, soup);
        const ReadResult r = readShape(body, major);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.consumed, static_cast<int32_t>(body.size()));
        ASSERT_EQ(r.indices.size(), 120u);
        for (size_t i = 0; i < r.indices.size(); ++i) EXPECT_EQ(r.indices[i], static_cast<int32_t>(i));
        EXPECT_EQ(r.coordinates, soup.vertices.positions);
        EXPECT_EQ(r.normals, soup.vertices.normals);
    }
}

// Triangles that each close on a split: a polygon's third corner joins the
// position record of its first (split symbol 2, the second-last active
// face, at its slot 1). The split symbols are stored as Lag1 residuals,
// which differ from the symbols from the fifth on, and the other symbol
// lists without prediction, all in null-codec packets. Enough triangles
// for the side-by-side decode.
TEST_P(TopoShape, SplitFacesThroughFiles) {
    const size_t n = 3000;
    jt_test::TopoShape t;
    jt_test::TopoSymbols& y = t.symbols;
    y.vertexValences.assign(n, 3);
    y.vertexGroups.assign(n, 0);
    y.vertexFlags.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        y.faceDegrees[1].push_back(2); // first corner: a record of two corners
        y.faceDegrees[0].push_back(1); // second: a record of one
        y.faceDegrees[0].push_back(0); // third: a split
    }
    y.faceAttributeMasks[0].assign(2 * n, 1);
    y.splitFaceSymbols.assign(n, 2);
    y.splitFacePositions.assign(n, 1);
    for (size_t r = 0; r < 2 * n; ++r) {
        const float record[3] = {static_cast<float>(r), static_cast<float>(r % 7), 1.0f};
        t.vertices.positions.insert(t.vertices.positions.end(), record, record + 3);
        const float normal[3] = {0.0f, r % 2 ? 1.0f : 0.0f, r % 2 ? 0.0f : 1.0f};
        t.vertices.normals.insert(t.vertices.normals.end(), normal, normal + 3);
    }
    List expected;
    for (size_t i = 0; i < n; ++i)
        for (size_t corner : {0, 1, 0}) expected.push_back(static_cast<int32_t>(2 * i + corner));
    for (int32_t major : {9, 10}) {
        const std::vector<uint8_t> body = jt_test::writeTopoShape(major, t);
        for (unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::to_string(major) + ", threads " + std::to_string(threads));
            const ShapeDecodeThreads scope(threads);
            const ReadResult r = readShape(body, major, "splits.bin");
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.consumed, static_cast<int32_t>(body.size()));
            EXPECT_EQ(r.indices, expected);
            EXPECT_EQ(r.coordinates, t.vertices.positions);
            EXPECT_EQ(r.normals, t.vertices.normals);
        }
    }
}

TEST_P(TopoShape, Jt10LosslessArraysHoldRawBitPatterns) {
    // The layout of JT 10 files: one packet of IEEE bit patterns per
    // component, coordinates with Lag1 residuals, normals without prediction.
    jt_test::TopoShape s = jt_test::triangleSoup(2);
    const float odd[] = {-0.0f, 1e-40f, 3.4e38f, -123.456f, 0.1f, 7.0f};
    for (size_t i = 0; i < 6; ++i) s.vertices.positions[i] = odd[i];
    s.vertices.normals[4] = -0.8f;
    const std::vector<uint8_t> body = jt_test::writeTopoShape(10, s);
    const ReadResult r = readShape(body, 10);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.coordinates.size(), s.vertices.positions.size());
    for (size_t i = 0; i < r.coordinates.size(); ++i)
        EXPECT_EQ(bitsOf(r.coordinates[i]), bitsOf(s.vertices.positions[i])) << i;
    EXPECT_EQ(r.normals, s.vertices.normals);
    // The same shape in JT 9 (exponent/mantissa pairs) decodes identically.
    const ReadResult r9 = readShape(jt_test::writeTopoShape(9, s), 9);
    ASSERT_TRUE(r9.ok);
    for (size_t i = 0; i < r9.coordinates.size(); ++i)
        EXPECT_EQ(bitsOf(r9.coordinates[i]), bitsOf(r.coordinates[i]));
}

TEST_P(TopoShape, QuantizedCoordinatesAndDeeringNormals) {
    jt_test::TopoShape s = jt_test::triangleSoup(2);
    jt_test::TopoVertexData& d = s.vertices;
    d.positions.clear();
    d.normals.clear();
    for (int k = 0; k < 3; ++k) {
        d.quantizerBits[k] = 10;
        d.quantizerMin[k] = -1.0f;
        d.quantizerMax[k] = 1.0f;
        for (int i = 0; i < 6; ++i) d.codes[k].push_back(i * 100 + k);
    }
    d.normalBits = 6;
    // Sextant 5, theta 63: theta + 1 = 2^6, the normal (1, 0, 0). Theta
    // stays within its 6 bits, as JT 10 packs it (one packet of packed codes).
    d.deering[0] = List(6, 5);
    d.deering[1] = List(6, 7);
    d.deering[2] = List(6, 63);
    d.deering[3] = List(6, 0);
    for (int32_t major : {9, 10}) {
        const ReadResult r = readShape(jt_test::writeTopoShape(major, s), major);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.coordinates.size(), 18u);
        const double step = 2.0 / 1023.0;
        EXPECT_EQ(r.coordinates[3 * 5 + 2], static_cast<float>(502.0 * step + -1.0));
        EXPECT_EQ(r.normals[0], 1.0f);
    }
}

// Shapes without normals (bit 3 clear) and with vertex colours (colour code 1
// or 2) keep their triangles: the first without normals, the second without
// its colours.
TEST_P(TopoShape, BindingsAndCounts) {
    struct Case {
        const char* name;
        void (*change)(jt_test::TopoShape&);
        bool ok;
        bool geometry;
    };
    const Case cases[] = {
        {"topological vertex count 0", [](jt_test::TopoShape& s) { s.vertices.topologicalVertexCount = 0; },
         true, false},
        {"no normals", [](jt_test::TopoShape& s) { s.vertices.bindings = 0x02; }, true, true},
        {"no coordinates", [](jt_test::TopoShape& s) { s.vertices.bindings = 0x08; }, true, false},
        {"colour code 2", [](jt_test::TopoShape& s) { s.vertices.bindings = 0x2A; }, true, true},
        {"colour code 1 with flags", [](jt_test::TopoShape& s) { s.vertices.bindings = 0x5A; }, true, true},
        {"colour code 1, no normals", [](jt_test::TopoShape& s) { s.vertices.bindings = 0x12; }, true, true},
        {"vertex flags", [](jt_test::TopoShape& s) {
             s.vertices.bindings = 0x4A;
             s.vertices.vertexFlagValues = {1, 2, 3};
         }, true, true},
        {"corner without attribute", [](jt_test::TopoShape& s) { s.symbols.faceAttributeMasks[0][1] = 0; },
         false, false},
        {"too few normals", [](jt_test::TopoShape& s) { s.vertices.normals.resize(3 * 5); }, false, false},
        {"too few positions", [](jt_test::TopoShape& s) { s.vertices.positions.resize(3 * 5); }, false, false},
    };
    for (int32_t major : {9, 10})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(major));
            jt_test::TopoShape s = jt_test::triangleSoup(2);
            c.change(s);
            const ReadResult r = readShape(jt_test::writeTopoShape(major, s), major);
            EXPECT_EQ(r.ok, c.ok);
            EXPECT_EQ(!r.indices.empty(), c.geometry);
            const uint8_t bindings = s.vertices.bindings;
            const int colourCode = (bindings >> 4) & 3;
            EXPECT_EQ(r.colorsDropped, c.ok && c.geometry && (colourCode == 1 || colourCode == 2));
            EXPECT_EQ(r.storedWithoutNormals, c.ok && c.geometry && (bindings & 0x08) == 0);
            if (r.ok && c.geometry) {
                // Two triangles of separate corners: six vertices either way.
                EXPECT_EQ(r.indices, (List{0, 1, 2, 3, 4, 5}));
                EXPECT_EQ(r.coordinates.size(), 18u);
                EXPECT_EQ(r.normals.size(), (bindings & 0x08) ? 18u : 0u);
            }
        }
}

namespace {

// One quad face over four vertices, as one polygon of degree 4.
jt_test::TopoShape unitQuad() {
    jt_test::TopoShape s;
    jt_test::TopoSymbols& y = s.symbols;
    y.vertexValences = {4};
    y.vertexGroups = {0};
    y.faceDegrees[4] = {1};
    y.faceDegrees[3] = {1, 1, 1};
    y.faceAttributeMasks[0] = {1, 1, 1, 1};
    return s;
}

} // namespace

// Without normal records the corners are merged by position record alone,
// each vertex taking its position record's coordinates.
TEST_P(TopoShape, ShapeWithoutNormalsSharesVerticesByPosition) {
    jt_test::TopoShape s = unitQuad();
    s.vertices.bindings = 0x02;
    s.vertices.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    for (int32_t major : {9, 10}) {
        const ReadResult r = readShape(jt_test::writeTopoShape(major, s), major);
        ASSERT_TRUE(r.ok) << major;
        EXPECT_EQ(r.indices, (List{0, 1, 2, 0, 2, 3}));
        EXPECT_EQ(r.coordinates, (Floats{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
        EXPECT_TRUE(r.normals.empty());
        EXPECT_TRUE(r.storedWithoutNormals);
    }
}

TEST_P(TopoShape, QuadBecomesTwoTriangles) {
    jt_test::TopoShape s = unitQuad();
    s.vertices.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    s.vertices.normals = Floats(12, 0.0f);
    const ReadResult r = readShape(jt_test::writeTopoShape(9, s), 9);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.indices, (List{0, 1, 2, 0, 2, 3}));
}

TEST_P(TopoShape, TruncatedBodiesFail) {
    for (int32_t major : {9, 10}) {
        const std::vector<uint8_t> body = jt_test::writeTopoShape(major, jt_test::triangleSoup(2));
        ASSERT_TRUE(readShape(body, major).ok);
        for (size_t len = 0; len < body.size(); ++len)
            EXPECT_FALSE(readShape(std::vector<uint8_t>(body.begin(), body.begin() + long(len)), major, "cut.bin").ok)
                << major << " " << len;
    }
}

// With several threads the topology, the coordinates and the normals of a
// large mesh are decoded side by side; the element and the lines, in their
// order, are those of the decode on one thread: whole, cut anywhere, or with
// packets that fail to decode (each failure writes a line, and the read on
// one thread stops at the first).
TEST_P(TopoShape, ThreadedDecodeMatchesOneThread) {
    struct Outcome {
        ReadResult read;
        std::vector<std::pair<Severity, std::string>> lines;
    };
    auto readWith = [](unsigned threads, const std::vector<uint8_t>& body, int32_t major) {
        const ShapeDecodeThreads scope(threads);
        Outcome o;
        DiagnosticCapture capture;
        o.read = readShape(body, major, "threads.bin");
        o.lines = capture.lines();
        return o;
    };
    // Large enough for the threaded path (36,000 position records), with
    // quantized coordinates and Deering normals.
    jt_test::TopoShape soup = jt_test::triangleSoup(12000);
    {
        jt_test::TopoVertexData& d = soup.vertices;
        const size_t n = d.positions.size() / 3;
        for (int k = 0; k < 3; ++k) {
            d.quantizerBits[k] = 12;
            d.quantizerMin[k] = -1.0f;
            d.quantizerMax[k] = 20000.0f;
            for (size_t i = 0; i < n; ++i) d.codes[k].push_back(static_cast<int32_t>((i * 7 + k) % 4096));
        }
        d.positions.clear();
        d.normals.clear();
        d.normalBits = 6;
        for (size_t i = 0; i < n; ++i) {
            d.deering[0].push_back(static_cast<int32_t>(i % 6));
            d.deering[1].push_back(static_cast<int32_t>(i % 8));
            d.deering[2].push_back(static_cast<int32_t>(i % 64));
            d.deering[3].push_back(static_cast<int32_t>((i / 64) % 64));
        }
    }
    // A chopper whose halves differ in length: it reads, and fails to decode
    // with "Failed decode with myCodecType = 4".
    jt_test::ByteWriter chopper;
    chopper.i32(3).u8(4).u8(2).i32(0).u8(10);
    chopper.raw(jt_test::nullPacket23({1, 2, 3}));
    chopper.raw(jt_test::nullPacket23({1, 2, 3, 4}));
    auto with = [&](void (*change)(jt_test::TopoShape&, const std::vector<uint8_t>&)) {
        jt_test::TopoShape s = soup;
        change(s, chopper.bytes());
        return s;
    };
    using Bytes = std::vector<uint8_t>;
    const struct {
        const char* name;
        jt_test::TopoShape shape;
        bool ok;
        size_t failedDecodes;
    } cases[] = {
        {"whole", soup, true, 0},
        {"no normals", with([](jt_test::TopoShape& s, const Bytes&) { s.vertices.bindings = 0x02; }), true, 0},
        {"colours", with([](jt_test::TopoShape& s, const Bytes&) {
             s.vertices.bindings = 0x2A;
             s.vertices.colorData = {1, 2, 3, 4};
         }),
         true, 0},
        {"topology fails", with([](jt_test::TopoShape& s, const Bytes& b) { s.lastSymbolPacket = b; }), false, 1},
        {"first and last topology packets fail", with([](jt_test::TopoShape& s, const Bytes& b) {
             s.firstSymbolPacket = s.lastSymbolPacket = b;
         }),
         false, 1},
        {"coordinates fail",
         with([](jt_test::TopoShape& s, const Bytes& b) { s.lastCoordinatePacket = b; }), false, 1},
        {"normals fail", with([](jt_test::TopoShape& s, const Bytes& b) { s.lastNormalPacket = b; }), false, 1},
        {"all three fail", with([](jt_test::TopoShape& s, const Bytes& b) {
             s.lastSymbolPacket = s.lastCoordinatePacket = s.lastNormalPacket = b;
         }),
         false, 1},
        {"coordinates and normals fail", with([](jt_test::TopoShape& s, const Bytes& b) {
             s.lastCoordinatePacket = s.lastNormalPacket = b;
         }),
         false, 1},
    };
    for (const auto& c : cases) {
        for (int32_t major : {9, 10}) {
            const Bytes body = jt_test::writeTopoShape(major, c.shape);
            // The whole body, and cuts in the topology, the coordinates and
            // the normals.
            for (size_t cut : {body.size(), body.size() / 8, body.size() / 3, body.size() / 2,
                               body.size() * 3 / 4, body.size() - 9}) {
                SCOPED_TRACE(std::string(c.name) + " " + std::to_string(major) + " cut " + std::to_string(cut));
                const Bytes bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(cut));
                const Outcome one = readWith(1, bytes, major);
                if (cut == body.size()) {
                    EXPECT_EQ(one.read.ok, c.ok);
                    size_t failed = 0;
                    for (const auto& line : one.lines)
                        failed += line.second == "Failed decode with myCodecType = 4" ? 1 : 0;
                    EXPECT_EQ(failed, c.failedDecodes);
                }
                if (one.read.ok) {
                    EXPECT_EQ(one.read.indices.size(), 36000u);
                }
                // Two threads: the coordinates and normals share the second;
                // sixteen: each step's packets are also decoded side by side.
                for (unsigned threads : {2u, 4u, 16u}) {
                    SCOPED_TRACE(threads);
                    const Outcome many = readWith(threads, bytes, major);
                    EXPECT_EQ(many.read.ok, one.read.ok);
                    EXPECT_EQ(many.read.indices, one.read.indices);
                    EXPECT_EQ(many.read.coordinates, one.read.coordinates);
                    EXPECT_EQ(many.read.normals, one.read.normals);
                    EXPECT_EQ(many.read.storedWithoutNormals, one.read.storedWithoutNormals);
                    EXPECT_EQ(many.read.colorsDropped, one.read.colorsDropped);
                    EXPECT_EQ(many.lines, one.lines);
                    if (one.read.ok) {
                        EXPECT_EQ(many.read.consumed, one.read.consumed);
                    }
                }
            }
        }
    }
}
