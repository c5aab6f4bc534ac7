// Shapes becoming geodes: the late-loaded segment named by a shape's
// JT_LLPROP_SHAPEIMPL property is loaded and its triangles, vertices and
// normals end up in one osg::Geometry per shape node.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Material>
#include <osg/MatrixTransform>
#include <osg/io_utils>

#include "SceneFile.h"
#include "tests/support/ByteOrderTest.h"
#include "tests/support/ShapeWriter.h"

using namespace plugin_test;

namespace {

const Guid kTriStripSet = typeIdOf<jt_toolkit::ElementShapeLODTriStripSet>();

// One triangle in the xy plane whose stored normals are (0, 0, 2).
jt_test::Jt8Shape triangle() {
    jt_test::Jt8Shape s;
    s.primitives = {0, 3};
    s.coordinates = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    s.normalBinding = 1;
    s.normals = {0, 0, 2, 0, 0, 2, 0, 0, 2};
    return s;
}

// Partition 1 -> group 2 -> shape 3, whose geometry is body in segment 1.
SceneFile oneShape(int32_t major, const Bytes& body, const Guid& elementType = kTriStripSet) {
    SceneFile s(major);
    s.partition(1, {2}).group(2, {3}).triStripSet(3).shapeImpl(3, 50, shapeSegmentGuid(1));
    s.shapeSegment(shapeSegmentGuid(1), elementType, body);
    return s;
}

osg::Geode* geodeAt(osg::Node* node, std::initializer_list<unsigned> path) {
    for (unsigned i : path) {
        osg::Group* g = node ? node->asGroup() : nullptr;
        if (!g || i >= g->getNumChildren()) return nullptr;
        node = g->getChild(i);
    }
    return dynamic_cast<osg::Geode*>(node);
}

osg::Geometry* onlyGeometry(osg::Geode* geode) {
    if (!geode || geode->getNumDrawables() != 1) return nullptr;
    return geode->getDrawable(0)->asGeometry();
}

std::vector<unsigned> triangleIndices(const osg::Geometry& g) {
    EXPECT_EQ(g.getNumPrimitiveSets(), 1u);
    auto* de = dynamic_cast<const osg::DrawElementsUInt*>(g.getPrimitiveSet(0));
    EXPECT_NE(de, nullptr);
    if (!de) return {};
    EXPECT_EQ(de->getMode(), static_cast<GLenum>(GL_TRIANGLES));
    return std::vector<unsigned>(de->begin(), de->end());
}

using Points = std::vector<osg::Vec3f>;
Points points(const osg::Vec3Array* a) { return a ? Points(a->begin(), a->end()) : Points(); }

const osg::Vec3Array* vertices(const osg::Geometry& g) {
    return dynamic_cast<const osg::Vec3Array*>(g.getVertexArray());
}
const osg::Vec3Array* normals(const osg::Geometry& g) {
    return dynamic_cast<const osg::Vec3Array*>(g.getNormalArray());
}

// The normalisation as the geometry builder does it: sum in single
// precision, square root in double rounded to single, reciprocal in single.
osg::Vec3f unit(float x, float y, float z) {
    const float s = x * x + y * y + z * z;
    const float len = static_cast<float>(std::sqrt(static_cast<double>(s)));
    if (!(len > 0)) return osg::Vec3f(x, y, z);
    const float r = 1.0f / len;
    return osg::Vec3f(r * x, r * y, r * z);
}

// Whole files in each byte order: header, TOC, the compressed scene graph and
// the shape segments all written in the order of the parameter.
class ShapeConversionOrders : public jt_test::EachByteOrder {};
JT_EACH_BYTE_ORDER(ShapeConversionOrders);

} // namespace

TEST_P(ShapeConversionOrders, TriangleBecomesOneIndexedGeometry) {
    SceneFile s = oneShape(8, jt_test::writeJt8Shape(triangle()));
    osg::ref_ptr<osg::Node> root = readScene(s.write("shape_triangle.jt"));
    ASSERT_EQ(treeText(root.get()), "Group[Group[Geode]]");
    osg::Geometry* g = onlyGeometry(geodeAt(root.get(), {0, 0}));
    ASSERT_NE(g, nullptr);
    ASSERT_NE(vertices(*g), nullptr);
    EXPECT_EQ(points(vertices(*g)), (Points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
    ASSERT_NE(normals(*g), nullptr);
    EXPECT_EQ(g->getNormalBinding(), osg::Geometry::BIND_PER_VERTEX);
    EXPECT_EQ(points(normals(*g)), (Points{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}));
    EXPECT_EQ(triangleIndices(*g), (std::vector<unsigned>{0, 1, 2}));
    // Nothing else is set on the geometry or the geode.
    EXPECT_EQ(g->getColorArray(), nullptr);
    EXPECT_EQ(g->getNumTexCoordArrays(), 0u);
    EXPECT_EQ(g->getStateSet(), nullptr);
    EXPECT_EQ(geodeAt(root.get(), {0, 0})->getStateSet(), nullptr);
}

// The header's byte-order byte governs every number after it: the same file
// with the other order named reads as nothing (its TOC offset, byte-reversed,
// points outside the file).
TEST_P(ShapeConversionOrders, HeaderByteOrderGovernsTheWholeFile) {
    SceneFile s = oneShape(8, jt_test::writeJt8Shape(triangle()));
    const std::string path = s.write("shape_order_flipped.jt");
    Bytes file;
    {
        std::ifstream in(path, std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_GT(file.size(), 81u);
    EXPECT_EQ(file[80], big() ? 1 : 0);
    file[80] = big() ? 0 : 1;
    testing::internal::CaptureStderr();
    osgDB::ReaderWriter::ReadResult r = readThroughRegistry(jt_test::writeTempFile("shape_order_other.jt", file));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.getNode(), nullptr);
}

TEST_P(ShapeConversionOrders, NormalsAreNormalisedInSinglePrecision) {
    jt_test::Jt8Shape t = triangle();
    // Zero stays zero; (3, 4, 0) is the worked example; the third is not a
    // multiple of a unit vector in float.
    t.normals = {0, 0, 0, 3, 4, 0, 0.1f, -0.7f, 0.3f};
    SceneFile s = oneShape(8, jt_test::writeJt8Shape(t));
    osg::ref_ptr<osg::Node> root = readScene(s.write("shape_normals.jt"));
    osg::Geometry* g = onlyGeometry(geodeAt(root.get(), {0, 0}));
    ASSERT_NE(g, nullptr);
    ASSERT_NE(normals(*g), nullptr);
    const osg::Vec3Array& n = *normals(*g);
    ASSERT_EQ(n.size(), 3u);
    EXPECT_EQ(n[0], osg::Vec3f(0, 0, 0));
    EXPECT_EQ(n[1], unit(3, 4, 0));
    EXPECT_FLOAT_EQ(n[1].x(), 0.6f);
    EXPECT_FLOAT_EQ(n[1].y(), 0.8f);
    EXPECT_EQ(n[1].z(), 0.0f);
    EXPECT_EQ(n[2], unit(0.1f, -0.7f, 0.3f));
}

TEST_P(ShapeConversionOrders, StripsBecomeTrianglesInTheirOrder) {
    struct Case {
        std::vector<int32_t> primitives;
        std::vector<unsigned> indices;
    };
    const Case cases[] = {
        {{0, 3, 7}, {0, 1, 2, 3, 4, 5, 4, 6, 5}},
        {{0, 4}, {0, 1, 2, 1, 3, 2}},
    };
    for (const Case& c : cases) {
        jt_test::Jt8Shape t;
        t.primitives = c.primitives;
        for (int32_t i = 0; i < c.primitives.back(); ++i) {
            t.coordinates.insert(t.coordinates.end(), {float(i), float(i % 2), 0.0f});
        }
        SceneFile s = oneShape(8, jt_test::writeJt8Shape(t));
        osg::ref_ptr<osg::Node> root = readScene(s.write("shape_strips.jt"));
        osg::Geometry* g = onlyGeometry(geodeAt(root.get(), {0, 0}));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(triangleIndices(*g), c.indices);
        EXPECT_EQ(vertices(*g)->size(), static_cast<size_t>(c.primitives.back()));
    }
}

TEST_P(ShapeConversionOrders, RawRecordLayoutsGiveTheSameGeometry) {
    // Plain records, zlib-compressed records, and 44-byte records that also
    // carry texture coordinates and colours (kept: see the colour tests).
    struct Case {
        const char* name;
        bool zlib;
        bool allBindings;
    };
    const Case cases[] = {{"plain", false, false}, {"zlib", true, false}, {"all_bindings", false, true},
                          {"zlib_all_bindings", true, true}};
    for (const Case& c : cases) {
        jt_test::Jt8Shape t = triangle();
        t.zlib = c.zlib;
        if (c.allBindings) {
            t.textureBinding = t.colorBinding = 1;
            t.textureCoords = {0.5f, 0.25f, 1, 0, 0, 1};
            t.colors = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        }
        SceneFile s = oneShape(8, jt_test::writeJt8Shape(t));
        osg::ref_ptr<osg::Node> root = readScene(s.write(std::string("shape_raw_") + c.name + ".jt"));
        osg::Geometry* g = onlyGeometry(geodeAt(root.get(), {0, 0}));
        ASSERT_NE(g, nullptr) << c.name;
        EXPECT_EQ(points(vertices(*g)), (Points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})) << c.name;
        EXPECT_EQ(points(normals(*g)), (Points{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}})) << c.name;
        if (!c.allBindings) {
            EXPECT_EQ(g->getColorArray(), nullptr) << c.name;
            EXPECT_EQ(g->getTexCoordArray(0), nullptr) << c.name;
            continue;
        }
        const auto* rgba = dynamic_cast<const osg::Vec4Array*>(g->getColorArray());
        ASSERT_NE(rgba, nullptr) << c.name;
        EXPECT_EQ(std::vector<osg::Vec4f>(rgba->begin(), rgba->end()),
                  (std::vector<osg::Vec4f>{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}))
            << c.name;
        const auto* uv = dynamic_cast<const osg::Vec2Array*>(g->getTexCoordArray(0));
        ASSERT_NE(uv, nullptr) << c.name;
        EXPECT_EQ(std::vector<osg::Vec2f>(uv->begin(), uv->end()),
                  (std::vector<osg::Vec2f>{{0.5f, 0.25f}, {1, 0}, {0, 1}}))
            << c.name;
    }
}

TEST_P(ShapeConversionOrders, QuantizedDataWithPositionMap) {
    jt_test::Jt8Shape t;
    t.primitives = {0, 4};
    t.bitsPerVertex = 24;
    // Vertices 0..7 at x = code / 255 * 8; strip positions map to 5, 6, 7, 5.
    t.quantizer.min[0] = 0.0f;
    t.quantizer.max[0] = 255.0f;
    for (int32_t v = 0; v < 8; ++v) {
        t.quantizer.codes[0].push_back(v);
        t.quantizer.codes[1].push_back(0);
        t.quantizer.codes[2].push_back(255);
    }
    t.positionMap = {5, 6, 7, 5};
    SceneFile s = oneShape(8, jt_test::writeJt8Shape(t));
    osg::ref_ptr<osg::Node> root = readScene(s.write("shape_quantized.jt"));
    osg::Geometry* g = onlyGeometry(geodeAt(root.get(), {0, 0}));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(triangleIndices(*g), (std::vector<unsigned>{5, 6, 7, 6, 5, 7}));
    ASSERT_EQ(vertices(*g)->size(), 8u);
    EXPECT_EQ((*vertices(*g))[6], osg::Vec3f(6, 0, 1));
    // Stored without normals: no normal array at all, rather than a short one.
    EXPECT_EQ(g->getNormalArray(), nullptr);
}

TEST_P(ShapeConversionOrders, IndicesBeyondTheVerticesDropTheShapeWithOneLine) {
    jt_test::Jt8Shape t;
    t.primitives = {0, 3};
    t.bitsPerVertex = 24;
    for (int k = 0; k < 3; ++k) t.quantizer.codes[k] = {0, 1, 2};
    t.positionMap = {0, 1, 7}; // vertex 7 of 3
    SceneFile s = oneShape(8, jt_test::writeJt8Shape(t));
    s.group(4, {}); // a sibling that still converts
    testing::internal::CaptureStderr();
    osg::ref_ptr<osg::Node> root = readScene(s.write("shape_bad_index.jt"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(treeText(root.get()), "Group[Group[]]");
    // Whether the shape reader or the geometry builder refuses it, the line
    // names the segment; the summary of the read follows it.
    EXPECT_NE(err.find(shapeSegmentGuid(1).toString()), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_NE(err.find("Warning: shape_bad_index.jt: 1 of 1 shapes not read: " + shapeSegmentGuid(1).toString() +
                       "\n"),
              std::string::npos)
        << err;
}

TEST_P(ShapeConversionOrders, TwoShapesOnOneSegmentGetSeparateGeometries) {
    SceneFile s(8);
    s.partition(1, {2, 3}).group(2, {4}).group(3, {5}).triStripSet(4).triStripSet(5);
    s.shapeImpl(4, 50, shapeSegmentGuid(1)).properties(5, {{50, 51}});
    s.shapeSegment(shapeSegmentGuid(1), kTriStripSet, jt_test::writeJt8Shape(triangle()));
    osg::ref_ptr<osg::Node> root = readScene(s.write("shape_same_segment.jt"));
    ASSERT_EQ(treeText(root.get()), "Group[Group[Geode] Group[Geode]]");
    osg::Geode* a = geodeAt(root.get(), {0, 0});
    osg::Geode* b = geodeAt(root.get(), {1, 0});
    EXPECT_NE(a, b);
    ASSERT_NE(onlyGeometry(a), nullptr);
    ASSERT_NE(onlyGeometry(b), nullptr);
    EXPECT_NE(onlyGeometry(a), onlyGeometry(b));
    EXPECT_NE(onlyGeometry(a)->getVertexArray(), onlyGeometry(b)->getVertexArray());
}

TEST(ShapeConversion, FailingSegmentPrintsItsGuidAndLeavesNoChild) {
    // Segment 2 is named but not in the file; segment 3 holds broken data.
    SceneFile s(8);
    s.partition(1, {2, 3}).group(2, {4}).group(3, {5}).triStripSet(4).triStripSet(5);
    s.shapeImpl(4, 50, shapeSegmentGuid(2)).shapeImpl(5, 60, shapeSegmentGuid(3));
    s.shapeSegment(shapeSegmentGuid(3), kTriStripSet, Bytes{1, 2, 3});
    testing::internal::CaptureStderr();
    osg::ref_ptr<osg::Node> root = readScene(s.write("shape_failing.jt"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(treeText(root.get()), "Group[Group[] Group[]]");
    EXPECT_NE(err.find("Failed load segment about " + shapeSegmentGuid(2).toString() + "\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("Failed load segment about " + shapeSegmentGuid(3).toString() + "\n"), std::string::npos)
        << err;
    EXPECT_NE(shapeSegmentGuid(2).toString().find("AB-CD-EF"), std::string::npos); // upper case
}

TEST(ShapeConversion, ShapeWithoutLateLoadedPropertyHasNoGeometry) {
    SceneFile s(8);
    // 3: no properties; 4: the key with a string value; 5: another key.
    s.partition(1, {2}).group(2, {3, 4, 5}).triStripSet(3).triStripSet(4).triStripSet(5);
    s.stringAtom(50, "JT_LLPROP_SHAPEIMPL").stringAtom(51, "not a segment").properties(4, {{50, 51}});
    s.stringAtom(60, "JT_LLPROP_SHAPEIMPLX").lateLoadedAtom(61, shapeSegmentGuid(1)).properties(5, {{60, 61}});
    s.shapeSegment(shapeSegmentGuid(1), kTriStripSet, jt_test::writeJt8Shape(triangle()));
    testing::internal::CaptureStderr();
    osg::ref_ptr<osg::Node> root = readScene(s.write("shape_no_property.jt"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(treeText(root.get()), "Group[Group[]]");
}

TEST(ShapeConversion, PlainVertexShapeElementGivesNoGeode) {
    // A JT 8 ElementShapeLODVertex reads fine but is not a tri-strip set.
    jt_test::ByteWriter w;
    w.i16(1).i32(0).u8(0).u8(0).u8(0).u8(0);
    SceneFile s = oneShape(8, w.bytes(), typeIdOf<jt_toolkit::ElementShapeLODVertex>());
    testing::internal::CaptureStderr();
    osg::ref_ptr<osg::Node> root = readScene(s.write("shape_plain_vertex.jt"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(treeText(root.get()), "Group[Group[]]");
}

TEST_P(ShapeConversionOrders, ShapeTransformAndMaterial) {
    SceneFile s(8);
    s.partition(1, {2}).group(2, {3}).triStripSet(3, {10, 11}).translation(10, 1, 2, 3).material(11, {});
    s.shapeImpl(3, 50, shapeSegmentGuid(1));
    s.shapeSegment(shapeSegmentGuid(1), kTriStripSet, jt_test::writeJt8Shape(triangle()));
    osg::ref_ptr<osg::Node> root = readScene(s.write("shape_transform.jt"));
    ASSERT_EQ(treeText(root.get()), "Group[Group[MatrixTransform[Geode]]]");
    osg::Geode* geode = geodeAt(root.get(), {0, 0, 0});
    ASSERT_NE(geode, nullptr);
    ASSERT_NE(geode->getStateSet(), nullptr);
    EXPECT_NE(geode->getStateSet()->getAttribute(osg::StateAttribute::MATERIAL), nullptr);
    auto* mt = dynamic_cast<osg::MatrixTransform*>(geode->getParent(0));
    ASSERT_NE(mt, nullptr);
    EXPECT_EQ(mt->getMatrix().getTrans(), osg::Vec3d(1, 2, 3));
}

TEST_P(ShapeConversionOrders, InstancedShapeIsSharedUnderEachTransform) {
    SceneFile s(8);
    // Instances 3 and 4 of shape 5 follow group 2 at their depth: the shape's
    // geode, not group 2, is what they share.
    s.partition(1, {2, 3, 4}).group(2, {}).instance(3, 5, {10}).instance(4, 5, {11}).triStripSet(5)
        .translation(10, 1, 0, 0).translation(11, -1, 0, 0);
    s.shapeImpl(5, 50, shapeSegmentGuid(1));
    s.shapeSegment(shapeSegmentGuid(1), kTriStripSet, jt_test::writeJt8Shape(triangle()));
    osg::ref_ptr<osg::Node> root = readScene(s.write("shape_instanced.jt"));
    ASSERT_EQ(treeText(root.get()), "Group[Group[] MatrixTransform[Geode] MatrixTransform[Geode]]");
    osg::Geode* a = geodeAt(root.get(), {1, 0});
    EXPECT_EQ(a, geodeAt(root.get(), {2, 0}));
    EXPECT_EQ(a->getNumParents(), 2u);
    EXPECT_EQ(root->asGroup()->getChild(0)->getNumParents(), 1u);
}

TEST_P(ShapeConversionOrders, TopologicalShapeWithoutVerticesGivesEmptyGeometry) {
    for (int32_t major : {9, 10}) {
        SceneFile s = oneShape(major, jt_test::writeTopoShape(major, jt_test::triangleSoup(0)));
        testing::internal::CaptureStdout(); // JT 10 shape reads print two info lines
        osg::ref_ptr<osg::Node> root = readScene(s.write("shape_topo_empty.jt"));
        testing::internal::GetCapturedStdout();
        osg::Geometry* g = onlyGeometry(geodeAt(root.get(), {0, 0}));
        ASSERT_NE(g, nullptr) << "v" << major;
        EXPECT_EQ(g->getVertexArray()->getNumElements(), 0u);
        EXPECT_TRUE(triangleIndices(*g).empty());
    }
}

TEST_P(ShapeConversionOrders, TopologicalTrianglesBecomeGeometry) {
    for (int32_t major : {9, 10}) {
        SceneFile s = oneShape(major, jt_test::writeTopoShape(major, jt_test::triangleSoup(4)));
        testing::internal::CaptureStdout();
        osg::ref_ptr<osg::Node> root = readScene(s.write("shape_topo.jt"));
        testing::internal::GetCapturedStdout();
        osg::Geometry* g = onlyGeometry(geodeAt(root.get(), {0, 0}));
        ASSERT_NE(g, nullptr) << "v" << major;
        EXPECT_EQ(g->getVertexArray()->getNumElements(), 12u);
        std::vector<unsigned> expected(12);
        for (unsigned i = 0; i < 12; ++i) expected[i] = i;
        EXPECT_EQ(triangleIndices(*g), expected);
    }
}

// Files in the layouts real writers produce read without a line: a shape
// segment ends with the end-of-elements marker and (JT 9, 10) an empty
// property table after its element, a JT 9 tri-strip set repeats its vertex
// bindings and an I16 after its version number, and a JT 10 date property of
// version 3 ends with an F32.
TEST_P(ShapeConversionOrders, RealLayoutsReadQuietly) {
    for (int32_t major : {8, 9, 10}) {
        SCOPED_TRACE(testing::Message() << "JT " << major);
        jt_test::TopoShape soup = jt_test::triangleSoup(2);
        soup.repeatedBindings = major == 9;
        const Bytes body = major == 8 ? jt_test::writeJt8Shape(triangle()) : jt_test::writeTopoShape(major, soup);
        SceneFile s(major);
        s.partition(1, {2}).group(2, {3}).triStripSet(3).shapeImpl(3, 50, shapeSegmentGuid(1));
        s.shapeSegment(shapeSegmentGuid(1), kTriStripSet, body, jt_test::segmentTrailer(major));
        jt_test::DateFields date;
        date.version = major == 10 ? 3 : 1;
        date.trailingFloat = major == 10;
        s.stringAtom(60, "CREATION_DATE").dateAtom(61, date).properties(2, {{60, 61}});
        const std::string path = s.write("shape_real_layout.jt");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        osg::ref_ptr<osg::Node> root = readScene(path);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        osg::Geometry* g = onlyGeometry(geodeAt(root.get(), {0, 0}));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(triangleIndices(*g).size(), major == 8 ? 3u : 6u);
    }
}

// JT 9/10 shapes with vertex colours keep their triangles: the colour data
// (whose layout is not read) and the rest of the element are passed over,
// and one line per file says so. Shapes stored without normals get
// per-vertex normals computed from their triangles.
TEST_P(ShapeConversionOrders, ColouredAndNormalFreeShapesKeepTheirTriangles) {
    for (int32_t major : {9, 10}) {
        SCOPED_TRACE(testing::Message() << "JT " << major);
        jt_test::TopoShape coloured = jt_test::triangleSoup(2);
        coloured.vertices.bindings = 0x2A; // colour code 2
        coloured.vertices.colorData = Bytes(37, 0xC5);
        coloured.repeatedBindings = major == 9;
        jt_test::TopoShape flat = jt_test::triangleSoup(3);
        flat.vertices.bindings = 0x02; // coordinates only
        SceneFile s(major);
        s.partition(1, {2, 3, 4}).triStripSet(2).triStripSet(3).triStripSet(4);
        s.shapeImpl(2, 50, shapeSegmentGuid(1)).shapeImpl(3, 52, shapeSegmentGuid(2)).shapeImpl(4, 54, shapeSegmentGuid(3));
        s.shapeSegment(shapeSegmentGuid(1), kTriStripSet, jt_test::writeTopoShape(major, coloured),
                       jt_test::segmentTrailer(major));
        s.shapeSegment(shapeSegmentGuid(2), kTriStripSet, jt_test::writeTopoShape(major, coloured),
                       jt_test::segmentTrailer(major));
        s.shapeSegment(shapeSegmentGuid(3), kTriStripSet, jt_test::writeTopoShape(major, flat),
                       jt_test::segmentTrailer(major));
        const std::string path = s.write("shape_colours_normals.jt");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        osg::ref_ptr<osg::Node> root = readScene(path);
        const std::string err = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(err, "Vertex colours of shapes dropped (their layout is not read), geometry kept: " + path + "\n");
        for (unsigned k = 0; k < 2; ++k) {
            osg::Geometry* g = onlyGeometry(geodeAt(root.get(), {k}));
            ASSERT_NE(g, nullptr) << k;
            EXPECT_EQ(triangleIndices(*g), (std::vector<unsigned>{0, 1, 2, 3, 4, 5}));
            EXPECT_EQ(g->getColorArray(), nullptr);
            ASSERT_NE(normals(*g), nullptr);
        }
        osg::Geometry* g = onlyGeometry(geodeAt(root.get(), {2}));
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(triangleIndices(*g).size(), 9u);
        ASSERT_NE(vertices(*g), nullptr);
        ASSERT_NE(normals(*g), nullptr);
        EXPECT_EQ(g->getNormalBinding(), osg::Geometry::BIND_PER_VERTEX);
        ASSERT_EQ(normals(*g)->size(), vertices(*g)->size());
        // Triangle t of the soup lies in the plane x = t: its corners' normals
        // are the plane's, (1, 0, 0) or its opposite.
        for (const osg::Vec3f& n : *normals(*g)) {
            EXPECT_NEAR(std::fabs(n.x()), 1.0f, 1e-6f) << n;
            EXPECT_NEAR(n.y(), 0.0f, 1e-6f);
            EXPECT_NEAR(n.z(), 0.0f, 1e-6f);
        }
    }
}
