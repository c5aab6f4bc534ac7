// The dual mesh rebuilt from topology symbol lists: worked examples, the
// reads one at a time, and inconsistent lists that must end cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "jt_toolkit/shapes/TopoMesh.h"
#include "jt_toolkit/io/Diagnostics.h"
#include "jt_toolkit/io/Limits.h"

using namespace jt_toolkit;
using List = std::vector<int32_t>;

namespace {

// The symbol lists of one decode, filled field by field in a test.
struct Symbols {
    List faceDegrees[8];
    List valences, groups, flags;
    List masks[8];
    List maskHigh, maskExtra, highDegree, splitFaces, splitPositions;

    void load(TopoDecodeContext& c) const {
        c.setSymbols(faceDegrees, valences, groups, flags, masks, maskHigh, maskExtra, highDegree, splitFaces,
                     splitPositions);
    }
};

struct Corners {
    List vertices, attributes, polygons;
};

Corners decode(const Symbols& s) {
    TopoDecodeContext c;
    s.load(c);
    Corners out;
    c.decodeTopology(out.vertices, out.attributes, &out.polygons);
    return out;
}

// One triangle: vertex entity 0 of valence 3 with three faces of degree 1.
Symbols oneTriangle() {
    Symbols s;
    s.valences = {3};
    s.groups = {0};
    s.flags = {0};
    s.faceDegrees[1] = {1};
    s.faceDegrees[0] = {1, 1};
    s.masks[0] = {1, 1, 1};
    return s;
}

// A decoder whose reads are called one by one.
struct Direct {
    TopoDecodeContext context;
    MeshDecoder decoder;
    explicit Direct(const Symbols& s) {
        s.load(context);
        decoder.context = &context;
        decoder.begin();
    }
    DualVFMesh& mesh() { return *decoder.mesh; }
};

} // namespace

TEST(TopoMesh, OneTriangleComponent) {
    const Symbols s = oneTriangle();
    TopoDecodeContext c;
    s.load(c);
    List vertices, attributes;
    c.decodeTopology(vertices, attributes);
    EXPECT_EQ(vertices, (List{0, 1, 2}));
    EXPECT_EQ(attributes, (List{0, 1, 2}));
    ASSERT_TRUE(c.mesh);
    ASSERT_EQ(c.mesh->vertices.size(), 1u);
    EXPECT_EQ(c.mesh->vertices[0].valence, 3);
    EXPECT_EQ(c.mesh->vertexFaces, (List{0, 1, 2}));
    EXPECT_EQ(c.mesh->faceVertices, (List{0, 0, 0}));
    // First face from context 1, the next two from context 0.
    EXPECT_EQ(c.faceDegreeCursor[1], 1);
    EXPECT_EQ(c.faceDegreeCursor[0], 2);

    // A second decode on the same context gives the same lists.
    List vertices2, attributes2;
    c.decodeTopology(vertices2, attributes2);
    EXPECT_EQ(vertices2, vertices);
    EXPECT_EQ(attributes2, attributes);
    EXPECT_EQ(c.mesh->faces.size(), 3u);
}

TEST(TopoMesh, ExampleVariants) {
    struct Case {
        const char* name;
        void (*change)(Symbols&);
        List vertices, attributes;
    };
    const Case cases[] = {
        {"no attribute bits", [](Symbols& s) { s.masks[0] = {0, 0, 0}; }, {0, 1, 2}, {-1, -1, -1}},
        {"negative group", [](Symbols& s) { s.groups = {-1}; }, {}, {}},
        {"no groups", [](Symbols& s) { s.groups.clear(); }, {}, {}},
        {"no valences", [](Symbols& s) { s.valences.clear(); }, {}, {}},
        {"negative valence", [](Symbols& s) { s.valences = {-1, 3}; }, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Symbols s = oneTriangle();
        c.change(s);
        const Corners out = decode(s);
        EXPECT_EQ(out.vertices, c.vertices);
        EXPECT_EQ(out.attributes, c.attributes);
    }
}

TEST(TopoMesh, AttributeIndexFollowsMaskBits) {
    // One face of degree 3 holding vertices 10, 11, 12.
    auto mesh = [](uint64_t mask, List attributes) {
        DualVFMesh m;
        FaceEntity f;
        f.degree = 3;
        f.attributeCount = static_cast<uint16_t>(attributes.size());
        f.attributeMask = mask;
        f.firstSlot = 0;
        f.firstAttribute = 0;
        m.faces.push_back(f);
        m.faceVertices = {10, 11, 12};
        m.faceAttributes = attributes;
        return m;
    };
    struct Case {
        uint64_t mask;
        List attributes;
        List expected; // for vertices 10, 11, 12
    };
    const Case cases[] = {
        {0b101, {7, 8}, {7, 7, 8}},
        {0b010, {5}, {5, 5, 5}},
        // Slots before the first set bit take the attribute begun last.
        {0b110, {3, 4}, {4, 3, 4}},
        {0b000, {}, {-1, -1, -1}},
        // A bit beyond the face's slots begins no corner's attribute.
        {0b1001, {7, 8}, {7, 7, 7}},
        {0b1000, {9}, {9, 9, 9}},
        // More bits than attributes: the count wraps round them.
        {0b111, {4, 5}, {4, 5, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        const DualVFMesh m = mesh(c.mask, c.attributes);
        for (int v = 0; v < 3; ++v) EXPECT_EQ(attributeIndex(m, 0, 10 + v), c.expected[static_cast<size_t>(v)]);
        EXPECT_EQ(attributeIndex(m, 0, 99), -1);
        EXPECT_EQ(attributeIndex(m, 1, 10), -1);
        EXPECT_EQ(attributeIndex(m, -1, 10), -1);
    }
    // A vertex held twice takes the attribute at its first slot.
    DualVFMesh twice = mesh(0b110, {3, 4});
    twice.faceVertices = {11, 10, 10};
    EXPECT_EQ(attributeIndex(twice, 0, 10), 3);
    EXPECT_EQ(attributeIndex(twice, 0, 11), 4);
}

TEST(TopoMesh, AttributeIndexFindsTheFirstSlotOfTheVertex) {
    // Face 0 of the given slots, then (as in a decoded mesh) the slots of the
    // faces after it; every slot of face 0 begins an attribute numbered as the
    // slot, so the attribute names the slot where the vertex was found.
    auto mesh = [](List slots, size_t after) {
        DualVFMesh m;
        FaceEntity f;
        f.degree = static_cast<uint16_t>(slots.size());
        f.attributeCount = f.degree;
        f.attributeMask = f.degree == 64 ? ~uint64_t(0) : (uint64_t(1) << f.degree) - 1u;
        f.firstSlot = 0;
        f.firstAttribute = 0;
        m.faces.push_back(f);
        m.faceVertices = slots;
        for (size_t k = 0; k < after; ++k) m.faceVertices.push_back(7); // another face's vertex 7
        for (int32_t a = 0; a < f.degree; ++a) m.faceAttributes.push_back(a);
        return m;
    };
    struct Case {
        const char* name;
        List slots;
        size_t after; // slots of other faces behind face 0
        int32_t vertex;
        int32_t expected;
    };
    const List twelve = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
    const Case cases[] = {
        {"found among three, more slots behind", {10, 11, 12}, 8, 12, 2},
        {"held only by the faces behind", {10, 11, 12}, 8, 7, -1},
        {"held only by the faces behind, near the end", {10, 11, 12}, 2, 7, -1},
        {"held twice", {10, 12, 11, 12}, 8, 12, 1},
        {"eight slots", {10, 11, 12, 13, 14, 15, 16, 17}, 0, 17, 7},
        {"beyond the first eight", twelve, 8, 20, 10},
        {"beyond the first eight, near the end", twelve, 0, 21, 11},
        {"twelve slots, none holds it", twelve, 8, 7, -1},
        {"one slot", {10}, 8, 10, 0},
        {"one slot, not it", {10}, 8, 7, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(attributeIndex(mesh(c.slots, c.after), 0, c.vertex), c.expected);
    }
}

TEST(TopoMesh, MaskWithMoreBitsThanSlotsGivesNoFace) {
    // The second, hidden polygon only provides corners for the face.
    Symbols s;
    s.valences = {1, 3};
    s.groups = {0, -1};
    s.faceDegrees[7] = {3}; // valence 1: context 7
    s.masks[1] = {0b1111};  // degree 3: mask context 1
    Direct d(s);
    const int32_t v = d.decoder.readFirstVertex();
    ASSERT_EQ(v, 0);
    EXPECT_EQ(d.decoder.readFace(v, 0), -2);
    ASSERT_EQ(d.mesh().faces.size(), 1u);
    EXPECT_EQ(d.mesh().faces[0].attributeCount, 4);
    EXPECT_EQ(d.decoder.attributeCounter, 0);
    // Through the whole decode: the polygon keeps no corner.
    const Corners out = decode(s);
    EXPECT_TRUE(out.vertices.empty());
    EXPECT_EQ(out.polygons, (List{0}));
}

TEST(TopoMesh, MaskContextByDegree) {
    struct Case {
        int32_t degree;
        int maskContext; // -1: high-degree words
        int attributes;
    };
    // Each mask list holds the single value 0b11: two attributes.
    const Case cases[] = {{1, 0, 1}, {2, 0, 2}, {3, 1, 2}, {4, 2, 2}, {8, 6, 2},
                          {9, 7, 2}, {40, 7, 2}, {64, 7, 2}, {65, -1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degree);
        Symbols s;
        s.valences = {1, 100}; // corners for faces up to degree 101
        s.groups = {0};
        s.faceDegrees[7] = {c.degree};
        for (auto& m : s.masks) m = {0b11};
        // Words 0b1, 0b10 and 0b100: for degree 65 bit 66 lies beyond the face.
        s.highDegree = {1, 2, 4};
        Direct d(s);
        const int32_t v = d.decoder.readFirstVertex();
        const int32_t f = d.decoder.readFace(v, 0);
        if (c.degree == 1) {
            // 0b11 has two bits for one slot.
            EXPECT_EQ(f, -2);
        } else {
            EXPECT_EQ(f, 0);
            EXPECT_EQ(d.mesh().faces[0].attributeCount, c.attributes);
        }
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(d.context.faceAttributeMaskCursor[x], x == c.maskContext ? 1 : 0) << "context " << x;
        EXPECT_EQ(d.context.highDegreeMaskCursor, c.maskContext == -1 ? 3 : 0);
    }
}

TEST(TopoMesh, ContextSevenMaskTakesUpperBits) {
    Symbols s;
    s.masks[7] = {0x1, -1};
    s.maskHigh = {0x3, 0x1};
    Direct jt10(s);
    EXPECT_EQ(jt10.decoder.readFaceAttributeMask(7), 0xC0000001ull);
    // -1 sign-extends to all 64 bits.
    EXPECT_EQ(jt10.decoder.readFaceAttributeMask(7), ~0ull);
    // Used-up lists give 0; the cursor still advances.
    EXPECT_EQ(jt10.decoder.readFaceAttributeMask(7), 0ull);
    EXPECT_EQ(jt10.context.faceAttributeMaskCursor[7], 3);

    // JT 9: the extra list is added at the same shift.
    s.maskExtra = {0x1};
    Direct jt9(s);
    EXPECT_EQ(jt9.decoder.readFaceAttributeMask(7), 0x1ull | (0x4ull << 30));
    // Other contexts ignore the upper lists.
    Symbols t;
    t.masks[2] = {0x5};
    t.maskHigh = {0x3};
    Direct low(t);
    EXPECT_EQ(low.decoder.readFaceAttributeMask(2), 0x5ull);

    // A face of degree 40 in JT 10 counts bits 0 and 30.
    Symbols u;
    u.valences = {1, 40};
    u.groups = {0};
    u.faceDegrees[7] = {40};
    u.masks[7] = {1};
    u.maskHigh = {1};
    Direct face(u);
    face.decoder.readFace(face.decoder.readFirstVertex(), 0);
    EXPECT_EQ(face.mesh().faces[0].attributeCount, 2);
}

TEST(TopoMesh, FaceDegreeContext) {
    struct Case {
        int valence;
        List knownDegrees; // degrees of the faces in the vertex's first slots
        int context;
    };
    const Case cases[] = {
        {3, {}, 1},       {3, {5}, 0},     {3, {6, 6}, 1}, {3, {7, 6}, 2}, {4, {}, 4},
        {4, {3}, 3},      {4, {4, 4}, 4},  {4, {5}, 5},    {5, {1}, 6},    {6, {6}, 7},
        {1, {}, 7},       {2, {9}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.valence);
        Symbols s;
        Direct d(s);
        DualVFMesh& m = d.mesh();
        VertexEntity v;
        v.valence = static_cast<uint16_t>(c.valence);
        v.firstSlot = 0;
        m.vertices.push_back(v);
        m.vertexFaces.assign(static_cast<size_t>(c.valence), -1);
        for (size_t i = 0; i < c.knownDegrees.size(); ++i) {
            FaceEntity f;
            f.degree = static_cast<uint16_t>(c.knownDegrees[i]);
            m.faces.push_back(f);
            m.vertexFaces[i] = static_cast<int32_t>(i);
        }
        // A slot naming a face that does not exist counts as unknown.
        if (c.valence > static_cast<int>(c.knownDegrees.size())) m.vertexFaces.back() = 42;
        EXPECT_EQ(d.decoder.faceDegreeContext(0), c.context);
    }
}

TEST(TopoMesh, NextActiveFaceChoice) {
    Symbols s;
    Direct d(s);
    MeshDecoder& dec = d.decoder;
    auto addFaces = [&](const List& emptyCounts) {
        for (int32_t e : emptyCounts) {
            FaceEntity f;
            f.degree = 9;
            f.emptyCount = static_cast<uint16_t>(e);
            dec.activeFaces.push_back(static_cast<int32_t>(d.mesh().faces.size()));
            d.mesh().faces.push_back(f);
        }
    };
    // Equal empty counts: the one appended later.
    addFaces({2, 2});
    EXPECT_EQ(dec.nextActiveFace(), 1);
    dec.markCompleted(1);
    EXPECT_EQ(dec.nextActiveFace(), 0);
    EXPECT_EQ(dec.activeFaces, (List{0}));
    dec.markCompleted(0);
    EXPECT_EQ(dec.nextActiveFace(), -1);
    EXPECT_TRUE(dec.activeFaces.empty());

    // 20 entries: the first four lie outside the window of 16.
    d.mesh().faces.clear();
    dec.completedFaces.clear();
    addFaces({0, 0, 0, 0, 3, 3, 3, 3, 3, 3, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3});
    EXPECT_EQ(dec.nextActiveFace(), 10);
    // A completed entry inside the window is removed from the list, and the
    // window, counted from the shorter list's end, now reaches entry 3.
    dec.markCompleted(10);
    EXPECT_EQ(dec.nextActiveFace(), 3);
    EXPECT_EQ(dec.activeFaces.size(), 19u);
}

TEST(TopoMesh, SplitJoinsLastActiveFace) {
    // Vertex of valence 2 (context 7): a new face of degree 2, then a split
    // into the last active face at its slot 1.
    Symbols s;
    s.valences = {2};
    s.groups = {0};
    s.faceDegrees[7] = {2, 0};
    s.masks[0] = {1};
    s.splitFaces = {1};
    s.splitPositions = {1};
    TopoDecodeContext c;
    s.load(c);
    List vertices, attributes;
    c.decodeTopology(vertices, attributes);
    EXPECT_EQ(vertices, (List{0, 0}));
    EXPECT_EQ(attributes, (List{0, 0}));
    EXPECT_EQ(c.mesh->faces.size(), 1u);
    EXPECT_EQ(c.mesh->faceVertices, (List{0, 0}));
    EXPECT_EQ(c.mesh->faces[0].emptyCount, 0);
    EXPECT_EQ(c.splitFaceCursor, 1);
    EXPECT_EQ(c.splitPositionCursor, 1);
}

namespace {

// n separate triangles: n vertices of valence 3, each its own face.
Symbols triangleSoup(size_t n) {
    Symbols s;
    s.valences.assign(n, 3);
    s.groups.assign(n, 0);
    s.faceDegrees[1].assign(n, 1);
    s.faceDegrees[0].assign(2 * n, 1);
    s.masks[0].assign(3 * n, 1);
    return s;
}

} // namespace

TEST(TopoMesh, TriangleSoupAndQuad) {
    // 50 separate triangles.
    const size_t n = 50;
    Symbols s = triangleSoup(n);
    Corners out = decode(s);
    ASSERT_EQ(out.vertices.size(), 3 * n);
    for (size_t i = 0; i < 3 * n; ++i) {
        EXPECT_EQ(out.vertices[i], static_cast<int32_t>(i));
        EXPECT_EQ(out.attributes[i], static_cast<int32_t>(i));
    }
    EXPECT_EQ(out.polygons, List(n, 3));

    // One polygon of four corners: contexts 4, then 3, 3, 3.
    Symbols q;
    q.valences = {4};
    q.groups = {0};
    q.faceDegrees[4] = {1};
    q.faceDegrees[3] = {1, 1, 1};
    q.masks[0] = {1, 1, 1, 1};
    out = decode(q);
    EXPECT_EQ(out.vertices, (List{0, 1, 2, 3}));
    EXPECT_EQ(out.polygons, (List{4}));
}

// A component's first vertex with a face of one slot beside a face of two:
// the one-slot face has nothing to complete, the other reads the second
// vertex of the component into its empty slot, whichever order the two
// faces come in.
TEST(TopoMesh, FacesOfOneSlotBesideLargerOnesStillCompleteThem) {
    struct Case {
        const char* name;
        List degrees; // of the first vertex's two faces, from context 7
        List vertices, attributes;
    };
    const Case cases[] = {
        {"one slot first", {1, 2}, {0, 1, 1}, {0, 1, 1}},
        {"one slot last", {2, 1}, {0, 1, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Symbols s;
        s.valences = {2, 1};
        s.groups = {0, 0};
        s.faceDegrees[7] = c.degrees;
        s.masks[0] = {1, 1};
        TopoDecodeContext context;
        s.load(context);
        Corners out;
        context.decodeTopology(out.vertices, out.attributes, &out.polygons);
        EXPECT_EQ(out.vertices, c.vertices);
        EXPECT_EQ(out.attributes, c.attributes);
        EXPECT_EQ(out.polygons, (List{2, 1}));
        // Both vertices in one component: two faces, every symbol used.
        ASSERT_TRUE(context.mesh);
        EXPECT_EQ(context.mesh->faces.size(), 2u);
        EXPECT_EQ(context.vertexValenceCursor, 2);
        EXPECT_EQ(context.faceDegreeCursor[7], 2);
    }
}

TEST(TopoMesh, HighDegreeMaskWords) {
    // Degree 100: four words are read; the bit list keeps 100 / 32 + 1 = 4.
    Symbols s;
    s.valences = {1, 300};
    s.groups = {0};
    s.faceDegrees[7] = {100, 70, 70};
    s.highDegree = {0x1, 0, 0, static_cast<int32_t>(0xFu), 0x7};
    Direct d(s);
    const int32_t v = d.decoder.readFirstVertex();
    ASSERT_EQ(d.decoder.readFace(v, 0), 0);
    const std::vector<uint32_t>& pool = d.mesh().highDegreeMasks;
    {
        const FaceEntity& f = d.mesh().faces[0];
        // Bits 0 and 96..99; word 4 is the next face's.
        EXPECT_EQ(f.attributeCount, 5);
        EXPECT_EQ(d.context.highDegreeMaskCursor, 4);
        EXPECT_TRUE(f.maskBit(pool, 0));
        EXPECT_TRUE(f.maskBit(pool, 99));
        EXPECT_FALSE(f.maskBit(pool, 50));
    }
    // Degree 70 takes three words from word 4 on; the ones past the list are 0.
    ASSERT_EQ(d.decoder.readFace(v, 0), 1);
    EXPECT_EQ(d.mesh().faces[1].attributeCount, 3);
    EXPECT_EQ(d.context.highDegreeMaskCursor, 7);
    // Used up: a zero mask, no attributes.
    ASSERT_EQ(d.decoder.readFace(v, 0), 2);
    EXPECT_EQ(d.mesh().faces[2].attributeCount, 0);
    EXPECT_EQ(d.context.highDegreeMaskCursor, 7);
    EXPECT_EQ(pool.size(), 4u + 3u + 3u);
}

// Inconsistent lists: the decode ends, every corner names an existing face,
// and every attribute index is one handed out (or -1).
namespace {
void expectSane(const Symbols& s) {
    TopoDecodeContext c;
    s.load(c);
    List vertices, attributes, polygons;
    c.decodeTopology(vertices, attributes, &polygons);
    ASSERT_EQ(vertices.size(), attributes.size());
    int64_t total = 0;
    for (int32_t p : polygons) total += p;
    EXPECT_EQ(total, static_cast<int64_t>(vertices.size()));
    const int32_t faces = static_cast<int32_t>(c.mesh->faces.size());
    const int32_t handed = c.decoder->attributeCounter;
    for (size_t i = 0; i < vertices.size(); ++i) {
        EXPECT_GE(vertices[i], 0);
        EXPECT_LT(vertices[i], faces);
        EXPECT_GE(attributes[i], -1);
        EXPECT_LT(attributes[i], handed);
    }
}
} // namespace

TEST(TopoMesh, InconsistentListsEndCleanly) {
    struct Case {
        const char* name;
        void (*change)(Symbols&);
    };
    const Case cases[] = {
        {"negative degree", [](Symbols& s) { s.faceDegrees[0] = {-5, 1}; }},
        {"degrees used up", [](Symbols& s) { s.faceDegrees[0].clear(); }},
        {"degree above 16 bits", [](Symbols& s) { s.faceDegrees[1] = {70000}; }},
        {"degree beyond the corners", [](Symbols& s) { s.faceDegrees[1] = {60000}; }},
        {"valence above 16 bits", [](Symbols& s) { s.valences = {70000, 3}; }},
        {"valence 0 while completing", [](Symbols& s) {
             s.valences = {3, 0, 0};
             s.faceDegrees[1] = {3};
         }},
        {"vertices used up while completing", [](Symbols& s) { s.faceDegrees[1] = {4}; }},
        {"split symbol 0", [](Symbols& s) {
             s.faceDegrees[0] = {0, 0};
             s.splitFaces = {0, 0};
             s.splitPositions = {0, 0};
         }},
        {"split symbol beyond the active list", [](Symbols& s) {
             s.faceDegrees[0] = {0, 0};
             s.splitFaces = {5, -3};
             s.splitPositions = {0, 0};
         }},
        {"split position out of the face", [](Symbols& s) {
             s.faceDegrees[0] = {0, 0};
             s.splitFaces = {1, 1};
             s.splitPositions = {1, -1};
         }},
        {"splits used up", [](Symbols& s) { s.faceDegrees[0] = {0, 0}; }},
        {"mask bits beyond the degree", [](Symbols& s) { s.masks[0] = {-1, -1, -1}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Symbols s = oneTriangle();
        c.change(s);
        expectSane(s);
    }
}

TEST(TopoMesh, RandomListsEndCleanly) {
    std::mt19937 rng(1234);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 3000; ++round) {
        Symbols s;
        auto fill = [&](List& l, int maxLen, int lo, int hi) {
            l.resize(static_cast<size_t>(pick(0, maxLen)));
            for (int32_t& x : l) x = pick(lo, hi);
        };
        for (auto& l : s.faceDegrees) fill(l, 12, -1, 8);
        fill(s.valences, 12, -1, 7);
        fill(s.groups, 12, -1, 2);
        fill(s.flags, 12, 0, 3);
        for (auto& l : s.masks) fill(l, 12, -2, 300);
        fill(s.maskHigh, 6, -1, 3);
        fill(s.highDegree, 6, -1, 100);
        fill(s.splitFaces, 12, -1, 6);
        fill(s.splitPositions, 12, -1, 6);
        if (round % 7 == 0) s.faceDegrees[7].push_back(pick(60, 200));
        SCOPED_TRACE(round);
        expectSane(s);
        if (HasFailure()) break;
    }
}

TEST(TopoMesh, SlotsArePaidFromTheSegmentBudget) {
    // Two vertex entities that claim 65535 slots each, from a segment whose
    // budget holds far fewer values: neither is created, and nothing is
    // allocated for them.
    Symbols s;
    s.valences = {65535, 65535};
    s.groups = {0, 0};
    s.faceDegrees[7].assign(4, 1);
    {
        limits::ValueBudget budget(1000);
        Corners out = decode(s);
        EXPECT_TRUE(out.vertices.empty());
        EXPECT_TRUE(out.attributes.empty());
    }
    // Without a budget (a direct decode) the same lists make a vertex whose
    // first faces are read as far as the degree symbols go.
    Corners out = decode(s);
    EXPECT_FALSE(out.vertices.empty());
}

TEST(TopoMesh, SlotSearchesArePaidFromTheCorners) {
    // Found by the topology fuzz target: a few symbols of huge valences and
    // face degrees made every connection search tens of thousands of slots,
    // so 98 bytes of lists ran for more than ten seconds. The searches are now
    // paid from an allowance that grows with the corners; past it the rest of
    // the mesh is left unconnected, with one line.
    Symbols s;
    s.faceDegrees[3] = {65537, 0, 24832};
    s.faceDegrees[7] = {3, 3, 1, 3, 3, 3};
    s.valences = {23808, 1, 1, 768, 64768, 768, 4864, 1, 0, 3, 4};
    TopoDecodeContext c;
    s.load(c);
    List vertices, attributes;
    DiagnosticCapture capture;
    c.decodeTopology(vertices, attributes);
    ASSERT_TRUE(c.mesh);
    EXPECT_TRUE(c.mesh->searchesCut);
    EXPECT_EQ(c.mesh->searchStepsLeft, 0);
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].second, "Topology of a mesh too costly to connect for its " +
                                             std::to_string(c.mesh->vertexFaces.size()) +
                                             " corners, the rest of it is left unconnected");
    // Consistent meshes stay far inside it, and print nothing.
    const size_t n = 2000;
    Symbols soup = triangleSoup(n);
    TopoDecodeContext d;
    soup.load(d);
    DiagnosticCapture quiet;
    d.decodeTopology(vertices, attributes);
    EXPECT_FALSE(d.mesh->searchesCut);
    EXPECT_EQ(vertices.size(), 3 * n);
    EXPECT_TRUE(quiet.lines().empty());
}

// A mesh whose face entities fill several stretches of 4 MB: with threads,
// workers map its lists' pages in ahead of the traversal, which must decode
// it as on one thread, from its first face to its last.
TEST(ConcurrentTopology, LargeMeshDecodesAsOnOneThread) {
    const size_t n = 160000; // 480,000 faces of 24 bytes: two stretches and a part
    const Symbols soup = triangleSoup(n);
    Corners one;
    std::vector<FaceEntity> oneFaces;
    for (unsigned threads : {1u, 4u, 15u}) {
        TopoDecodeContext c;
        c.threads = threads;
        soup.load(c);
        Corners out;
        c.decodeTopology(out.vertices, out.attributes, &out.polygons);
        ASSERT_EQ(out.vertices.size(), 3 * n) << threads;
        ASSERT_EQ(c.mesh->faces.size(), 3 * n) << threads;
        if (threads == 1) {
            one = out;
            oneFaces = c.mesh->faces;
            continue;
        }
        EXPECT_EQ(out.vertices, one.vertices) << threads;
        EXPECT_EQ(out.attributes, one.attributes) << threads;
        EXPECT_EQ(out.polygons, one.polygons) << threads;
        size_t differ = 0;
        for (size_t f = 0; f < oneFaces.size(); ++f) {
            const FaceEntity& a = oneFaces[f];
            const FaceEntity& b = c.mesh->faces[f];
            differ += a.degree != b.degree || a.emptyCount != b.emptyCount || a.attributeCount != b.attributeCount ||
                      a.attributeMask != b.attributeMask || a.firstSlot != b.firstSlot ||
                      a.firstAttribute != b.firstAttribute;
        }
        EXPECT_EQ(differ, 0u) << threads;
    }
}

// The corners of a large mesh extracted in ranges side by side are those of
// one thread, also where polygons are left out (group -1), have no corners
// (valence 0) or lack faces (a degree symbol 0 with no split to take).
TEST(ConcurrentTopology, LargeMeshCornersExtractAsOnOneThread) {
    const size_t n = 150000;
    Symbols s;
    for (size_t t = 0; t < n; ++t) {
        if (t % 5 == 0) {
            s.valences.push_back(0);
            s.groups.push_back(0);
        }
        s.valences.push_back(3);
        s.groups.push_back(t % 7 == 0 ? -1 : 0);
    }
    s.faceDegrees[1].assign(n, 1);
    s.faceDegrees[0].assign(2 * n, 1);
    for (size_t i = 0; i < s.faceDegrees[0].size(); i += 11) s.faceDegrees[0][i] = 0;
    s.masks[0].assign(3 * n, 1);
    TopoDecodeContext c;
    s.load(c);
    c.traverse();
    Corners one;
    extractPolygons(*c.mesh, one.vertices, one.attributes, &one.polygons, 1);
    // Group -1 leaves a seventh of the triangles out; the gaps are there.
    ASSERT_LT(one.vertices.size(), 3 * n * 6 / 7 + 10);
    ASSERT_GT(one.vertices.size(), 3 * n / 2);
    EXPECT_NE(std::count(one.polygons.begin(), one.polygons.end(), 0), 0);
    EXPECT_NE(std::count(one.polygons.begin(), one.polygons.end(), 2), 0);
    for (unsigned threads : {2u, 4u, 15u}) {
        Corners many;
        extractPolygons(*c.mesh, many.vertices, many.attributes, &many.polygons, threads);
        EXPECT_EQ(many.vertices, one.vertices) << threads;
        EXPECT_EQ(many.attributes, one.attributes) << threads;
        EXPECT_EQ(many.polygons, one.polygons) << threads;
        List vertices, attributes;
        extractPolygons(*c.mesh, vertices, attributes, nullptr, threads);
        EXPECT_EQ(vertices, one.vertices) << threads << " without sizes";
        EXPECT_EQ(attributes, one.attributes) << threads << " without sizes";
    }
}
