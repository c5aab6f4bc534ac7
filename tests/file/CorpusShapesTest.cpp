// Every shape segment of the shared corpus decodes, every level of detail
// included (the conversion shows only the first level of a range LOD, so the
// others are checked here, on the library alone). Skipped when the corpus
// folder (JT_CORPUS_DIR) is absent.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "jt_toolkit/shapes/ShapeLOD.h"
#include "jt_toolkit/file/JtFile.h"
#include "tests/support/Corpus.h"

using namespace jt_toolkit;

namespace {

using jt_test::corpusDir;
using jt_test::corpusPresent;

struct Shape {
    int32_t nodeId = -1;
    std::shared_ptr<ElementShapeLODVertex> element;
};

// The shapes of the tri-strip set nodes in depth-first order of the graph,
// every child of every node followed (all levels of detail).
void collect(JtFile& file, const std::shared_ptr<NodeBase>& node, int depth, std::vector<Shape>& out) {
    if (!node || depth > 64) return;
    if (std::dynamic_pointer_cast<NodeShapeTriStripSet>(node)) {
        for (const auto& [key, value] : file.getProperties(*node)) {
            auto lateLoaded = std::dynamic_pointer_cast<PropertyLateLoaded>(value);
            if (key && key->value == "JT_LLPROP_SHAPEIMPL" && lateLoaded) {
                out.push_back({node->objectId, std::dynamic_pointer_cast<ElementShapeLODVertex>(
                                                   file.loadLateLoadedSegment(lateLoaded->segmentId))});
                break;
            }
        }
    }
    if (auto g = std::dynamic_pointer_cast<NodeGroup>(node))
        for (int32_t child : g->childObjectIds) collect(file, file.findElement(child), depth + 1, out);
    if (auto i = std::dynamic_pointer_cast<NodeInstance>(node))
        collect(file, file.findElement(i->childObjectId), depth + 1, out);
}

std::vector<Shape> shapesOf(const std::string& name) {
    JtFile file(corpusDir() + "/" + name);
    std::vector<Shape> shapes;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto root = file.openInit();
    if (root) collect(file, root, 0, shapes);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(root) << name;
    return shapes;
}

uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

} // namespace

TEST(CorpusShapes, EveryLevelOfEveryShapeDecodes) {
    if (!corpusPresent()) GTEST_SKIP() << "no corpus at JT_CORPUS_DIR=" << corpusDir();
    const char* const files[] = {
        "butterflyvalve_v8.0.jt", "butterflyvalve_v9.5.jt", "conrod.jt", "engine_cylinder_jt8.0.jt",
        "example_block_jt10.3.jt",
        "example_block_jt8.1.jt", "example_block_jt9.5.jt", "opening_protection_plate1_jt8.0.jt",
        "opening_protection_plate1_jt9.5.jt", "writer81_assembly.jt", "writer81_box_part.jt",
        "writer81_two_shapes.jt", "fishing_reel/bail_wire2.jt", "fishing_reel/body.jt", "fishing_reel/button.jt",
        "fishing_reel/drag_knob.jt", "fishing_reel/handle.jt", "fishing_reel/handle1_2.jt",
        "fishing_reel/handle_2.jt", "fishing_reel/part1.jt", "fishing_reel/part4.jt", "fishing_reel/part5.jt",
        "fishing_reel/rotor.jt", "fishing_reel/spool.jt"};
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const std::vector<Shape> shapes = shapesOf(name);
        EXPECT_FALSE(shapes.empty());
        for (const Shape& s : shapes) {
            SCOPED_TRACE(s.nodeId);
            ASSERT_TRUE(s.element);
            const size_t vertices = s.element->coordinates.size() / 3;
            EXPECT_GT(s.element->indices.size(), 0u);
            EXPECT_EQ(s.element->indices.size() % 3, 0u);
            EXPECT_EQ(s.element->normals.size(), s.element->coordinates.size());
            for (int32_t i : s.element->indices) ASSERT_LT(static_cast<uint32_t>(i), vertices);
            for (float c : s.element->coordinates) ASSERT_TRUE(std::isfinite(c));
            for (size_t n = 0; n + 2 < s.element->normals.size(); n += 3) {
                const float* v = &s.element->normals[n];
                ASSERT_NEAR(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1.0f, 1e-5f);
            }
        }
    }
}

// The JT 10.3 and 9.5 files of the example block store the same three levels
// of detail (lossless, 17-bit and 9-bit coordinates; lossless, 6-bit and
// 3-bit Deering normals); read as the files hold them they decode to the same
// bits.
TEST(CorpusShapes, ExampleBlockJt10MatchesJt9ToTheBit) {
    if (!corpusPresent()) GTEST_SKIP() << "no corpus at JT_CORPUS_DIR=" << corpusDir();
    const std::vector<Shape> v10 = shapesOf("example_block_jt10.3.jt");
    const std::vector<Shape> v9 = shapesOf("example_block_jt9.5.jt");
    ASSERT_EQ(v10.size(), 3u);
    ASSERT_EQ(v9.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(v10[k].element);
        ASSERT_TRUE(v9[k].element);
        const ElementShapeLODVertex& a = *v10[k].element;
        const ElementShapeLODVertex& b = *v9[k].element;
        EXPECT_EQ(a.indices, b.indices);
        ASSERT_EQ(a.coordinates.size(), b.coordinates.size());
        ASSERT_EQ(a.normals.size(), b.normals.size());
        for (size_t i = 0; i < a.coordinates.size(); ++i) EXPECT_EQ(bitsOf(a.coordinates[i]), bitsOf(b.coordinates[i]));
        for (size_t i = 0; i < a.normals.size(); ++i) EXPECT_EQ(bitsOf(a.normals[i]), bitsOf(b.normals[i]));
    }
}
