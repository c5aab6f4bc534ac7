// The shared corpus of JT files written by real CAD and visualisation tools,
// read through osgDB with the built plugin. Skipped when the corpus folder
// (JT_CORPUS_DIR) is absent.
//
// Per file: the read gives FILE_LOADED with a node; a file that holds shape
// segments gives at least one geode with triangles; every index addresses a
// vertex of its geometry; coordinates are finite; normals have unit length;
// the lines printed on the standard error and output streams are exactly the
// expected ones. Across versions of one model: the bounding boxes agree to the
// precision the files store, and the triangle counts differ only by the
// degenerate triangles that join JT 8 triangle strips.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osg/NodeVisitor>
#include <osgDB/FileNameUtils>
#include <osgDB/FileUtils>
#include <osgDB/Options>
#include <osgDB/ReadFile>

#include "SceneFile.h"
#include "jt_toolkit/file/JtFile.h"
#include "tests/support/Corpus.h"

using namespace plugin_test;
using ReadResult = osgDB::ReaderWriter::ReadResult;

namespace {

using jt_test::corpusDir;
using jt_test::corpusPresent;

#define SKIP_WITHOUT_CORPUS()                                                      \
    if (!corpusPresent()) GTEST_SKIP() << "no corpus at JT_CORPUS_DIR=" << corpusDir()

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    std::sort(out.begin(), out.end());
    return out;
}

// What the tree holds, walked along every path (an instanced subgraph counts
// once per instance); faults are the checks that failed.
struct SceneStats {
    size_t geodes = 0;        // geodes with at least one triangle
    size_t triangles = 0;
    size_t degenerate = 0;    // two equal corners, or zero area
    size_t vertices = 0;
    size_t transforms = 0;
    osg::BoundingBoxd box;    // world coordinates
    double maxNormalError = 0; // | |n| - 1 |
    std::vector<std::string> faults;

    struct Placed {
        const osg::Geometry* geometry;
        osg::Matrixd toWorld;
    };
    std::vector<Placed> placed;

    size_t solidTriangles() const { return triangles - degenerate; }
};

class StatsVisitor : public osg::NodeVisitor {
public:
    explicit StatsVisitor(SceneStats& s) : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), s_(s) {}

    void apply(osg::MatrixTransform& t) override {
        ++s_.transforms;
        traverse(t);
    }

    void apply(osg::Geode& geode) override {
        const osg::Matrixd toWorld = osg::computeLocalToWorld(getNodePath());
        size_t before = s_.triangles;
        for (unsigned d = 0; d < geode.getNumDrawables(); ++d)
            if (const osg::Geometry* g = geode.getDrawable(d)->asGeometry()) geometry(*g, toWorld);
        if (s_.triangles > before) ++s_.geodes;
    }

private:
    void fault(const std::string& what) {
        if (s_.faults.size() < 10) s_.faults.push_back(what);
    }

    void geometry(const osg::Geometry& g, const osg::Matrixd& toWorld) {
        s_.placed.push_back({&g, toWorld});
        const auto* v = dynamic_cast<const osg::Vec3Array*>(g.getVertexArray());
        if (!v) return fault("geometry without a Vec3Array of vertices");
        s_.vertices += v->size();
        for (const osg::Vec3f& p : *v) {
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || !std::isfinite(p.z()))
                return fault("coordinate not finite");
            s_.box.expandBy(osg::Vec3d(p) * toWorld);
        }
        if (const auto* n = dynamic_cast<const osg::Vec3Array*>(g.getNormalArray())) {
            if (n->size() != v->size()) fault("normal count differs from vertex count");
            for (const osg::Vec3f& q : *n) {
                const double e = std::fabs(static_cast<double>(q.length()) - 1.0);
                if (!(e <= 1e-5)) fault("normal not of unit length");
                if (e > s_.maxNormalError || e != e) s_.maxNormalError = e;
            }
        }
        for (unsigned p = 0; p < g.getNumPrimitiveSets(); ++p) {
            const auto* e = dynamic_cast<const osg::DrawElementsUInt*>(g.getPrimitiveSet(p));
            if (!e || e->getMode() != GL_TRIANGLES) {
                fault("primitive set that is not indexed triangles");
                continue;
            }
            if (e->size() % 3 != 0) fault("index count not a multiple of 3");
            for (unsigned idx : *e)
                if (idx >= v->size()) return fault("index beyond the vertex count");
            for (size_t t = 0; t + 2 < e->size(); t += 3) {
                ++s_.triangles;
                const unsigned a = (*e)[t], b = (*e)[t + 1], c = (*e)[t + 2];
                const osg::Vec3d pa((*v)[a]), pb((*v)[b]), pc((*v)[c]);
                if (a == b || b == c || a == c || ((pb - pa) ^ (pc - pa)).length2() == 0.0) ++s_.degenerate;
            }
        }
    }

    SceneStats& s_;
};

struct Read {
    ReadResult::ReadStatus status = ReadResult::NOT_IMPLEMENTED;
    osg::ref_ptr<osg::Node> node;
    std::vector<std::string> err, out;
    SceneStats stats;
};

Read readCaptured(const std::string& path, const std::string& optionString = "") {
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options(optionString);
    Read r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ReadResult result = osgDB::Registry::instance()->readNode(path, options.get());
    r.err = lines(testing::internal::GetCapturedStderr());
    r.out = lines(testing::internal::GetCapturedStdout());
    r.status = result.status();
    r.node = result.getNode();
    if (r.node) {
        StatsVisitor v(r.stats);
        r.node->accept(v);
    }
    return r;
}

const std::string kVersionText =
    "The final five characters filled is not in strictly compliance with JT File Format.";

struct CorpusFile {
    std::string name;
    bool shapes; // holds shape segments (directly or through its part files)
    std::vector<std::string> err;
    std::vector<std::string> out;
};

// Valid files read quietly. The bytes that the published layouts leave over
// are read as what they are: a shape segment's end-of-elements marker and (JT
// 9, 10) empty property table after its element, the JT 9 tri-strip set's
// repeated vertex bindings and I16 after its version number, and the F32
// after the six values of a JT 10 date property of version 3. The one line
// left names a real defect: kVersionText, a version text that ends in spaces,
// not LF CR LF. JT 10 shapes report the position of the nested element
// header and its type ID as informational lines, which osg::notify keeps
// back at its default level: nothing reaches the standard output stream.
std::vector<CorpusFile> corpusFiles() {
    return {
        {"butterflyvalve_v8.0.jt", true, {kVersionText}, {}},
        {"butterflyvalve_v9.5.jt", true, {}, {}},
        {"conrod.jt", true, {kVersionText}, {}},
        {"engine_cylinder_jt8.0.jt", true, {kVersionText}, {}},
        {"example_block_jt10.3.jt", true, {}, {}},
        {"example_block_jt8.1.jt", true, {}, {}},
        {"example_block_jt9.5.jt", true, {}, {}},
        {"fishing_reel.jt", true, {}, {}},
        {"opening_protection_plate1_jt8.0.jt", true, {}, {}},
        {"opening_protection_plate1_jt9.5.jt", true, {}, {}},
        {"writer81_assembly.jt", true, {}, {}},
        {"writer81_box_part.jt", true, {}, {}},
        {"writer81_two_shapes.jt", true, {}, {}},
        {"fishing_reel/bail_wire2.jt", true, {}, {}},
        {"fishing_reel/body.jt", true, {}, {}},
        {"fishing_reel/button.jt", true, {}, {}},
        {"fishing_reel/drag_knob.jt", true, {}, {}},
        {"fishing_reel/handle.jt", true, {}, {}},
        {"fishing_reel/handle1_2.jt", true, {}, {}},
        {"fishing_reel/handle_2.jt", true, {}, {}},
        {"fishing_reel/part1.jt", true, {}, {}},
        {"fishing_reel/part4.jt", true, {}, {}},
        {"fishing_reel/part5.jt", true, {}, {}},
        {"fishing_reel/rotor.jt", true, {}, {}},
        {"fishing_reel/spool.jt", true, {}, {}},
    };
}

std::string boxText(const osg::BoundingBoxd& b) {
    std::ostringstream s;
    s << std::setprecision(6) << "(" << b.xMin() << ", " << b.yMin() << ", " << b.zMin() << ") - (" << b.xMax()
      << ", " << b.yMax() << ", " << b.zMax() << ")";
    return s.str();
}

} // namespace

TEST(Corpus, EveryFileReadsWithSoundGeometryAndTheExpectedLines) {
    SKIP_WITHOUT_CORPUS();
    std::set<std::string> listed;
    for (const CorpusFile& f : corpusFiles()) {
        SCOPED_TRACE(f.name);
        listed.insert(f.name);
        // The most detailed level of every range LOD: the model as shown.
        const Read r = readCaptured(corpusDir() + "/" + f.name, "lod=0");
        EXPECT_EQ(r.status, ReadResult::FILE_LOADED);
        ASSERT_TRUE(r.node);
        if (f.shapes) {
            EXPECT_GE(r.stats.geodes, 1u);
            EXPECT_GT(r.stats.triangles, 0u);
        }
        EXPECT_TRUE(r.stats.faults.empty()) << r.stats.faults.front();
        EXPECT_EQ(r.err, f.err);
        EXPECT_EQ(r.out, f.out);
        // The table of the closing note.
        std::cout << std::left << std::setw(36) << f.name << " geodes " << std::setw(3) << r.stats.geodes
                  << " triangles " << std::setw(6) << r.stats.triangles << " (" << r.stats.degenerate
                  << " degenerate) box " << boxText(r.stats.box) << " lines " << r.err.size() + r.out.size()
                  << std::endl;
    }
    // Every file of the corpus is in the table.
    for (const std::string& folder : {std::string(), std::string("fishing_reel")}) {
        const std::string dir = folder.empty() ? corpusDir() : corpusDir() + "/" + folder;
        for (const std::string& entry : osgDB::getDirectoryContents(dir)) {
            if (osgDB::getLowerCaseFileExtension(entry) == "jt") {
                EXPECT_TRUE(listed.count(folder.empty() ? entry : folder + "/" + entry)) << entry;
            }
        }
    }
}

// Its position map and coordinates are Huffman and arithmetic packets with
// two probability tables whose table-1 symbols stand for non-zero table-0
// values: read so, the whole cylinder is there, as two independent readers
// find it.
TEST(Corpus, EngineCylinderKeepsItsWholeShape) {
    SKIP_WITHOUT_CORPUS();
    const Read r = readCaptured(corpusDir() + "/engine_cylinder_jt8.0.jt");
    ASSERT_TRUE(r.node);
    EXPECT_TRUE(r.stats.faults.empty()) << r.stats.faults.front();
    EXPECT_EQ(r.stats.vertices, 8618u);
    EXPECT_EQ(r.stats.triangles, 11140u);
    EXPECT_EQ(r.stats.solidTriangles(), 9228u);
}

TEST(Corpus, VersionsOfOneModelAgree) {
    SKIP_WITHOUT_CORPUS();
    const std::vector<std::vector<std::string>> models = {
        {"example_block_jt8.1.jt", "example_block_jt9.5.jt", "example_block_jt10.3.jt"},
        {"butterflyvalve_v8.0.jt", "butterflyvalve_v9.5.jt"},
        {"opening_protection_plate1_jt8.0.jt", "opening_protection_plate1_jt9.5.jt"},
    };
    for (const auto& versions : models) {
        std::vector<Read> reads;
        for (const std::string& name : versions) reads.push_back(readCaptured(corpusDir() + "/" + name, "lod=0"));
        const Read& first = reads.front();
        ASSERT_TRUE(first.node) << versions.front();
        const osg::BoundingBoxd& a = first.stats.box;
        // The newest files quantize coordinates with 17 bits over each
        // shape's range (JT 8 stores them as floats): one step of that grid.
        const double tolerance = (a._max - a._min).length() / double((1 << 17) - 1);
        for (size_t k = 1; k < reads.size(); ++k) {
            SCOPED_TRACE(versions.front() + " / " + versions[k]);
            const Read& other = reads[k];
            ASSERT_TRUE(other.node);
            const osg::BoundingBoxd& b = other.stats.box;
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(a._min[c], b._min[c], tolerance) << c;
                EXPECT_NEAR(a._max[c], b._max[c], tolerance) << c;
            }
            EXPECT_EQ(first.stats.geodes, other.stats.geodes);
            // JT 8 strips are joined by degenerate triangles; without them
            // the tessellations are the same.
            EXPECT_EQ(first.stats.solidTriangles(), other.stats.solidTriangles());
        }
    }
}

namespace {

// The transforms of the instances above each partition without children of
// fishing_reel.jt, from the logical scene graph itself: part file name (lower
// case) -> matrix to world coordinates.
void partPlacements(jt_toolkit::JtFile& file, int32_t id, const osg::Matrixd& above, int depth,
                    std::map<std::string, osg::Matrixd>& out) {
    auto node = file.findElement(id);
    if (!node || depth > 64) return;
    osg::Matrixd local;
    for (const auto& attribute : file.getAttributes(*node))
        if (auto t = std::dynamic_pointer_cast<jt_toolkit::AttributeGeometricTransform>(attribute)) {
            for (int k = 0; k < 16; ++k) local(k / 4, k % 4) = t->matrix[k];
            break;
        }
    const osg::Matrixd toWorld = local * above;
    if (auto p = std::dynamic_pointer_cast<jt_toolkit::NodePartition>(node); p && p->childObjectIds.empty()) {
        std::string name = osgDB::getSimpleFileName(p->fileName);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        out[name] = toWorld;
    }
    if (auto g = std::dynamic_pointer_cast<jt_toolkit::NodeGroup>(node))
        for (int32_t child : g->childObjectIds) partPlacements(file, child, toWorld, depth + 1, out);
    if (auto i = std::dynamic_pointer_cast<jt_toolkit::NodeInstance>(node))
        partPlacements(file, i->childObjectId, toWorld, depth + 1, out);
}

bool sameGeometry(const osg::Geometry& a, const osg::Geometry& b) {
    const auto* va = dynamic_cast<const osg::Vec3Array*>(a.getVertexArray());
    const auto* vb = dynamic_cast<const osg::Vec3Array*>(b.getVertexArray());
    return va && vb && va->size() == vb->size() && std::equal(va->begin(), va->end(), vb->begin());
}

bool sameMatrix(const osg::Matrixd& a, const osg::Matrixd& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a(r, c) - b(r, c)) > 1e-9) return false;
    return true;
}

} // namespace

TEST(Corpus, FishingReelOpensAsTheWholeAssembly) {
    SKIP_WITHOUT_CORPUS();
    const std::string top = corpusDir() + "/fishing_reel.jt";
    const Read assembly = readCaptured(top);
    ASSERT_TRUE(assembly.node);
    EXPECT_TRUE(assembly.err.empty());

    jt_toolkit::JtFile file(top);
    auto root = file.openInit();
    ASSERT_TRUE(root);
    std::map<std::string, osg::Matrixd> placements;
    partPlacements(file, root->objectId, osg::Matrixd(), 0, placements);
    ASSERT_EQ(placements.size(), 12u);

    // Every part file's shapes are in the assembly, under the transforms of
    // the instances that place the part, and nothing else is.
    size_t triangles = 0, geodes = 0;
    std::set<const osg::Geometry*> matched;
    for (const auto& [name, toWorld] : placements) {
        SCOPED_TRACE(name);
        const Read part = readCaptured(corpusDir() + "/fishing_reel/" + name);
        ASSERT_TRUE(part.node);
        ASSERT_GE(part.stats.geodes, 1u);
        triangles += part.stats.triangles;
        geodes += part.stats.geodes;
        for (const auto& shape : part.stats.placed) {
            bool found = false;
            for (const auto& inAssembly : assembly.stats.placed)
                if (!matched.count(inAssembly.geometry) && sameGeometry(*shape.geometry, *inAssembly.geometry) &&
                    sameMatrix(shape.toWorld * toWorld, inAssembly.toWorld)) {
                    matched.insert(inAssembly.geometry);
                    found = true;
                    break;
                }
            EXPECT_TRUE(found);
        }
    }
    EXPECT_EQ(matched.size(), assembly.stats.placed.size());
    EXPECT_EQ(assembly.stats.triangles, triangles);
    EXPECT_EQ(assembly.stats.geodes, geodes);

    // With the option the partitions stay empty.
    const Read alone = readCaptured(top, "noExternalReferences");
    ASSERT_TRUE(alone.node);
    EXPECT_EQ(alone.stats.geodes, 0u);
    EXPECT_TRUE(alone.err.empty());
}
