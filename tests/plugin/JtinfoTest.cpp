// The jtinfo tool as a user runs it: the built program on written files,
// its output, the files it writes and its exit status.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osgDB/ReadFile>

#include "SceneFile.h"
#include "tests/support/ShapeWriter.h"

namespace {

using plugin_test::SceneFile;
using plugin_test::shapeSegmentGuid;
using jt_toolkit::typeIdOf;

// <build>/tools/jtinfo, beside this test's <build>/tests.
std::string jtinfoPath() {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    exe[n] = '\0';
    std::string dir(exe);
    dir = dir.substr(0, dir.find_last_of('/'));
    return dir + "/../tools/jtinfo";
}

struct ToolRun {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs jtinfo with args, after the environment settings (VAR=value ...).
ToolRun run(const std::string& args, const std::string& environment = "") {
    const std::string errPath = jt_test::tempDir() + "/jtinfo_stderr.txt";
    const std::string command =
        (environment.empty() ? "" : "env " + environment + " ") + "'" + jtinfoPath() + "' " + args + " 2>'" + errPath + "'";
    ToolRun r;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = slurp(errPath);
    return r;
}

// A JT 9 file: partition -> part -> one shape of `triangles` separate
// triangles, the shape moved by +10 in x through a transform on the part.
std::string writeScene(const std::string& name, int64_t triangles) {
    SceneFile f(9);
    f.partition(1, {2}).part(2, {3}, {50}).triStripSet(3).translation(50, 10.0, 0.0, 0.0);
    f.shapeImpl(3, 100, shapeSegmentGuid(1));
    f.shapeSegment(shapeSegmentGuid(1), typeIdOf<jt_toolkit::ElementShapeLODTriStripSet>(),
                   jt_test::writeTopoShape(9, jt_test::triangleSoup(triangles)));
    return f.write(name);
}

uint64_t trianglesIn(osg::Node* node) {
    struct Count : osg::NodeVisitor {
        Count() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Geode& geode) override {
            for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
                if (const osg::Geometry* g = geode.getDrawable(i)->asGeometry())
                    for (unsigned p = 0; p < g->getNumPrimitiveSets(); ++p)
                        n += g->getPrimitiveSet(p)->getNumIndices() / 3;
        }
        uint64_t n = 0;
    } c;
    node->accept(c);
    return c.n;
}

class Jtinfo : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(jtinfoPath().c_str(), X_OK) != 0) GTEST_SKIP() << "jtinfo is not built";
    }
};

TEST_F(Jtinfo, SummaryGivesVersionCountsBoxAndTime) {
    const std::string path = writeScene("jtinfo_summary.jt", 7);
    const ToolRun r = run("'" + path + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Version:      9.5"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Segments:     2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Nodes:        3 (1 parts, 0 instances), 1 attributes"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Shapes:       1 tri-strip set shapes, 1 geometries converted"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Triangles:    7\n"), std::string::npos) << r.out;
    // Triangle t of the soup spans x = t; the part's transform adds 10.
    EXPECT_NE(r.out.find("Bounding box: (10, 0, 0) - (16, 1, 1)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Read time:"), std::string::npos) << r.out;
}

TEST_F(Jtinfo, TocLsgAndOsgListings) {
    const std::string path = writeScene("jtinfo_listings.jt", 2);
    const ToolRun toc = run("--toc '" + path + "'");
    ASSERT_EQ(toc.status, 0) << toc.err;
    EXPECT_NE(toc.out.find("Table of contents: 2 segment(s)"), std::string::npos) << toc.out;
    const ToolRun lsg = run("--lsg '" + path + "'");
    ASSERT_EQ(lsg.status, 0) << lsg.err;
    EXPECT_NE(lsg.out.find("NodePartition #1"), std::string::npos) << lsg.out;
    EXPECT_NE(lsg.out.find("\"JT_LLPROP_SHAPEIMPL\""), std::string::npos) << lsg.out;
    const ToolRun osgTree = run("--osg '" + path + "'");
    ASSERT_EQ(osgTree.status, 0) << osgTree.err;
    EXPECT_NE(osgTree.out.find("Summary: 2 groups, 1 transforms, 1 geodes, 2 triangles"), std::string::npos)
        << osgTree.out;
}

TEST_F(Jtinfo, ExportWritesFilesThatReadBack) {
    const std::string path = writeScene("jtinfo_export.jt", 5);
    for (const char* ext : {"osgb", "osgt", "obj", "stl"}) {
        SCOPED_TRACE(ext);
        const std::string out = jt_test::tempDir() + "/jtinfo_export_out." + ext;
        std::remove(out.c_str());
        const ToolRun r = run("--export '" + out + "' '" + path + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        osg::ref_ptr<osg::Node> back = osgDB::readRefNodeFile(out);
        ASSERT_TRUE(back) << out;
        EXPECT_EQ(trianglesIn(back.get()), 5u);
    }
    // PLY is written by the tool itself: 15 vertices, 5 faces, world coordinates.
    const std::string ply = jt_test::tempDir() + "/jtinfo_export_out.ply";
    const ToolRun r = run("--export '" + ply + "' '" + path + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = slurp(ply);
    EXPECT_EQ(bytes.compare(0, 36, "ply\nformat binary_little_endian 1.0\n"), 0);
    EXPECT_NE(bytes.find("element vertex 15\n"), std::string::npos);
    EXPECT_NE(bytes.find("element face 5\n"), std::string::npos);
    const size_t body = bytes.find("end_header\n") + 11;
    ASSERT_EQ(bytes.size(), body + 15 * 24 + 5 * 13);
    float x = 0;
    std::memcpy(&x, bytes.data() + body, 4);
    EXPECT_EQ(x, 10.0f); // corner 0 of triangle 0, moved by the part's transform
}

TEST_F(Jtinfo, ErrorsNameTheFileAndTheReasonAndFail) {
    const std::string missing = jt_test::tempDir() + "/jtinfo_no_such_file.jt";
    const ToolRun gone = run("'" + missing + "'");
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err.find("jtinfo: " + missing + ": No such file or directory"), std::string::npos) << gone.err;

    const std::string junk = jt_test::writeTempFile("jtinfo_junk.jt", std::vector<uint8_t>(200, 'x'));
    const ToolRun bad = run("'" + junk + "'");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("jtinfo: " + junk + ": not a readable JT file"), std::string::npos) << bad.err;

    const std::string path = writeScene("jtinfo_errors.jt", 1);
    const ToolRun writer = run("--export '" + jt_test::tempDir() + "/out.nosuchformat' '" + path + "'");
    EXPECT_EQ(writer.status, 1);
    EXPECT_NE(writer.err.find("no osgDB plugin writes .nosuchformat files"), std::string::npos) << writer.err;

    for (const char* args : {"", "--frobnicate x.jt", "--size 10 x.jt", "--snapshot a.png --size 0x5 x.jt", "a.jt b.jt"}) {
        SCOPED_TRACE(args);
        const ToolRun usage = run(args);
        EXPECT_EQ(usage.status, 2);
        EXPECT_NE(usage.err.find("usage: jtinfo"), std::string::npos) << usage.err;
    }
    const ToolRun help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--snapshot OUT.png"), std::string::npos);
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The reader's lines, the library's (jtinfo opens the file itself) and the
// plugin's, go to the standard error stream at every notify level; the
// standard output stream holds the summary alone.
TEST_F(Jtinfo, ReaderLinesStayOffTheSummary) {
    const std::string path = plugin_test::writeNoisyScene("jtinfo_noisy.jt");
    const char* const labels[] = {"File:", "Version:", "Segments:", "Nodes:", "Shapes:", "Triangles:",
                                  "Bounding box:", "Read time:"};
    const char* const warning = "Warning: 2 element bytes remained after reading, corrected";
    const char* const unknown = "Unknown object: 10DD10A4-2AC8-11D1-9B-6B-00-80-C7-BB-59-97";
    struct Case {
        const char* environment;
        int warnings, infos; // how often each line is on the standard error stream
    } cases[] = {{"-u OSG_NOTIFY_LEVEL", 1, 0}, {"OSG_NOTIFY_LEVEL=INFO", 1, 1}, {"OSG_NOTIFY_LEVEL=FATAL", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        const ToolRun r = run("'" + path + "'", c.environment);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> out = linesOf(r.out);
        ASSERT_EQ(out.size(), 8u) << r.out;
        for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].rfind(labels[i], 0), 0u) << out[i];
        const std::vector<std::string> err = linesOf(r.err);
        EXPECT_EQ(std::count(err.begin(), err.end(), warning), c.warnings) << r.err;
        EXPECT_EQ(std::count(err.begin(), err.end(), unknown), c.infos) << r.err;
        if (c.warnings == 0) {
            EXPECT_EQ(r.err, "");
        }
    }
    // Without a read through osgDB, the library's own lines are the ones.
    const ToolRun toc = run("--toc '" + path + "'");
    ASSERT_EQ(toc.status, 0) << toc.err;
    EXPECT_EQ(toc.err, std::string(warning) + "\n");
    EXPECT_EQ(toc.out.find("Warning"), std::string::npos) << toc.out;
}

// Needs an OpenGL context (a display, or xvfb-run, which the tool uses by
// itself when there is no display); skipped where neither exists.
TEST_F(Jtinfo, SnapshotWritesAPngOfTheRequestedSize) {
    const std::string path = writeScene("jtinfo_snapshot.jt", 20);
    const std::string png = jt_test::tempDir() + "/jtinfo_snapshot.png";
    std::remove(png.c_str());
    const ToolRun r = run("--snapshot '" + png + "' --size 96x64 '" + path + "'");
    if (r.status != 0 && r.err.find("cannot create an offscreen OpenGL context") != std::string::npos)
        GTEST_SKIP() << "no OpenGL context here: " << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = slurp(png);
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
               (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
    };
    EXPECT_EQ(be32(16), 96u); // IHDR width
    EXPECT_EQ(be32(20), 64u); // IHDR height
}

} // namespace
