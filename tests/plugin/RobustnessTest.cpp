// Damaged files through the whole read path: every seed file cut at every
// byte offset and every byte of the small seeds inverted, each variant read
// through the osgDB registry with the built module. A read may fail; it must
// not crash, hang or trip a sanitizer, and it always reports the found file
// as loaded.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <dirent.h>

#include <osg/Geode>
#include <osg/NodeVisitor>

#include "QuietStreams.h"
#include "SceneFile.h"
#include "tests/support/ByteWriter.h"
#include "tests/support/SeedFiles.h"

using ReadResult = osgDB::ReaderWriter::ReadResult;

namespace {

// Files up to this size are cut at every offset and get every byte
// inverted. Larger ones (the real corpus) are cut at the first kHead offsets,
// the last few and about kSampledOffsets spread evenly, and get their first
// kHead bytes (header, often the TOC and the LSG start) and about
// kSampledOffsets more inverted.
constexpr size_t kSmallSeedBytes = 8192;
constexpr size_t kHead = 160;
constexpr size_t kSampledOffsets = 160;
// The smallest file header (version text, byte order, empty field, 4-byte
// TOC offset, LSG segment ID).
constexpr size_t kHeaderBytes = 105;

class GeodeCount : public osg::NodeVisitor {
public:
    GeodeCount() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geode& geode) override {
        ++geodes;
        traverse(geode);
    }
    int geodes = 0;
};

int geodesOf(osg::Node* node) {
    if (!node) return -1;
    GeodeCount count;
    node->accept(count);
    return count.geodes;
}

// One damaged variant: written to a scratch file of the test and read. The
// result must be a found-and-loaded file (with or without a node).
struct VariantReader {
    explicit VariantReader(const std::string& fileName) : name(fileName) {}
    void read(const jt_test::Bytes& bytes, const char* what, size_t at) {
        // A fresh file each time: rewriting one in place makes the file
        // system flush it to disk on every close.
        std::remove((jt_test::tempDir() + "/" + name).c_str());
        const std::string path = jt_test::writeTempFile(name, bytes);
        ReadResult r = plugin_test::readThroughRegistry(path);
        ++reads;
        // No file cut inside its header holds a scene.
        if (r.getNode() && std::string(what) == "cut" && at < kHeaderBytes) ++headerCutsWithNode;
        if (r.status() != ReadResult::FILE_LOADED) {
            ++wrongStatus;
            if (firstWrong.empty()) firstWrong = std::string(what) + " at " + std::to_string(at);
        }
    }
    std::string name;
    int reads = 0;
    int headerCutsWithNode = 0;
    int wrongStatus = 0;
    std::string firstWrong;
};

// Every offset for small inputs, about kSampledOffsets spread evenly (and
// the first and last few) for larger ones.
std::vector<size_t> cutOffsets(size_t size) {
    std::vector<size_t> at;
    if (size <= kSmallSeedBytes) {
        for (size_t i = 0; i < size; ++i) at.push_back(i);
        return at;
    }
    const size_t step = size / kSampledOffsets + 1;
    for (size_t i = 0; i < size; ++i)
        if (i < kHead || i + 16 >= size || i % step == 0) at.push_back(i);
    return at;
}

std::vector<size_t> flipOffsets(size_t size) {
    std::vector<size_t> at;
    const size_t step = size <= kSmallSeedBytes ? 1 : size / kSampledOffsets + 1;
    for (size_t i = 0; i < size; ++i)
        if (size <= kSmallSeedBytes || i < kHead || i % step == 0) at.push_back(i);
    return at;
}

void damageAndRead(const std::string& label, const jt_test::Bytes& original) {
    VariantReader reader("robust_" + label);
    {
        plugin_test::QuietStreams quiet;
        for (size_t cut : cutOffsets(original.size())) {
            jt_test::Bytes v(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(cut));
            reader.read(v, "cut", cut);
        }
        jt_test::Bytes v = original;
        for (size_t at : flipOffsets(original.size())) {
            v[at] ^= 0xFF;
            reader.read(v, "flip", at);
            v[at] ^= 0xFF;
        }
    }
    EXPECT_EQ(reader.wrongStatus, 0) << label << ": first at " << reader.firstWrong;
    EXPECT_EQ(reader.headerCutsWithNode, 0) << label;
}

jt_test::Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return jt_test::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> corpusFiles() {
    std::vector<std::string> files;
    const char* dir = std::getenv("JT_CORPUS_DIR");
    if (!dir || !*dir) return files;
    DIR* d = opendir(dir);
    if (!d) return files;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n.size() > 3 && n.compare(n.size() - 3, 3, ".jt") == 0) files.push_back(std::string(dir) + "/" + n);
    }
    closedir(d);
    return files;
}

} // namespace

// The seeds are what the damage starts from: each must be a whole, valid
// file whose shapes decode, or the damaged reads would only ever exercise
// the first failure.
TEST(Robustness, EverySeedReadsWithItsShapes) {
    const auto seeds = jt_test::seedFiles();
    ASSERT_FALSE(seeds.empty());
    for (const auto& seed : seeds) {
        const std::string path = jt_test::writeTempFile(seed.first, seed.second);
        ReadResult r = plugin_test::readThroughRegistry(path);
        EXPECT_EQ(r.status(), ReadResult::FILE_LOADED) << seed.first;
        ASSERT_NE(r.getNode(), nullptr) << seed.first;
        // Shapes 6 (met twice: its part is also instanced), 7 (the first
        // child of the range LOD) and 12 (under the switch), one late-loaded
        // segment each, every one decoded.
        EXPECT_EQ(geodesOf(r.getNode()), 4) << seed.first;
    }
}

TEST(Robustness, CutAndInvertedSeedsNeverCrash) {
    for (const auto& seed : jt_test::seedFiles()) damageAndRead(seed.first, seed.second);
}

TEST(Robustness, CutAndInvertedCorpusFilesNeverCrash) {
    const std::vector<std::string> files = corpusFiles();
    if (files.empty()) GTEST_SKIP() << "JT_CORPUS_DIR holds no files";
    for (const std::string& path : files) {
        const jt_test::Bytes bytes = fileBytes(path);
        ASSERT_FALSE(bytes.empty()) << path;
        damageAndRead(path.substr(path.find_last_of('/') + 1), bytes);
    }
}
