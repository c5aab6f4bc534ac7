// Shapes decoded on several threads: the tree, the reader's lines and their
// order are those of a read on one thread (threads=1), on generated files of
// many shapes (shared and repeated segments, damaged ones, shapes in levels
// of detail and switches) and on every file of the shared corpus. Run under
// ThreadSanitizer by scripts/robustness.sh.
#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <osg/Notify>
#include <osgDB/Options>
#include <osgDB/ReadFile>
#include <osgDB/Registry>

#include "SceneFile.h"
#include "tests/support/Corpus.h"
#include "tests/support/ShapeWriter.h"

using namespace plugin_test;

namespace {

const Guid kTriStripSet = typeIdOf<jt_toolkit::ElementShapeLODTriStripSet>();

class RecordingHandler : public osg::NotifyHandler {
public:
    void notify(osg::NotifySeverity severity, const char* message) override {
        std::string text(message);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (text.empty() || text.find("DynamicLibrary") != std::string::npos ||
            text.rfind("FindFileInPath(", 0) == 0 || text.rfind("Now checking for plug-in", 0) == 0)
            return;
        lines.emplace_back(severity, text);
    }
    std::vector<std::pair<osg::NotifySeverity, std::string>> lines;
};

struct Outcome {
    bool read = false;
    std::string tree; // the tree in OpenSceneGraph's ASCII format
    std::vector<std::pair<osg::NotifySeverity, std::string>> lines;
};

std::string treeText(const osg::Node& node) {
    osgDB::ReaderWriter* rw = osgDB::Registry::instance()->getReaderWriterForExtension("osgt");
    if (!rw) return "(no osgt writer)";
    std::ostringstream out;
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options;
    osg::NotifySeverity level = osg::getNotifyLevel();
    osg::setNotifyLevel(osg::WARN);
    rw->writeNode(node, out, options.get());
    osg::setNotifyLevel(level);
    return out.str();
}

Outcome readWith(const std::string& path, const std::string& optionString) {
    Outcome o;
    osg::ref_ptr<RecordingHandler> handler = new RecordingHandler;
    osg::ref_ptr<osg::NotifyHandler> previous = osg::getNotifyHandler();
    const osg::NotifySeverity level = osg::getNotifyLevel();
    osg::setNotifyHandler(handler.get());
    osg::setNotifyLevel(osg::INFO);
    osg::ref_ptr<osgDB::Options> options = new osgDB::Options(optionString);
    osgDB::ReaderWriter::ReadResult r = osgDB::Registry::instance()->readNode(path, options.get(), false);
    osg::setNotifyLevel(level);
    osg::setNotifyHandler(previous.get());
    o.lines = handler->lines;
    if (r.getNode()) {
        o.read = true;
        o.tree = treeText(*r.getNode());
    }
    return o;
}

// Reads path on one thread and on several; both must agree in everything.
void expectSameAsSequential(const std::string& path, const std::string& extra = "") {
    const Outcome one = readWith(path, "threads=1 " + extra);
    for (const char* threads : {"threads=2", "threads=7", ""}) {
        const Outcome many = readWith(path, std::string(threads) + " " + extra);
        EXPECT_EQ(many.read, one.read) << path << " " << threads;
        EXPECT_TRUE(many.tree == one.tree) << path << " " << threads << ": the trees differ";
        EXPECT_EQ(many.lines, one.lines) << path << " " << threads;
    }
}

jt_test::Jt8Shape strip(int n, float offset) {
    jt_test::Jt8Shape s;
    s.primitives = {0, 2 * (n + 1)};
    for (int i = 0; i <= n; ++i)
        for (int r = 0; r < 2; ++r) {
            s.coordinates.insert(s.coordinates.end(), {float(i), float(r) + offset, 0.0f});
            s.normals.insert(s.normals.end(), {0.0f, 0.0f, 1.0f});
        }
    s.normalBinding = 1;
    s.zlib = n % 2 == 0;
    return s;
}

// Many shapes under parts, an LOD and a switch, some 10 KB each (so that the
// reader starts its threads: one per 16 KB of shape segments at most); two nodes share a segment,
// an instance repeats a shape, one segment is damaged, one is missing from
// the table of contents, one holds a plain vertex shape element.
std::string manyShapes(int32_t major, const std::string& name) {
    SceneFile s(major);
    std::vector<int32_t> parts;
    for (int p = 0; p < 6; ++p) parts.push_back(100 + p);
    parts.push_back(200); // range LOD
    parts.push_back(300); // switch
    parts.push_back(400); // instance of part 100
    s.partition(1, parts);
    int32_t key = 1000;
    int segment = 1;
    for (int p = 0; p < 6; ++p) {
        std::vector<int32_t> shapes;
        for (int k = 0; k < 4; ++k) shapes.push_back(10 * (100 + p) + k);
        s.part(100 + p, shapes);
        for (int32_t id : shapes) {
            s.triStripSet(id).named(id, key, "shape " + std::to_string(id));
            key += 2;
            Guid g = shapeSegmentGuid(segment);
            if (id == 1011) g = shapeSegmentGuid(1); // shares the first shape's segment
            s.shapeImpl(id, key, g);
            key += 2;
            if (id == 1011) continue;
            Bytes body;
            if (major == 8) {
                body = jt_test::writeJt8Shape(strip(300 + 7 * segment, float(segment)));
            } else {
                body = jt_test::writeTopoShape(major, jt_test::triangleSoup(200 + 13 * segment));
            }
            if (segment == 7) body.resize(body.size() / 2); // damaged
            if (segment == 9) {
                ++segment;
                continue; // named, but not in the table of contents
            }
            const Guid type = segment == 11 ? typeIdOf<jt_toolkit::ElementShapeLODVertex>() : kTriStripSet;
            s.shapeSegment(g, type, body);
            ++segment;
        }
    }
    s.rangeLOD(200, {2001, 2002});
    s.switchNode(300, {3001, 3002}, 1);
    for (int32_t id : {2001, 2002, 3001, 3002}) {
        s.triStripSet(id);
        const Guid g = shapeSegmentGuid(segment++);
        s.shapeImpl(id, key, g);
        key += 2;
        s.shapeSegment(g, kTriStripSet,
                       major == 8 ? jt_test::writeJt8Shape(strip(2, 0.5f))
                                  : jt_test::writeTopoShape(major, jt_test::triangleSoup(8)));
    }
    s.instance(400, 100);
    return s.write(name);
}

// A file of one part with one shape, whose segment holds the first keep
// bytes of body: it reads on threads as on one thread, with a geometry when
// it is whole.
void expectOneShapeAsSequential(int32_t major, const Bytes& body, size_t keep, const std::string& name) {
    SceneFile s(major);
    s.partition(1, {100});
    s.part(100, {1000});
    s.triStripSet(1000).named(1000, 2000, "large shape");
    const Guid g = shapeSegmentGuid(1);
    s.shapeImpl(1000, 2002, g);
    s.shapeSegment(g, kTriStripSet, Bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(keep)));
    const std::string path = s.write(name + "_" + std::to_string(major) + "_" + std::to_string(keep) + ".jt");
    const Outcome one = readWith(path, "threads=1");
    ASSERT_TRUE(one.read) << path;
    EXPECT_EQ(one.tree.find("osg::Geometry") != std::string::npos, keep == body.size()) << path;
    expectSameAsSequential(path);
}

} // namespace

TEST(ConcurrentDecode, GeneratedFilesReadAsOnOneThread) {
    // The osgt writer loaded before the comparisons.
    ASSERT_NE(osgDB::Registry::instance()->getReaderWriterForExtension("osgt"), nullptr);
    for (int32_t major : {8, 9, 10}) {
        const std::string path = manyShapes(major, "concurrent_many_" + std::to_string(major) + ".jt");
        const Outcome one = readWith(path, "threads=1");
        ASSERT_TRUE(one.read) << major;
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        EXPECT_GT(static_cast<int64_t>(in.tellg()), 8 * 16 * 1024) << "too small to be read on threads";
        // The file is what it says: shapes converted, the damaged and the
        // missing segments reported.
        EXPECT_NE(one.tree.find("osg::Geometry"), std::string::npos);
        EXPECT_FALSE(one.lines.empty()) << major;
        expectSameAsSequential(path);
        expectSameAsSequential(path, "lod=1 allSwitchChildren");
    }
}

// One large shape: nothing for the pool to share out, so its topology,
// coordinates and normals are decoded side by side, and its 132,000
// vertices and normals are copied into the OSG arrays in ranges side by
// side; whole and damaged (cut in its normals, and in its topology), it
// reads as on one thread.
TEST(ConcurrentDecode, OneLargeShapeReadsAsOnOneThread) {
    ASSERT_NE(osgDB::Registry::instance()->getReaderWriterForExtension("osgt"), nullptr);
    for (int32_t major : {9, 10}) {
        const Bytes whole = jt_test::writeTopoShape(major, jt_test::triangleSoup(44000));
        for (size_t keep : {whole.size(), whole.size() - 100, whole.size() / 10})
            expectOneShapeAsSequential(major, whole, keep, "concurrent_large");
    }
}

// A shape of 3,000 triangles, one every 400 polygons of 1.2 million, the
// others without corners, every other triangle in group -1 (left out): its
// valence and vertex group lists are 4.8 MB of null-coded code text each,
// which a file read as a stream reads side by side through a descriptor of
// the file. Whole and cut inside those lists, it reads as on one thread (a
// piece of a list read out of place would pair triangles with other
// groups).
TEST(ConcurrentDecode, LargeCodeTextsReadAsOnOneThread) {
    ASSERT_NE(osgDB::Registry::instance()->getReaderWriterForExtension("osgt"), nullptr);
    for (int32_t major : {9, 10}) {
        jt_test::TopoShape shape = jt_test::triangleSoup(3000);
        std::vector<int32_t> valences, groups;
        for (int t = 0; t < 3000; ++t) {
            valences.insert(valences.end(), 399, 0);
            groups.insert(groups.end(), 399, 0);
            valences.push_back(3);
            groups.push_back(t % 2 == 0 ? 0 : -1);
        }
        shape.symbols.vertexValences = valences;
        shape.symbols.vertexGroups = groups;
        const Bytes whole = jt_test::writeTopoShape(major, shape);
        ASSERT_GT(whole.size(), size_t(9600000));
        for (size_t keep : {whole.size(), whole.size() / 2})
            expectOneShapeAsSequential(major, whole, keep, "concurrent_code_text");
    }
}

// Part files of an assembly are read ahead on threads; tree and lines are
// those of the read on one thread. The assembly names leaf parts (one twice,
// one damaged), a part that is an assembly itself (naming a part the top
// also names, and the top), a file that is not there and one that is no JT
// file.
TEST(ConcurrentDecode, AssemblyPartsReadAsOnOneThread) {
    ASSERT_NE(osgDB::Registry::instance()->getReaderWriterForExtension("osgt"), nullptr);
    for (int32_t major : {8, 9}) {
        const std::string stem = "prefetch" + std::to_string(major) + "_";
        for (int k = 0; k < 6; ++k) {
            SceneFile s(major);
            s.partition(1, {2}).part(2, {3}).triStripSet(3).named(3, 40, "part shape " + std::to_string(k));
            s.shapeImpl(3, 50, shapeSegmentGuid(1));
            Bytes body = major == 8 ? jt_test::writeJt8Shape(strip(40 + k, float(k)))
                                    : jt_test::writeTopoShape(major, jt_test::triangleSoup(100 + k));
            if (k == 3) body.resize(body.size() / 2); // damaged
            s.shapeSegment(shapeSegmentGuid(1), kTriStripSet, body);
            s.write(stem + "p" + std::to_string(k) + ".jt");
        }
        writeAssembly(stem + "sub.jt", {stem + "p4.jt", stem + "top.jt", stem + "p0.jt"}, major);
        const std::string top = writeAssembly(stem + "top.jt", {stem + "p0.jt", stem + "p1.jt", stem + "sub.jt",
                                                           stem + "p2.jt", stem + "p3.jt", "missing.jt",
                                                           stem + "p1.jt", "script.lua", stem + "p5.jt"},
                                              major);
        const Outcome one = readWith(top, "threads=1");
        ASSERT_TRUE(one.read) << major;
        EXPECT_NE(one.tree.find("part shape 5"), std::string::npos);
        EXPECT_FALSE(one.lines.empty());
        expectSameAsSequential(top);
        expectSameAsSequential(top, "lod=0");
    }
}

TEST(ConcurrentDecode, CorpusFilesReadAsOnOneThread) {
    if (!jt_test::corpusPresent()) GTEST_SKIP() << "no corpus";
    ASSERT_NE(osgDB::Registry::instance()->getReaderWriterForExtension("osgt"), nullptr);
    std::vector<std::string> files;
    for (const std::string& dir : {jt_test::corpusDir(), jt_test::corpusDir() + "/fishing_reel"}) {
        DIR* d = opendir(dir.c_str());
        if (!d) continue;
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 3 && n.compare(n.size() - 3, 3, ".jt") == 0) files.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    for (const std::string& f : files) expectSameAsSequential(f);
}

TEST(ConcurrentDecode, ThreadCountOptionIsCheckedWithALine) {
    const std::string path = manyShapes(9, "concurrent_option.jt");
    for (const char* bad : {"threads=0", "threads=x", "threads=", "threads=99999"}) {
        const Outcome o = readWith(path, bad);
        EXPECT_TRUE(o.read);
        const std::string expected = std::string("Ignored the option ") + bad + ", not a thread count";
        EXPECT_NE(std::find(o.lines.begin(), o.lines.end(), std::make_pair(osg::WARN, expected)), o.lines.end())
            << bad;
    }
}
