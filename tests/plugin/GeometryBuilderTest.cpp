// buildGeometry on elements made in memory: the cases that no file can reach
// through the shape readers, which already refuse most inconsistent data. The
// module's own source is compiled in, as the module keeps no library of it.
#include <algorithm>

#include <osg/io_utils>

#include "plugin/GeometryBuilder.cpp"

#include <gtest/gtest.h>

using jt_toolkit::ElementShapeLODTriStripSet;
using jt_toolkit::ElementShapeLODVertex;

namespace {

std::shared_ptr<ElementShapeLODVertex> triStripSet(std::vector<float> coordinates, std::vector<float> normals,
                                                   std::vector<int32_t> indices) {
    auto e = std::make_shared<ElementShapeLODTriStripSet>(7);
    e->coordinates = std::move(coordinates);
    e->normals = std::move(normals);
    e->indices = std::move(indices);
    return e;
}

size_t vertexCount(const osg::Geometry& g) { return g.getVertexArray()->getNumElements(); }

} // namespace

TEST(GeometryBuilder, NothingToDrawGivesNull) {
    EXPECT_EQ(buildGeometry(nullptr), nullptr);
    auto plain = std::make_shared<ElementShapeLODVertex>(3);
    plain->coordinates = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    plain->indices = {0, 1, 2};
    EXPECT_EQ(buildGeometry(plain), nullptr);
}

TEST(GeometryBuilder, TrailingValuesThatFillNoTripleAreIgnored) {
    osg::ref_ptr<osg::Geometry> g = buildGeometry(triStripSet({0, 0, 0, 1, 0, 0, 5}, {}, {0, 1, 1}));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(vertexCount(*g), 2u);
}

TEST(GeometryBuilder, EmptyListsGiveEmptyGeometry) {
    osg::ref_ptr<osg::Geometry> g = buildGeometry(triStripSet({}, {}, {}));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(vertexCount(*g), 0u);
    ASSERT_EQ(g->getNumPrimitiveSets(), 1u);
    EXPECT_EQ(g->getPrimitiveSet(0)->getNumIndices(), 0u);
}

TEST(GeometryBuilder, NormalsShorterThanVerticesAreLeftOut) {
    // Two normals for three vertices: binding them per vertex would let the
    // renderer read a third one past the array.
    osg::ref_ptr<osg::Geometry> g =
        buildGeometry(triStripSet({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1}, {0, 1, 2}));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getNormalArray(), nullptr);
    EXPECT_EQ(vertexCount(*g), 3u);
}

TEST(GeometryBuilder, IndexAtOrBeyondTheVertexCountDropsTheShape) {
    const jt_toolkit::Guid segment = jt_toolkit::Guid::fromText("0a0b0c0d-1111-2222-ab-cd-ef-01-02-03-04-05");
    struct Case {
        std::vector<int32_t> indices;
        const char* reported;
    };
    // Where several are out of range, the first is named (not the largest).
    const Case cases[] = {{{0, 1, 3}, "Vertex index 3 beyond 3 vertices"},
                          {{0, -1, 2}, "Vertex index 4294967295 beyond 3 vertices"},
                          {{3, 9, 0}, "Vertex index 3 beyond 3 vertices"}};
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        osg::ref_ptr<osg::Geometry> g = buildGeometry(triStripSet({0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, c.indices), segment);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g, nullptr);
        EXPECT_EQ(err, std::string(c.reported) + " in shape segment " + segment.toString() + ", shape left out\n");
    }
    // The last valid index is fine.
    EXPECT_NE(buildGeometry(triStripSet({0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {2, 1, 0}), segment), nullptr);
}

TEST(GeometryBuilder, ColoursAndTextureCoordinatesOnlyWhenEveryVertexHasOne) {
    struct Case {
        std::vector<float> colors;
        std::vector<float> uv;
        bool withColors;
        bool withUv;
    };
    const Case cases[] = {
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 1, 0, 0, 1}, true, true},
        {{1, 0, 0, 0, 1, 0}, {0, 0, 1, 0}, false, false}, // two of three vertices
        {{}, {0, 0, 1, 0, 0, 1}, false, true},
        {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colors.size() * 10 + c.uv.size());
        std::shared_ptr<ElementShapeLODVertex> e =
            triStripSet({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1, 0, 0, 1}, {0, 1, 2});
        e->colors = c.colors;
        e->textureCoordinates = c.uv;
        osg::ref_ptr<osg::Geometry> g = buildGeometry(e);
        ASSERT_NE(g, nullptr);
        // Every list is freed once copied, whether it was used or not.
        for (const std::vector<float>* list : {&e->coordinates, &e->normals, &e->colors, &e->textureCoordinates})
            EXPECT_EQ(list->capacity(), 0u);
        EXPECT_EQ(e->indices.capacity(), 0u);
        EXPECT_EQ(vertexCount(*g), 3u);
        ASSERT_NE(g->getNormalArray(), nullptr);
        const auto* rgba = dynamic_cast<const osg::Vec4Array*>(g->getColorArray());
        EXPECT_EQ(rgba != nullptr, c.withColors);
        if (rgba) {
            ASSERT_EQ(rgba->size(), 3u);
            EXPECT_EQ((*rgba)[1], osg::Vec4f(0, 1, 0, 1));
            EXPECT_EQ(g->getColorArray()->getBinding(), osg::Array::BIND_PER_VERTEX);
        }
        const auto* uv = dynamic_cast<const osg::Vec2Array*>(g->getTexCoordArray(0));
        EXPECT_EQ(uv != nullptr, c.withUv);
        if (uv) {
            ASSERT_EQ(uv->size(), 3u);
            EXPECT_EQ((*uv)[2], osg::Vec2f(0, 1));
        }
    }
}
