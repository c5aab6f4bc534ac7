// Several threads reading JT files through osgDB at the same time, each read
// with its own file, streams and elements; the element factory is the only
// state they share. Run under ThreadSanitizer by scripts/robustness.sh.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/NodeVisitor>

#include "QuietStreams.h"
#include "jt_toolkit/file/JtFile.h"
#include "SceneFile.h"
#include "tests/support/ByteWriter.h"
#include "tests/support/SeedFiles.h"

using ReadResult = osgDB::ReaderWriter::ReadResult;

namespace {

// Lets a group of threads go at once.
class StartLine {
public:
    explicit StartLine(int count) : waiting_(count) {}
    void arriveAndWait() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (--waiting_ == 0) {
            cv_.notify_all();
            return;
        }
        cv_.wait(lock, [this] { return waiting_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int waiting_;
};

// What a read produced: the tree's shape and the size of its geometry.
class GeometryTally : public osg::NodeVisitor {
public:
    GeometryTally() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geode& geode) override {
        for (unsigned i = 0; i < geode.getNumDrawables(); ++i) {
            const osg::Geometry* g = geode.getDrawable(i)->asGeometry();
            if (!g) continue;
            if (g->getVertexArray()) vertices += g->getVertexArray()->getNumElements();
            for (unsigned p = 0; p < g->getNumPrimitiveSets(); ++p)
                indices += g->getPrimitiveSet(p)->getNumIndices();
        }
        traverse(geode);
    }
    unsigned vertices = 0;
    unsigned indices = 0;
};

std::string describe(ReadResult r) {
    osg::Node* node = r.getNode();
    if (!node) return "status " + std::to_string(int(r.status())) + ", no node";
    GeometryTally tally;
    node->accept(tally);
    return plugin_test::treeText(node) + " vertices " + std::to_string(tally.vertices) + " indices " +
           std::to_string(tally.indices);
}

struct SeedOnDisk {
    std::string path;
    std::string expected; // single-threaded result
};

std::vector<SeedOnDisk> writeSeeds(bool withExpected) {
    std::vector<SeedOnDisk> out;
    for (const auto& seed : jt_test::seedFiles()) {
        SeedOnDisk s;
        s.path = jt_test::writeTempFile("concurrent_" + seed.first, seed.second);
        if (withExpected) s.expected = describe(plugin_test::readThroughRegistry(s.path));
        out.push_back(s);
    }
    return out;
}

bool jtReaderLoaded() {
    for (osgDB::ReaderWriter* rw : osgDB::Registry::instance()->getReaderWriterList())
        if (rw && rw->acceptsExtension("jt")) return true;
    return false;
}

} // namespace

// The first two reads of the process at once: osgDB loads the module and
// both reads construct their first JtFile, which fills the element factory,
// at the same time. CTest runs every test in a process of its own, so this
// one starts with nothing loaded; in a run of the whole program the module
// may already be there and the test is skipped.
TEST(ConcurrentRead, TwoFirstReadsAtOnce) {
    if (jtReaderLoaded()) GTEST_SKIP() << "the module was loaded by an earlier test";
    const std::vector<SeedOnDisk> seeds = writeSeeds(false);
    ASSERT_GE(seeds.size(), 2u);
    const std::string paths[2] = {seeds.front().path, seeds.back().path};
    std::string got[2];
    StartLine start(2);
    {
        plugin_test::QuietStreams quiet;
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&, t] {
                start.arriveAndWait();
                got[t] = describe(plugin_test::readThroughRegistry(paths[t]));
            });
        for (std::thread& th : threads) th.join();
    }
    // The same files read again, one at a time, give the same trees.
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(got[t], describe(plugin_test::readThroughRegistry(paths[t]))) << paths[t];
        EXPECT_NE(got[t].find("Geode"), std::string::npos) << got[t];
    }
}

// The same for the library alone, without the locks osgDB takes around
// loading the module: two JtFile objects constructed at once, both the first
// in the process, each opening its own file with the factory just filled.
TEST(ConcurrentRead, TwoFirstJtFilesAtOnce) {
    if (jt_toolkit::ElementFactory::instance().size() != 0) GTEST_SKIP() << "the factory was filled earlier";
    const std::vector<SeedOnDisk> seeds = writeSeeds(false);
    ASSERT_GE(seeds.size(), 2u);
    size_t elements[2] = {0, 0};
    bool rooted[2] = {false, false};
    StartLine start(2);
    {
        plugin_test::QuietStreams quiet;
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&, t] {
                start.arriveAndWait();
                jt_toolkit::JtFile file(t == 0 ? seeds.front().path : seeds.back().path);
                rooted[t] = file.openInit() != nullptr;
                elements[t] = file.elements().size();
            });
        for (std::thread& th : threads) th.join();
    }
    EXPECT_EQ(jt_toolkit::ElementFactory::instance().size(), 23u);
    for (int t = 0; t < 2; ++t) {
        EXPECT_TRUE(rooted[t]) << t;
        // Every graph element of the seeds is of a registered class.
        EXPECT_EQ(elements[t], 17u) << t;
    }
}

// Four threads each read every seed file (JT 8, 9 and 10, plain and
// compressed, with shapes) several times, in different orders, so that
// different files and the same file are read at once.
TEST(ConcurrentRead, ThreadsReadingManyFilesAgreeWithOneThread) {
    const std::vector<SeedOnDisk> seeds = writeSeeds(true);
    for (const SeedOnDisk& s : seeds) ASSERT_NE(s.expected.find("Geode"), std::string::npos) << s.path;
    constexpr int kThreads = 4;
    constexpr int kRounds = 3;
    std::atomic<int> mismatches{0};
    std::vector<std::string> firstMismatch(kThreads);
    StartLine start(kThreads);
    {
        plugin_test::QuietStreams quiet;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                start.arriveAndWait();
                const size_t n = seeds.size();
                for (int round = 0; round < kRounds; ++round)
                    for (size_t i = 0; i < n; ++i) {
                        // Odd threads go backwards; each starts elsewhere.
                        const size_t k = (i + 2 * size_t(t) + size_t(round)) % n;
                        const SeedOnDisk& s = seeds[t % 2 ? n - 1 - k : k];
                        const std::string got = describe(plugin_test::readThroughRegistry(s.path));
                        if (got != s.expected) {
                            ++mismatches;
                            if (firstMismatch[t].empty())
                                firstMismatch[t] = s.path + ": " + got + " instead of " + s.expected;
                        }
                    }
            });
        for (std::thread& th : threads) th.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
    for (const std::string& m : firstMismatch)
        if (!m.empty()) ADD_FAILURE() << m;
}
