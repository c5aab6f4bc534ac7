// The reader's lines as an OpenSceneGraph application sees them: through
// osg::notify, at WARN for errors and warnings and at INFO for the
// informational lines, silenced by the notify level, and never written to the
// standard streams by the plugin itself.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <osg/Notify>

#include "SceneFile.h"
#include "jt_toolkit/file/JtFile.h"

using namespace plugin_test;

namespace {

// Everything osg::notify hands to the handler, one entry per line.
class RecordingHandler : public osg::NotifyHandler {
public:
    void notify(osg::NotifySeverity severity, const char* message) override {
        std::string text(message);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        entries.emplace_back(severity, text);
    }
    std::vector<std::pair<osg::NotifySeverity, std::string>> entries;
};

// Installs a handler and a notify level for its lifetime; while it lives,
// whatever reaches file descriptors 1 and 2 (std::cout, std::cerr, printf)
// is kept apart from the test's own output.
class NotifyScope {
public:
    explicit NotifyScope(osg::NotifySeverity level)
        : handler_(new RecordingHandler), previousHandler_(osg::getNotifyHandler()),
          previousLevel_(osg::getNotifyLevel()) {
        osg::setNotifyHandler(handler_.get());
        osg::setNotifyLevel(level);
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        out_ = redirect(1, "notify_stdout.txt", savedOut_);
        err_ = redirect(2, "notify_stderr.txt", savedErr_);
    }
    ~NotifyScope() { finish(); }

    // Ends the capture of the streams; returns what fds 1 and 2 received.
    std::pair<std::string, std::string> finish() {
        if (!finished_) {
            finished_ = true;
            std::cout.flush();
            std::cerr.flush();
            std::fflush(nullptr);
            ::dup2(savedOut_, 1);
            ::dup2(savedErr_, 2);
            ::close(savedOut_);
            ::close(savedErr_);
            osg::setNotifyLevel(previousLevel_);
            osg::setNotifyHandler(previousHandler_.get());
        }
        return {slurp(out_), slurp(err_)};
    }
    const RecordingHandler& handler() const { return *handler_; }

private:
    static std::string redirect(int fd, const std::string& name, int& saved) {
        const std::string path = jt_test::tempDir() + "/" + name;
        saved = ::dup(fd);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(file, fd);
        ::close(file);
        return path;
    }
    static std::string slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    osg::ref_ptr<RecordingHandler> handler_;
    osg::ref_ptr<osg::NotifyHandler> previousHandler_;
    osg::NotifySeverity previousLevel_;
    int savedOut_ = -1, savedErr_ = -1;
    std::string out_, err_;
    bool finished_ = false;
};

// The reader's lines among what the handler received: osgDB's own lines
// (plugin loading, file search) are left out.
std::vector<std::pair<osg::NotifySeverity, std::string>> readerLines(const RecordingHandler& h) {
    std::vector<std::pair<osg::NotifySeverity, std::string>> lines;
    for (const auto& e : h.entries) {
        if (e.second.empty()) continue; // osg::notify flushes empty buffers too
        if (e.second.rfind("FindFileInPath(", 0) == 0 || e.second.find("DynamicLibrary") != std::string::npos ||
            e.second.rfind("Now checking for plug-in", 0) == 0)
            continue;
        lines.push_back(e);
    }
    return lines;
}

using Lines = std::vector<std::pair<osg::NotifySeverity, std::string>>;

struct DamagedCase {
    const char* what;
    std::string path;
    Lines warnings; // at the default notify level, exactly these
};

std::vector<DamagedCase> damagedCases() {
    return {
        {"a group with two bytes too many, an unknown element, a JT 10 shape", writeNoisyScene("notify_damaged.jt"),
         {{osg::WARN, "Warning: 2 element bytes remained after reading, corrected"}}},
        {"not a JT file", jt_test::writeTempFile("notify_junk.jt", Bytes(200, 'x')),
         {{osg::WARN, "Error: Failed to read Jt file version"}}},
    };
}

class Notify : public ::testing::Test {
protected:
    void SetUp() override {
        // The first read loads the plugin (osgDB says so at INFO).
        QuietRead(writeNoisyScene("notify_load.jt"));
    }
    static void QuietRead(const std::string& path) {
        NotifyScope quiet(osg::FATAL);
        readThroughRegistry(path);
    }
};

TEST_F(Notify, WarningsReachTheHandlerAtWarnAndNothingTheStandardStreams) {
    for (const DamagedCase& c : damagedCases()) {
        SCOPED_TRACE(c.what);
        NotifyScope scope(osg::NOTICE); // OpenSceneGraph's default level
        readThroughRegistry(c.path);
        const auto streams = scope.finish();
        EXPECT_EQ(readerLines(scope.handler()), c.warnings);
        EXPECT_EQ(streams.first, "");
        EXPECT_EQ(streams.second, "");
    }
}

// Where the JT 10 shape's nested element header starts, as the line prints
// it (lower-case hexadecimal): the shape segment's offset in the file, its
// 24-byte segment header, the 25-byte element header (length, type, base
// type, object ID), two U8 versions and the 8-byte vertex bindings.
std::string nestedHeaderLine(const std::string& path) {
    jt_toolkit::JtFile file(path);
    {
        NotifyScope quiet(osg::FATAL);
        file.openInit();
    }
    int64_t offset = -1;
    for (const auto& e : file.toc())
        if (e.segmentId == shapeSegmentGuid(1)) offset = e.segmentOffset;
    EXPECT_GT(offset, 0);
    std::ostringstream line;
    line << "Info: before element length read at position " << std::hex << offset + 24 + 25 + 2 + 8;
    return line.str();
}

TEST_F(Notify, InformationalLinesArriveAtInfo) {
    const std::string path = writeNoisyScene("notify_info.jt");
    const std::string nested = nestedHeaderLine(path);
    NotifyScope scope(osg::INFO);
    osg::ref_ptr<osg::Node> root = readScene(path);
    const auto streams = scope.finish();
    EXPECT_TRUE(root);
    const Lines expected = {
        {osg::INFO, "ReaderWriterSTL::readNode(" + path + ")"},
        {osg::WARN, "Warning: 2 element bytes remained after reading, corrected"},
        {osg::INFO, "Unknown object: 10DD10A4-2AC8-11D1-9B-6B-00-80-C7-BB-59-97"},
        // The nested element header of the JT 10 shape: its position and type.
        {osg::INFO, nested},
        {osg::INFO, "10DD10AB-2AC8-11D1-9B-6B-00-80-C7-BB-59-97"},
    };
    EXPECT_EQ(readerLines(scope.handler()), expected);
    EXPECT_EQ(streams.first, "");
    EXPECT_EQ(streams.second, "");
}

TEST_F(Notify, FatalLevelSilencesEveryLine) {
    for (const DamagedCase& c : damagedCases()) {
        SCOPED_TRACE(c.what);
        NotifyScope scope(osg::FATAL);
        readThroughRegistry(c.path);
        const auto streams = scope.finish();
        EXPECT_EQ(readerLines(scope.handler()), Lines());
        EXPECT_EQ(streams.first, "");
        EXPECT_EQ(streams.second, "");
    }
}

// OSG_NOTIFY_LEVEL as a user sets it, for osgconv (Debian's
// openscenegraph package); skipped where osgconv is not installed.
std::string runOsgconv(const std::string& environment, const std::string& in, const std::string& out,
                       std::string& err) {
    const std::string errPath = jt_test::tempDir() + "/osgconv_stderr.txt";
    const std::string command = environment + " osgconv '" + in + "' '" + out + "' 2>'" + errPath + "'";
    std::string output;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
        ::pclose(p);
    }
    std::ifstream e(errPath, std::ios::binary);
    std::ostringstream s;
    s << e.rdbuf();
    err = s.str();
    return output;
}

TEST_F(Notify, OsgconvFollowsTheNotifyLevelOfTheEnvironment) {
    if (std::system("command -v osgconv >/dev/null 2>&1") != 0) GTEST_SKIP() << "osgconv is not installed";
    const std::string path = writeNoisyScene("notify_osgconv.jt");
    const std::string out = jt_test::tempDir() + "/notify_osgconv.osgt";
    std::string err;
    // Default level: the warning on the standard error stream, alone.
    std::string output = runOsgconv("env -u OSG_NOTIFY_LEVEL", path, out, err);
    EXPECT_EQ(err, "Warning: 2 element bytes remained after reading, corrected\n");
    EXPECT_EQ(output.find("Unknown object"), std::string::npos) << output;
    EXPECT_NE(output.find("Data written to"), std::string::npos) << output;
    // FATAL: nothing at all.
    output = runOsgconv("OSG_NOTIFY_LEVEL=FATAL", path, out, err);
    EXPECT_EQ(err, "");
    EXPECT_EQ(output, "");
    // INFO: the informational lines as well (OpenSceneGraph's own handler
    // puts INFO on the standard output stream).
    output = runOsgconv("OSG_NOTIFY_LEVEL=INFO", path, out, err);
    EXPECT_NE(err.find("Warning: 2 element bytes remained after reading, corrected\n"), std::string::npos) << err;
    EXPECT_NE(output.find("\nUnknown object: 10DD10A4-2AC8-11D1-9B-6B-00-80-C7-BB-59-97\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("\n" + nestedHeaderLine(path) + "\n"), std::string::npos) << output;
}

} // namespace
