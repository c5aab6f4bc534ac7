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
#include <osg/Image>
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
    // A failed readlink gives an empty path. The access check in SetUp then fails on it, so the
    // tests are skipped rather than failed.
    if (n <= 0) return "";
    // readlink adds no terminating zero. The sizeof exe - 1 above keeps one byte free, so this
    // write stays inside the array even when the path fills it.
    exe[n] = '\0';
    std::string dir(exe);
    dir = dir.substr(0, dir.find_last_of('/'));
    return dir + "/../tools/jtinfo";
}

// What one run left behind. The status stays -1 when the command could not be started or did not
// exit normally, which no test takes for an exit code of the tool (0, 1 or 2).
struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Gives the whole file as bytes, with no newline translation, so sizes and offsets taken from the
// result hold for binary files. A file that cannot be opened gives an empty string, not an error.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs jtinfo with args, after the environment settings (VAR=value ...).
ToolRun run(const std::string& args, const std::string& environment = "") {
    // Each run reuses this one file and the shell truncates it, so the text has to be taken into
    // ToolRun before the next run starts.
    const std::string errPath = jt_test::tempDir() + "/jtinfo_stderr.txt";
    // The shell splits this line. The path of the tool and the stderr path are quoted here, but
    // args and environment go in as they are: callers put single quotes around each path, and a
    // path that itself holds a single quote would break the command. Since the settings follow
    // "env", its options work too, such as "-u NAME" to unset a variable.
    const std::string command =
        (environment.empty() ? "" : "env " + environment + " ") + "'" + jtinfoPath() + "' " + args + " 2>'" + errPath + "'";
    ToolRun r;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // pclose waits for the command to end, so the stderr file is complete when it is read below.
    // The loop above has to drain the pipe first, as a command with much output would otherwise
    // block or be cut off.
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = slurp(errPath);
    return r;
}

// A JT 9 file: partition -> part -> one shape of `triangles` separate
// triangles, the shape moved by +10 in x through a transform on the part.
std::string writeScene(const std::string& name, int64_t triangles) {
    // Objects refer to each other by number: partition 1 holds part 2, which holds shape 3 and
    // carries transform 50. The shape finds its triangles through the segment GUID, so shapeImpl
    // and shapeSegment must be given the same one.
    SceneFile f(9);
    f.partition(1, {2}).part(2, {3}, {50}).triStripSet(3).translation(50, 10.0, 0.0, 0.0);
    f.shapeImpl(3, 100, shapeSegmentGuid(1));
    f.shapeSegment(shapeSegmentGuid(1), typeIdOf<jt_toolkit::ElementShapeLODTriStripSet>(),
                   jt_test::writeTopoShape(9, jt_test::triangleSoup(triangles)));
    return f.write(name);
}

// Counts the triangles below a node by dividing the index count of each primitive set by 3. This
// holds for separate triangles only: a strip of 5 indices draws 3 triangles but would count as 1.
// The node must not be null, so callers assert that the file was read first.
uint64_t trianglesIn(osg::Node* node) {
    struct Count : osg::NodeVisitor {
        Count() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Geode& geode) override {
            for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
                if (const osg::Geometry* g = geode.getDrawable(i)->asGeometry())
                    for (unsigned p = 0; p < g->getNumPrimitiveSets(); ++p)
                        n += g->getPrimitiveSet(p)->getNumIndices() / 3;
        }
        // Summed over all geodes of the traversal. A geode reached through two parents is visited,
        // and so counted, twice.
        uint64_t n = 0;
    } c;
    node->accept(c);
    return c.n;
}

class Jtinfo : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so a build without the tool shows these
    // tests as skipped and not as a row of failures.
    void SetUp() override {
        if (::access(jtinfoPath().c_str(), X_OK) != 0) GTEST_SKIP() << "jtinfo is not built";
    }
};

// Checks the summary line by line against a scene whose numbers are known: the nodes are the
// partition, the part and the shape, and the one attribute is the part's transform.
TEST_F(Jtinfo, SummaryGivesVersionCountsBoxAndTime) {
    const std::string path = writeScene("jtinfo_summary.jt", 7);
    const ToolRun r = run("'" + path + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Version:      9.5"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Segments:     2"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Nodes:        3 (1 parts, 0 instances), 1 attributes"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Shapes:       1 tri-strip set shapes, 1 geometries converted"), std::string::npos)
        << r.out;
    // The newline is part of the match: it rules out 70 as well as the "in all levels" remark that
    // follows the number when a file has levels of detail.
    EXPECT_NE(r.out.find("Triangles:    7\n"), std::string::npos) << r.out;
    // Triangle t of the soup spans x = t; the part's transform adds 10.
    EXPECT_NE(r.out.find("Bounding box: (10, 0, 0) - (16, 1, 1)"), std::string::npos) << r.out;
    // Only the label is checked, as the time differs from run to run.
    EXPECT_NE(r.out.find("Read time:"), std::string::npos) << r.out;
}

// Each listing option is tried in a run of its own on the same file, and one or two telling lines
// stand for the whole listing.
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

// The first four formats are read back through osgDB and must give the 5 triangles again, whatever
// way each format stores them. The PLY file is checked byte by byte instead.
TEST_F(Jtinfo, ExportWritesFilesThatReadBack) {
    const std::string path = writeScene("jtinfo_export.jt", 5);
    for (const char* ext : {"osgb", "osgt", "obj", "stl"}) {
        SCOPED_TRACE(ext);
        const std::string out = jt_test::tempDir() + "/jtinfo_export_out." + ext;
        // A file left by an earlier run would read back just as well and hide an export that wrote
        // nothing.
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
    // 36 is the length of the two header lines together, 4 + 32 bytes with their newlines. A
    // shorter file compares unequal instead of being read past its end.
    EXPECT_EQ(bytes.compare(0, 36, "ply\nformat binary_little_endian 1.0\n"), 0);
    EXPECT_NE(bytes.find("element vertex 15\n"), std::string::npos);
    EXPECT_NE(bytes.find("element face 5\n"), std::string::npos);
    // 11 is the length of "end_header\n", so body is the offset of the first vertex. Were the
    // marker absent, the sum would wrap round to 10 and the size check below would stop the test.
    const size_t body = bytes.find("end_header\n") + 11;
    // The body must hold 15 vertices of 24 bytes and 5 faces of 13 bytes, 360 + 65 = 425 bytes,
    // and nothing after them. Being an ASSERT, it also guards the read of the first float.
    ASSERT_EQ(bytes.size(), body + 15 * 24 + 5 * 13);
    float x = 0;
    // Copied rather than cast, since the offset depends on the header's length and need not be
    // aligned for a float. The bytes are little-endian, so this expects a host of the same byte
    // order.
    std::memcpy(&x, bytes.data() + body, 4);
    EXPECT_EQ(x, 10.0f); // corner 0 of triangle 0, moved by the part's transform
}

// Pins the exit codes that scripts rely on: 1 when a file cannot be read or written, 2 when the
// command line itself is wrong, 0 for a request for help.
TEST_F(Jtinfo, ErrorsNameTheFileAndTheReasonAndFail) {
    const std::string missing = jt_test::tempDir() + "/jtinfo_no_such_file.jt";
    const ToolRun gone = run("'" + missing + "'");
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err.find("jtinfo: " + missing + ": No such file or directory"), std::string::npos) << gone.err;

    // 200 equal bytes: the file exists and can be opened, so the failure has to come from its
    // content and not from the file system as above.
    const std::string junk = jt_test::writeTempFile("jtinfo_junk.jt", std::vector<uint8_t>(200, 'x'));
    const ToolRun bad = run("'" + junk + "'");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("jtinfo: " + junk + ": not a readable JT file"), std::string::npos) << bad.err;

    const std::string path = writeScene("jtinfo_errors.jt", 1);
    // The input is a good file, so only the extension of the output can be the reason for the
    // failure.
    const ToolRun writer = run("--export '" + jt_test::tempDir() + "/out.nosuchformat' '" + path + "'");
    EXPECT_EQ(writer.status, 1);
    EXPECT_NE(writer.err.find("no osgDB plugin writes .nosuchformat files"), std::string::npos) << writer.err;

    // In order: no file at all, an unknown option, --size without --snapshot, a zero width, two
    // inputs for one export, two for one snapshot, --view without --snapshot, an unknown view and
    // a view left out. The test never writes the files named here; status 2 rather than 1 shows
    // that the arguments are refused before a file matters.
    for (const char* args : {"", "--frobnicate x.jt", "--size 10 x.jt", "--snapshot a.png --size 0x5 x.jt",
                             "--export a.ply a.jt b.jt", "--snapshot a.png a.jt b.jt", "--view top a.jt",
                             "--snapshot a.png --view sideways a.jt", "--snapshot a.png --view"}) {
        SCOPED_TRACE(args);
        const ToolRun usage = run(args);
        EXPECT_EQ(usage.status, 2);
        EXPECT_NE(usage.err.find("usage: jtinfo"), std::string::npos) << usage.err;
    }
    // Help that was asked for goes to the standard output stream, while the usage text after a
    // mistake is looked for on the error stream.
    const ToolRun help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--snapshot OUT.png"), std::string::npos);
}

// Splits at newlines and drops them. A newline at the end adds no empty last line, but an empty
// line in the middle counts, which the exact line counts below depend on.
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
    // The first case unsets the variable, so the default level is tested even if the caller's
    // environment sets one. The warning shows at the default and at INFO, the unknown object at
    // INFO only, and FATAL silences both.
    struct Case {
        const char* environment;
        int warnings, infos; // how often each line is on the standard error stream
    } cases[] = {{"-u OSG_NOTIFY_LEVEL", 1, 0}, {"OSG_NOTIFY_LEVEL=INFO", 1, 1}, {"OSG_NOTIFY_LEVEL=FATAL", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment);
        const ToolRun r = run("'" + path + "'", c.environment);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> out = linesOf(r.out);
        // The exact count catches a stray line that the label checks would miss, and it keeps the
        // index into the eight labels within range.
        ASSERT_EQ(out.size(), 8u) << r.out;
        // rfind with position 0 can match only at the start of the line, so this is a prefix test.
        for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].rfind(labels[i], 0), 0u) << out[i];
        const std::vector<std::string> err = linesOf(r.err);
        EXPECT_EQ(std::count(err.begin(), err.end(), warning), c.warnings) << r.err;
        EXPECT_EQ(std::count(err.begin(), err.end(), unknown), c.infos) << r.err;
        if (c.warnings == 0) {
            // Nothing else may appear either: at FATAL the error stream has to be empty, not just
            // free of the two known lines.
            EXPECT_EQ(r.err, "");
        }
    }
    // Without a read through osgDB, the library's own lines are the ones.
    const ToolRun toc = run("--toc '" + path + "'");
    ASSERT_EQ(toc.status, 0) << toc.err;
    // Compared as a whole, so the warning has to come exactly once and with no other line beside
    // it.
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
    // Only this one message leads to a skip. A run that fails for another reason goes on to the
    // assertion below and fails the test.
    if (r.status != 0 && r.err.find("cannot create an offscreen OpenGL context") != std::string::npos)
        GTEST_SKIP() << "no OpenGL context here: " << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = slurp(png);
    // The reads below reach byte 23, so the size has to be asserted before them.
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(bytes.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    // PNG stores its numbers with the highest byte first. The cast to uint8_t comes before the
    // widening because a plain char may be signed, and a byte such as 0x80 would then fill the
    // upper bits with ones. The width 96 is stored as 00 00 00 60.
    auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
               (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
    };
    // The signature takes 8 bytes, the length and the type of the first chunk 4 each, which puts
    // the width at 16 and the height at 20.
    EXPECT_EQ(be32(16), 96u); // IHDR width
    EXPECT_EQ(be32(20), 64u); // IHDR height
}

// Goes through slurp, so a file that is missing counts as 0 bytes.
int64_t sizeOf(const std::string& path) { return static_cast<int64_t>(slurp(path).size()); }

TEST_F(Jtinfo, SeveralFilesGiveASummaryEachThenATotal) {
    const std::string a = writeScene("jtinfo_two_a.jt", 7);
    const std::string b = writeScene("jtinfo_two_b.jt", 5);
    const ToolRun r = run("'" + a + "' '" + b + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t first = r.out.find("File:         " + a + " (");
    // The two newlines require an empty line between the summaries, and finding the position lets
    // the checks below look at the second summary alone.
    const size_t second = r.out.find("\n\nFile:         " + b + " (");
    ASSERT_NE(first, std::string::npos) << r.out;
    ASSERT_NE(second, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Triangles:    7\n"), std::string::npos) << r.out;
    // Searched from the second summary on, so the 5 has to belong to file b.
    EXPECT_NE(r.out.find("Triangles:    5\n", second), std::string::npos) << r.out;
    // The total adds up both files: 7 + 5 = 12 triangles and one shape from each. The time that
    // follows varies, so the expected text stops before it.
    const std::string total = "\n\nTotal:        2 files, " + std::to_string(sizeOf(a) + sizeOf(b)) +
                              " bytes, 2 tri-strip set shapes, 12 triangles, ";
    const size_t at = r.out.find(total);
    ASSERT_NE(at, std::string::npos) << r.out;
    // Starting at + 2 steps over the two newlines that the match begins with. The next newline
    // then ends the total line and must be the last character of the output.
    EXPECT_EQ(r.out.find('\n', at + 2), r.out.size() - 1) << "the total is the last line";
    EXPECT_NE(r.out.find(" s through osgDB\n", at), std::string::npos) << r.out;

    // A file that cannot be read fails the run; the others are still shown.
    const std::string missing = jt_test::tempDir() + "/jtinfo_two_missing.jt";
    // The missing file stands in the middle, so b is shown only if the tool goes on after a
    // failure. The total still says 2 files, as it counts those that were read.
    const ToolRun some = run("'" + a + "' '" + missing + "' '" + b + "'");
    EXPECT_EQ(some.status, 1);
    EXPECT_NE(some.err.find("jtinfo: " + missing + ": No such file or directory"), std::string::npos) << some.err;
    EXPECT_NE(some.out.find("Total:        2 files, "), std::string::npos) << some.out;

    // Listings take several files too.
    const ToolRun toc = run("--toc '" + a + "' '" + b + "'");
    ASSERT_EQ(toc.status, 0) << toc.err;
    EXPECT_NE(toc.out.find("File:        " + a + "\n"), std::string::npos) << toc.out;
    EXPECT_NE(toc.out.find("File:        " + b + "\n"), std::string::npos) << toc.out;
}

// A top file whose partitions name two part files (one by another case) and
// a third name that no file answers; each part holds `triangles` triangles
// in one named part with a part number.
struct SplitAssembly {
    // Full paths of the files as written. The top file itself names its parts by bare file name,
    // so all three have to lie in the same folder.
    std::string top, partA, partB;
};

SplitAssembly writeSplitAssembly(const std::string& stem) {
    SplitAssembly s;
    // Writes one part file. Atoms 60 to 63 are two keys and their values, and properties ties them
    // to node 2 as pairs: 60 with 61, 62 with 63. Both part files use the same object numbers and
    // the same segment GUID, so a reader that mixed up the files would show it.
    auto part = [&](const std::string& name, const std::string& partName, const std::string& number,
                    int64_t triangles) {
        SceneFile f(9);
        f.partition(1, {2}).part(2, {3}).triStripSet(3);
        f.stringAtom(60, "JT_PROP_NAME").stringAtom(61, partName).stringAtom(62, "PART_NUMBER").stringAtom(63, number);
        f.properties(2, {{60, 61}, {62, 63}});
        f.shapeImpl(3, 100, shapeSegmentGuid(1));
        f.shapeSegment(shapeSegmentGuid(1), typeIdOf<jt_toolkit::ElementShapeLODTriStripSet>(),
                       jt_test::writeTopoShape(9, jt_test::triangleSoup(triangles)));
        return f.write(name);
    };
    s.partA = part(stem + "_a.jt", "bracket", "A-1001", 3);
    s.partB = part(stem + "_b.jt", "lever", "B-2002", 4);
    SceneFile t(9);
    t.partition(1, {2, 3, 4}).partitionNaming(2, stem + "_a.jt");
    // The file on disk ends in "_b.jt", so on a file system that tells case apart this name is
    // found only by a search that ignores case.
    std::string upper = stem + "_B.JT";
    t.partitionNaming(3, upper).partitionNaming(4, stem + "_missing.jt");
    t.stringAtom(60, "JT_PROP_NAME").stringAtom(61, "assembly").properties(1, {{60, 61}});
    s.top = t.write(stem + ".jt");
    return s;
}

TEST_F(Jtinfo, SplitAssemblySummaryCountsEveryFileRead) {
    const SplitAssembly s = writeSplitAssembly("jtinfo_split");
    const ToolRun r = run("'" + s.top + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // Sizes are taken from the written files, so the expected text stays right if the writer's
    // output changes in length.
    const int64_t parts = sizeOf(s.partA) + sizeOf(s.partB);
    EXPECT_NE(r.out.find("Part files:   2 (" + std::to_string(parts) + " bytes; 3 files, " +
                         std::to_string(parts + sizeOf(s.top)) + " bytes in all), 1 named but not found\n"),
              std::string::npos)
        << r.out;
    // The top file: 1 segment (its scene graph), 4 partitions, 2 property
    // atoms; each part file: 2 segments, 3 nodes, 6 property atoms.
    EXPECT_NE(r.out.find("Segments:     5 in all files\n"), std::string::npos) << r.out;
    // Sums over the three files: 4 + 3 + 3 = 10 nodes and 2 + 6 + 6 = 14 property atoms. The
    // segments above add up the same way, 1 + 2 + 2 = 5.
    EXPECT_NE(r.out.find("Nodes:        10 (2 parts, 0 instances), 0 attributes, 14 property atoms in all files\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Shapes:       2 tri-strip set shapes in all files, 2 geometries converted\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Triangles:    7\n"), std::string::npos) << r.out;
    // A part file that is not found is reported but does not fail the run: the status above is
    // still 0 and the parts that were found are counted.
    EXPECT_NE(r.err.find("Failed to find the file named by a partition: jtinfo_split_missing.jt"), std::string::npos)
        << r.err;
}

TEST_F(Jtinfo, SplitAssemblyOfTheCorpusCountsItsPartFiles) {
    const char* dir = std::getenv("JT_CORPUS_DIR");
    // std::string must not be built from a null pointer, hence the choice when the variable is
    // unset. The path is then "/fishing_reel.jt", which normally does not exist, and the test is
    // skipped.
    const std::string top = std::string(dir ? dir : "") + "/fishing_reel.jt";
    if (::access(top.c_str(), R_OK) != 0) GTEST_SKIP() << "no corpus";
    const ToolRun r = run("'" + top + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Part files:   12 ("), std::string::npos) << r.out;
    // The top file holds no shape; the 17 shapes are in the part files.
    EXPECT_NE(r.out.find("Shapes:       17 tri-strip set shapes in all files, 17 geometries converted\n"),
              std::string::npos)
        << r.out;
}

TEST_F(Jtinfo, PropsListsEveryNodePathWithItsProperties) {
    const std::string path = writeScene("jtinfo_props.jt", 2);
    const ToolRun r = run("--props '" + path + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole output is compared, so order, tabs and line ends count too. A node without a name
    // shows as its type and object number, and a tab parts the path from the properties.
    EXPECT_EQ(r.out, "/NodePartition#1\n"
                     "/NodePartition#1/NodePart#2\n"
                     "/NodePartition#1/NodePart#2/NodeShapeTriStripSet#3\t\"JT_LLPROP_SHAPEIMPL\" = segment " +
                         shapeSegmentGuid(1).toString() + "\n");

    // Names make the path; part files continue it; grep finds a part number.
    const SplitAssembly s = writeSplitAssembly("jtinfo_props_split");
    const ToolRun split = run("--props '" + s.top + "'");
    ASSERT_EQ(split.status, 0) << split.err;
    const std::string shape = "\t\"JT_LLPROP_SHAPEIMPL\" = segment " + shapeSegmentGuid(1).toString();
    // The partition that names a file is followed by that file's own root, so NodePartition#1
    // stands below NodePartition#2 and again below NodePartition#3. Number 4 names the missing
    // file and is listed with nothing below it.
    EXPECT_EQ(split.out, "/assembly\t\"JT_PROP_NAME\" = \"assembly\"\n"
                         "/assembly/NodePartition#2\n"
                         "/assembly/NodePartition#2/NodePartition#1\n"
                         "/assembly/NodePartition#2/NodePartition#1/bracket\t\"JT_PROP_NAME\" = \"bracket\", "
                         "\"PART_NUMBER\" = \"A-1001\"\n"
                         "/assembly/NodePartition#2/NodePartition#1/bracket/NodeShapeTriStripSet#3" + shape + "\n"
                         "/assembly/NodePartition#3\n"
                         "/assembly/NodePartition#3/NodePartition#1\n"
                         "/assembly/NodePartition#3/NodePartition#1/lever\t\"JT_PROP_NAME\" = \"lever\", "
                         "\"PART_NUMBER\" = \"B-2002\"\n"
                         "/assembly/NodePartition#3/NodePartition#1/lever/NodeShapeTriStripSet#3" + shape + "\n"
                         "/assembly/NodePartition#4\n");
}

// <build>/tests/osgplugins: the plugin folder of the test writer "nowrite".
std::string testPluginDir() {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    // As in jtinfoPath, a failure gives an empty string; the writer is then not found by this path
    // and the test fails on the message it expects.
    if (n <= 0) return "";
    exe[n] = '\0';
    std::string dir(exe);
    return dir.substr(0, dir.find_last_of('/')) + "/osgplugins";
}

TEST_F(Jtinfo, ExportFailsWhenTheWriterWritesNothing) {
    const std::string path = writeScene("jtinfo_nowrite.jt", 3);
    const std::string out = jt_test::tempDir() + "/jtinfo_nowrite_out.nowrite";
    std::remove(out.c_str());
    const char* lib = std::getenv("OSG_LIBRARY_PATH");
    // The test folder is added behind the present value instead of replacing it, so plugins found
    // through that variable stay within reach of the tool.
    const std::string environment = "OSG_LIBRARY_PATH='" + std::string(lib ? lib : "") + ":" + testPluginDir() + "'";
    const ToolRun r = run("--export '" + out + "' '" + path + "'", environment);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find("jtinfo: " + out + ": the .nowrite writer (Nothing Writer) reported success but wrote no file"),
              std::string::npos)
        << r.err;
    // The tool must not announce a file it did not write.
    EXPECT_EQ(r.out.find("Wrote"), std::string::npos) << r.out;
    // An older file of that name does not count as written either.
    jt_test::writeTempFile("jtinfo_nowrite_out.nowrite", std::vector<uint8_t>(5, 'o'));
    // Now a 5-byte file already stands at the output path, so a check that merely asks whether the
    // file exists would pass wrongly. The run has to fail as before.
    const ToolRun again = run("--export '" + out + "' '" + path + "'", environment);
    EXPECT_EQ(again.status, 1) << again.out;
    EXPECT_NE(again.err.find("reported success but wrote no file"), std::string::npos) << again.err;
}

// The rectangle of non-white pixels of an image.
struct Extent {
    // Starts inside out, with the minima above and the maxima below every pixel position, so the
    // first pixel drawn sets all four. If nothing is drawn, xMax stays -1, which the view test
    // uses as its sign of an empty picture.
    int xMin = 1 << 30, yMin = 1 << 30, xMax = -1, yMax = -1;
};

Extent drawnExtent(const osg::Image& image) {
    Extent e;
    for (int y = 0; y < image.t(); ++y)
        for (int x = 0; x < image.s(); ++x) {
            const osg::Vec4 c = image.getColor(x, y);
            // A pixel is background only if all three channels are nearly full. With 8-bit
            // channels 250 (0.9804) still counts as white and 249 (0.9765) as drawn, which allows
            // for slight rounding; pure yellow counts as drawn because its blue is 0.
            if (c.r() > 0.98f && c.g() > 0.98f && c.b() > 0.98f) continue;
            e.xMin = std::min(e.xMin, x), e.xMax = std::max(e.xMax, x);
            e.yMin = std::min(e.yMin, y), e.yMax = std::max(e.yMax, y);
        }
    return e;
}

// Needs an OpenGL context, like the snapshot test above.
TEST_F(Jtinfo, ViewsLookFromTheirSideAndFitTheBox) {
    // A box-shaped soup: x 10 to 30, y 0 to 1, z 0 to 1, so the sides differ.
    const std::string path = writeScene("jtinfo_views.jt", 20);
    const char* views[] = {"iso", "front", "back", "left", "right", "top", "bottom"};
    std::vector<std::string> pixels;
    for (const char* view : views) {
        SCOPED_TRACE(view);
        const std::string png = jt_test::tempDir() + "/jtinfo_view_" + view + ".png";
        // Without this, a picture from an earlier run could stand in for one that the tool failed
        // to write.
        std::remove(png.c_str());
        const ToolRun r = run("--snapshot '" + png + "' --size 160x120 --view " + view + " '" + path + "'");
        if (r.status != 0 && r.err.find("cannot create an offscreen OpenGL context") != std::string::npos)
            GTEST_SKIP() << "no OpenGL context here: " << r.err;
        ASSERT_EQ(r.status, 0) << r.err;
        osg::ref_ptr<osg::Image> image = osgDB::readRefImageFile(png);
        ASSERT_TRUE(image) << png;
        ASSERT_EQ(image->s(), 160);
        ASSERT_EQ(image->t(), 120);
        const Extent e = drawnExtent(*image);
        ASSERT_GE(e.xMax, 0) << "nothing drawn";
        // The box spans the picture on its tighter side (2 % margin, and
        // the model may not reach every corner of its box in perspective).
        const bool fillsWidth = e.xMin <= 8 && e.xMax >= 151;
        // A side counts as filled if the drawing comes within 8 pixels of both edges: rows run
        // from 0 to 119, so it must start at 8 or below and reach 119 - 8 = 111. For the width the
        // same rule gives 159 - 8 = 151.
        const bool fillsHeight = e.yMin <= 8 && e.yMax >= 111;
        EXPECT_TRUE(fillsWidth || fillsHeight)
            << "drawn (" << e.xMin << ", " << e.yMin << ") - (" << e.xMax << ", " << e.yMax << ")";
        // Keeps a copy of the raw pixels, since the image itself is released at the end of each
        // pass. The length is passed along because pixel bytes may be zero.
        pixels.emplace_back(reinterpret_cast<const char*>(image->data()), image->getTotalSizeInBytes());
    }
    // Each pair of views is compared once. Two equal pictures would mean that a view name was
    // ignored or that two names share one direction.
    for (size_t i = 0; i < pixels.size(); ++i)
        for (size_t j = i + 1; j < pixels.size(); ++j) EXPECT_NE(pixels[i], pixels[j]) << views[i] << " " << views[j];
    // Looking along the long side shows a small square filling the height;
    // from the front the picture is filled in width.
    const std::string leftPng = jt_test::tempDir() + "/jtinfo_view_left.png";
    // Reads the picture that the loop above wrote for "left", so the view must stay in the list
    // and the file name must match.
    osg::ref_ptr<osg::Image> left = osgDB::readRefImageFile(leftPng);
    ASSERT_TRUE(left);
    const Extent l = drawnExtent(*left);
    // Seen along x the box is 1 by 1, so at a height of 120 pixels it is about 120 wide as well.
    // The limit of 140 leaves some room, yet a drawing that fills the width of 160 would break it.
    EXPECT_LT(l.xMax - l.xMin, 140) << "left view: (" << l.xMin << ", " << l.xMax << ")";
}

} // namespace

// A range LOD's levels lie on top of each other: the summary counts the
// highest level (shown from near) and says what all levels hold, and the
// PLY export writes the highest level only.
TEST_F(Jtinfo, LevelsOfDetailCountTheHighestLevel) {
    // Node 2 chooses between shapes 3, 4 and 5, given from the highest level to the lowest.
    // Different triangle counts make it plain from a number which levels went into it.
    SceneFile f(9);
    f.partition(1, {2}).rangeLOD(2, {3, 4, 5});
    const int64_t triangles[3] = {8, 4, 2};
    for (int k = 0; k < 3; ++k) {
        // Each level gets its own shape number, property number (100, 110, 120) and segment GUID,
        // so the three shapes cannot end up sharing one segment.
        f.triStripSet(3 + k).shapeImpl(3 + k, 100 + 10 * k, shapeSegmentGuid(1 + k));
        f.shapeSegment(shapeSegmentGuid(1 + k), typeIdOf<jt_toolkit::ElementShapeLODTriStripSet>(),
                       jt_test::writeTopoShape(9, jt_test::triangleSoup(triangles[k])));
    }
    const std::string path = f.write("jtinfo_levels.jt");
    const std::string ply = jt_test::tempDir() + "/jtinfo_levels.ply";
    const ToolRun r = run("'" + path + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // All three levels are converted, though only the first is counted in the main triangle
    // number.
    EXPECT_NE(r.out.find("Shapes:       3 tri-strip set shapes, 3 geometries converted"), std::string::npos)
        << r.out;
    // 8 is the highest level alone, 14 is 8 + 4 + 2.
    EXPECT_NE(r.out.find("Triangles:    8 (14 in all levels of detail and switch children)\n"), std::string::npos)
        << r.out;
    const ToolRun exported = run("--export '" + ply + "' '" + path + "'");
    ASSERT_EQ(exported.status, 0) << exported.err;
    // The newline ends the number, and 8 rather than 14 shows that the lower levels were left out
    // of the export.
    EXPECT_NE(slurp(ply).find("element face 8\n"), std::string::npos);
}
