// Assemblies split over several files: a partition node without children
// that names another JT file gets that file's tree as its child. Names are
// resolved against the folder of the naming file (as written, then
// regardless of case), then through osgDB's search paths; only relative
// names are followed; cycles and nesting deeper than 32 files are cut with
// one line; a file that cannot be found or read prints one line and the rest
// loads. The option noExternalReferences turns it all off.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/MatrixTransform>
#include <osg/NodeVisitor>
#include <osgDB/FileUtils>
#include <osgDB/Options>
#include <osgDB/ReadFile>

#include "SceneFile.h"
#include "tests/support/ByteWriter.h"
#include "tests/support/ShapeWriter.h"

using namespace plugin_test;
using ReadResult = osgDB::ReaderWriter::ReadResult;

namespace {

const Guid kTriStripSet = typeIdOf<jt_toolkit::ElementShapeLODTriStripSet>();

// A folder of its own under the test scratch folder.
std::string folder(const std::string& name) {
    const std::string dir = jt_test::tempDir() + "/" + name;
    osgDB::makeDirectory(dir);
    return dir;
}

// A part file: partition 1 -> part 2 -> shape 3, one triangle whose first
// corner is at (x, 0, 0) so that parts can be told apart.
std::string writePart(const std::string& relativePath, float x, int32_t major = 8) {
    SceneFile s(major);
    s.partition(1, {2}).part(2, {3}).triStripSet(3).shapeImpl(3, 50, shapeSegmentGuid(1));
    if (major == 8) {
        jt_test::Jt8Shape t;
        t.primitives = {0, 3};
        t.coordinates = {x, 0, 0, x + 1, 0, 0, x, 1, 0};
        t.normalBinding = 1;
        t.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
        s.shapeSegment(shapeSegmentGuid(1), kTriStripSet, jt_test::writeJt8Shape(t));
    } else {
        jt_test::TopoShape t = jt_test::triangleSoup(1);
        for (size_t i = 0; i < t.vertices.positions.size(); i += 3) t.vertices.positions[i] += x;
        s.shapeSegment(shapeSegmentGuid(1), kTriStripSet, jt_test::writeTopoShape(major, t));
    }
    return s.write(relativePath);
}

struct Captured {
    osg::ref_ptr<osg::Node> node;
    ReadResult::ReadStatus status;
    std::string err;
};

Captured readWith(const std::string& path, const osgDB::Options* options = nullptr) {
    testing::internal::CaptureStderr();
    ReadResult r = osgDB::Registry::instance()->readNode(path, options);
    Captured c{r.getNode(), r.status(), testing::internal::GetCapturedStderr()};
    return c;
}

// First corner x and world translation y of every geometry, in tree order.
struct Placed {
    float x;
    double y;
    bool operator==(const Placed& o) const { return x == o.x && y == o.y; }
};

class Placements : public osg::NodeVisitor {
public:
    Placements() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geode& geode) override {
        const osg::Matrixd m = osg::computeLocalToWorld(getNodePath());
        for (unsigned d = 0; d < geode.getNumDrawables(); ++d) {
            const osg::Geometry* g = geode.getDrawable(d)->asGeometry();
            const auto* v = g ? dynamic_cast<const osg::Vec3Array*>(g->getVertexArray()) : nullptr;
            if (v && !v->empty()) found.push_back({(*v)[0].x(), m.getTrans().y()});
        }
    }
    std::vector<Placed> found;
};

std::vector<Placed> placements(osg::Node* node) {
    Placements p;
    if (node) node->accept(p);
    return p.found;
}

size_t geodeCount(osg::Node* node) { return placements(node).size(); }

} // namespace

TEST(ExternalReferences, OptionIsDeclared) {
    osgDB::ReaderWriter* rw = osgDB::Registry::instance()->getReaderWriterForExtension("jt");
    ASSERT_NE(rw, nullptr);
    const auto options = rw->supportedOptions();
    EXPECT_EQ(options.count("noExternalReferences"), 1u);
}

TEST(ExternalReferences, PartsLandUnderTheirInstancesExactlyAndRegardlessOfCase) {
    const std::string dir = folder("ext_case");
    folder("ext_case/parts");
    writePart("ext_case/parts/box.jt", 1.0f);
    writePart("ext_case/exact.jt", 2.0f);
    // JT 9 and JT 10 parts under a JT 8 assembly.
    writePart("ext_case/parts/topo9.jt", 3.0f, 9);
    writePart("ext_case/parts/Topo10.jt", 4.0f, 10);
    const std::string top = writeAssembly(
        "ext_case/asm.jt", {"./Parts/Box.jt", "exact.jt", "parts\\TOPO9.JT", "./parts/topo10.jt"});
    const Captured c = readWith(top);
    EXPECT_EQ(c.status, ReadResult::FILE_LOADED);
    ASSERT_TRUE(c.node);
    // Only the JT 10 part prints its shape's informational lines, on the
    // standard output stream; nothing goes to the error stream.
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(placements(c.node.get()),
              (std::vector<Placed>{{1.0f, 0.0}, {2.0f, 10.0}, {3.0f, 20.0}, {4.0f, 30.0}}));
    // Each partition is a group holding the part file's root group.
    EXPECT_EQ(treeText(c.node.get()),
              "Group[Group[MatrixTransform[Group[Group[Group[Geode]]]] MatrixTransform[Group[Group[Group[Geode]]]] "
              "MatrixTransform[Group[Group[Group[Geode]]]] MatrixTransform[Group[Group[Group[Geode]]]]]]");
}

TEST(ExternalReferences, MissingUnreadableAndRefusedNamesPrintOneLineEachAndTheRestLoads) {
    folder("ext_fail");
    writePart("ext_fail/good.jt", 5.0f);
    jt_test::writeTempFile("ext_fail/notjt.jt", std::vector<uint8_t>(200, 'x'));
    const std::string absolute = writePart("ext_fail/absolute.jt", 6.0f);
    const std::string top = writeAssembly(
        "ext_fail/asm.jt", {"missing.jt", "good.jt", "notjt.jt", absolute, "http://example.com/good.jt",
                            "C:\\parts\\good.jt"});
    const Captured c = readWith(top);
    ASSERT_TRUE(c.node);
    EXPECT_EQ(placements(c.node.get()), (std::vector<Placed>{{5.0f, 10.0}}));
    EXPECT_EQ(c.err, "Failed to find the file named by a partition: missing.jt\n"
                     "Error: Failed to read Jt file version\n"
                     "Failed to read the file named by a partition: notjt.jt\n"
                     "Skipped the file named by a partition, not a relative name: " +
                         absolute +
                         "\n"
                         "Skipped the file named by a partition, not a relative name: http://example.com/good.jt\n"
                         "Skipped the file named by a partition, not a relative name: C:\\parts\\good.jt\n");
}

TEST(ExternalReferences, RefusedPartFilesGiveTheirMessageAndTheAssemblyLoads) {
    folder("ext_refused");
    writePart("ext_refused/good.jt", 7.0f);
    jt_test::JtFileBuilder msb(9, 5);
    msb.byteOrder(2); // neither 0 nor 1
    msb.writeTemp("ext_refused/msb.jt");
    jt_test::JtFileBuilder old(9, 5);
    old.versionText(jt_test::defaultVersionText(7, 0));
    old.writeTemp("ext_refused/v7.jt");
    const std::string top = writeAssembly("ext_refused/asm.jt", {"msb.jt", "v7.jt", "good.jt"});
    const Captured c = readWith(top);
    ASSERT_TRUE(c.node);
    EXPECT_EQ(placements(c.node.get()), (std::vector<Placed>{{7.0f, 20.0}}));
    EXPECT_EQ(c.err, "Not support MsbFirst yet!\n"
                     "Failed to read the file named by a partition: msb.jt\n"
                     "Only support major version >= 8\n"
                     "Failed to read the file named by a partition: v7.jt\n");
}

TEST(ExternalReferences, CyclesAreCutWithOneLine) {
    folder("ext_cycle");
    // a names b and itself; b names a.
    writeAssembly("ext_cycle/b.jt", {"a.jt"});
    const std::string a = writeAssembly("ext_cycle/a.jt", {"b.jt", "./A.JT"});
    const Captured c = readWith(a);
    ASSERT_TRUE(c.node);
    EXPECT_EQ(c.err, "Skipped the file named by a partition, it names itself in turn: a.jt\n"
                     "Skipped the file named by a partition, it names itself in turn: ./A.JT\n");
}

TEST(ExternalReferences, NestingStopsBelow33Files) {
    folder("ext_deep");
    // chain k names chain k + 1 and holds a triangle at x = k.
    const int files = 40;
    for (int k = 0; k < files; ++k) {
        SceneFile s(8);
        s.partition(1, {2}).group(2, {3, 4}).triStripSet(3).shapeImpl(3, 50, shapeSegmentGuid(1));
        s.partitionNaming(4, "chain" + std::to_string(k + 1) + ".jt");
        jt_test::Jt8Shape t;
        t.primitives = {0, 3};
        t.coordinates = {float(k), 0, 0, float(k) + 1, 0, 0, float(k), 1, 0};
        s.shapeSegment(shapeSegmentGuid(1), kTriStripSet, jt_test::writeJt8Shape(t));
        s.write("ext_deep/chain" + std::to_string(k) + ".jt");
    }
    const Captured c = readWith(jt_test::tempDir() + "/ext_deep/chain0.jt");
    ASSERT_TRUE(c.node);
    // The top file and 32 nested ones.
    EXPECT_EQ(geodeCount(c.node.get()), 33u);
    EXPECT_EQ(c.err, "Skipped the file named by a partition, files nest deeper than 32: chain33.jt\n");
}

TEST(ExternalReferences, OptionTurnsItOffWithoutALine) {
    folder("ext_off");
    writePart("ext_off/good.jt", 8.0f);
    const std::string top = writeAssembly("ext_off/asm.jt", {"good.jt", "missing.jt"});
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options("someOther noExternalReferences");
    const Captured c = readWith(top, options.get());
    ASSERT_TRUE(c.node);
    EXPECT_EQ(geodeCount(c.node.get()), 0u);
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(treeText(c.node.get()), "Group[Group[MatrixTransform[Group[]] MatrixTransform[Group[]]]]");
}

TEST(ExternalReferences, SearchPathOfTheOptionsApplies) {
    const std::string library = folder("ext_search_lib");
    folder("ext_search");
    writePart("ext_search_lib/shared_part.jt", 9.0f);
    const std::string top = writeAssembly("ext_search/asm.jt", {"shared_part.jt"});
    // Not next to the assembly: only the database path finds it.
    EXPECT_EQ(readWith(top).err, "Failed to find the file named by a partition: shared_part.jt\n");
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options;
    options->getDatabasePathList().push_back(library);
    const Captured c = readWith(top, options.get());
    ASSERT_TRUE(c.node);
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(placements(c.node.get()), (std::vector<Placed>{{9.0f, 0.0}}));
}

TEST(ExternalReferences, FileNamedTwiceIsReadOnceAndShared) {
    folder("ext_twice");
    writePart("ext_twice/p.jt", 1.5f);
    const std::string top = writeAssembly("ext_twice/asm.jt", {"p.jt", "./P.jt"});
    const Captured c = readWith(top);
    ASSERT_TRUE(c.node);
    EXPECT_EQ(placements(c.node.get()), (std::vector<Placed>{{1.5f, 0.0}, {1.5f, 10.0}}));
    // partition groups of both instances hold one and the same part tree.
    osg::Group* g = c.node->asGroup()->getChild(0)->asGroup();
    ASSERT_EQ(g->getNumChildren(), 2u);
    auto partOf = [&](unsigned k) {
        return g->getChild(k)->asGroup()->getChild(0)->asGroup()->getChild(0);
    };
    EXPECT_EQ(partOf(0), partOf(1));
}

// The file a name stands for is known by its real path: through a symbolic
// link to its folder or to the file, through "..", regardless of case, in
// every combination, it is one file, read once, and a file that names
// itself through a link is cut as any other cycle. All threads and one
// thread resolve the same way (with all threads the names are also resolved
// to read the parts ahead).
TEST(ExternalReferences, OneFileUnderManyNamesIsReadOnce) {
    const std::string dir = folder("ext_alias");
    folder("ext_alias/parts");
    writePart("ext_alias/parts/box.jt", 3.5f);
    writePart("ext_alias/parts/other.jt", 4.5f);
    std::filesystem::create_directory_symlink("parts", dir + "/link");
    std::filesystem::create_symlink("box.jt", dir + "/parts/alias.jt");
    std::filesystem::create_directory_symlink(".", dir + "/self");
    const std::string top =
        writeAssembly("ext_alias/asm.jt", {"parts/box.jt", "parts/../parts/box.jt", "link/box.jt", "parts/alias.jt",
                                           "LINK/BOX.JT", "Link/Alias.jt", "link/other.jt", "self/asm.jt"});
    for (const char* threads : {"threads=1", ""}) {
        SCOPED_TRACE(threads);
        osg::ref_ptr<osgDB::Options> options = new osgDB::Options(threads);
        const Captured c = readWith(top, options.get());
        ASSERT_TRUE(c.node);
        EXPECT_EQ(c.err, "Skipped the file named by a partition, it names itself in turn: self/asm.jt\n");
        EXPECT_EQ(placements(c.node.get()),
                  (std::vector<Placed>{{3.5f, 0.0}, {3.5f, 10.0}, {3.5f, 20.0}, {3.5f, 30.0}, {3.5f, 40.0},
                                       {3.5f, 50.0}, {4.5f, 60.0}}));
        osg::Group* g = c.node->asGroup()->getChild(0)->asGroup();
        ASSERT_EQ(g->getNumChildren(), 8u);
        auto partOf = [&](unsigned k) {
            osg::Group* partition = g->getChild(k)->asGroup()->getChild(0)->asGroup();
            return partition->getNumChildren() ? partition->getChild(0) : nullptr;
        };
        for (unsigned k = 1; k < 6; ++k) EXPECT_EQ(partOf(k), partOf(0)) << k;
        EXPECT_NE(partOf(6), partOf(0));
        EXPECT_EQ(partOf(7), nullptr);
    }
}

// A name that matches several entries of a folder regardless of case (a
// case-sensitive file system can hold both) takes the one spelt as written,
// and otherwise the first in byte order, whatever order the folder lists
// them in.
TEST(ExternalReferences, NameOfSeveralCaseVariantsTakesTheExactThenTheFirst) {
    folder("ext_variants");
    folder("ext_variants/Sub");
    folder("ext_variants/sub");
    const std::string exact = writePart("ext_variants/Dup.jt", 1.0f);
    const std::string upper = writePart("ext_variants/DUP.jt", 2.0f);
    if (std::filesystem::equivalent(exact, upper)) GTEST_SKIP() << "the file system ignores case";
    writePart("ext_variants/sub/p.jt", 3.0f);
    writePart("ext_variants/Sub/P.jt", 4.0f);
    const std::string top =
        writeAssembly("ext_variants/asm.jt", {"dup.jt", "Dup.jt", "dUP.JT", "DUP.jt", "SUB/p.jt", "sub/P.JT"});
    const Captured c = readWith(top);
    ASSERT_TRUE(c.node);
    EXPECT_EQ(c.err, "");
    // dup.jt: DUP.jt < Dup.jt; SUB/p.jt: Sub < sub, and Sub holds only P.jt;
    // sub/P.JT: sub as written, then its p.jt.
    EXPECT_EQ(placements(c.node.get()), (std::vector<Placed>{{2.0f, 0.0},
                                                             {1.0f, 10.0},
                                                             {2.0f, 20.0},
                                                             {2.0f, 30.0},
                                                             {4.0f, 40.0},
                                                             {3.0f, 50.0}}));
}

TEST(ExternalReferences, PartitionWithChildrenIsNotFollowed) {
    // Every file's root partition names the file as first written, which is
    // usually gone; it has children, so nothing is looked up.
    SceneFile s(8);
    s.partitionNaming(1, "gone.jt", {2}).group(2, {});
    const Captured c = readWith(s.write("ext_root_names_gone.jt"));
    ASSERT_TRUE(c.node);
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(treeText(c.node.get()), "Group[Group[]]");
}

// A partition may name only JT files, read by this reader: the registry's
// choice of plugin by extension would hand a script to the Lua plugin, which
// runs it. The control read shows that the script does run when read
// through the registry on this machine, so the check after it can fail.
TEST(ExternalReferences, ScriptNamedByAPartitionNeverRuns) {
    const std::string dir = folder("ext_script");
    const std::string marker = dir + "/marker";
    const std::string script = "local f = io.open(\"" + marker + "\", \"w\")\nf:write(\"ran\")\nf:close()\n";
    jt_test::writeTempFile("ext_script/part.lua", std::vector<uint8_t>(script.begin(), script.end()));
    jt_test::writeTempFile("ext_script/PART.LUA.jt.lua", std::vector<uint8_t>(script.begin(), script.end()));
    writePart("ext_script/good.jt", 2.5f);

    if (!osgDB::Registry::instance()->getReaderWriterForExtension("lua"))
        GTEST_SKIP() << "no Lua plugin installed";
    osg::ref_ptr<osg::Node> control = osgDB::readRefNodeFile(dir + "/part.lua");
    ASSERT_EQ(osgDB::fileType(marker), osgDB::REGULAR_FILE) << "the Lua plugin did not run the control script";
    ASSERT_EQ(std::remove(marker.c_str()), 0);

    const std::string top = writeAssembly("ext_script/asm.jt", {"part.lua", "PART.LUA.jt.lua", "good.jt"});
    const Captured c = readWith(top);
    ASSERT_TRUE(c.node);
    EXPECT_EQ(osgDB::fileType(marker), osgDB::FILE_NOT_FOUND);
    EXPECT_EQ(placements(c.node.get()), (std::vector<Placed>{{2.5f, 20.0}}));
    EXPECT_EQ(c.err, "Skipped the file named by a partition, not a JT file: part.lua\n"
                     "Skipped the file named by a partition, not a JT file: PART.LUA.jt.lua\n");
}
