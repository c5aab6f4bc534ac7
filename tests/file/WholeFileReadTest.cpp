// A file read whole at openInit (and its late-loaded segments read from
// those bytes) gives what the same file read as a stream gives: the same
// elements, tables, late-loaded elements and messages in the same order, for
// the real files of the shared corpus as they are, cut short and with bytes
// garbled. Skipped when the corpus folder (JT_CORPUS_DIR) is absent.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "jt_toolkit/file/JtFile.h"
#include "jt_toolkit/shapes/ShapeLOD.h"
#include "tests/support/ByteWriter.h"
#include "tests/support/Corpus.h"

using namespace jt_toolkit;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// FNV-1a of a list's bytes.
template <class T>
uint64_t hashOf(const std::vector<T>& values) {
    uint64_t h = 1469598103934665603ull;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(values.data());
    for (size_t i = 0; i < values.size() * sizeof(T); ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

void describe(std::ostream& os, const ElementHandle& e) {
    if (!e) {
        os << "none";
        return;
    }
    os << e->typeRecord()->name << '#' << e->objectId;
    if (auto shape = elementCast<ElementShapeLODVertex>(e))
        os << " i" << shape->indices.size() << ':' << hashOf(shape->indices) << " c" << shape->coordinates.size()
           << ':' << hashOf(shape->coordinates) << " n" << shape->normals.size() << ':' << hashOf(shape->normals);
}

// Everything a JtFile gives for the file at path: openInit's result and
// lines, its tables, then every TOC entry loaded as a late-loaded segment
// with its lines.
std::string readAll(const std::string& path, bool whole, size_t* elements = nullptr) {
    JtFile file(path);
    file.setWholeFileLimit(whole ? JtFile::kDefaultWholeFileLimit : -1);
    std::ostringstream os;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool opened = file.openInit() != nullptr;
    os << "open " << opened << " v" << file.majorVersion() << '.' << file.minorVersion() << " size "
       << file.fileSize() << '\n';
    for (const auto& [id, e] : file.elements()) {
        os << id << ' ';
        describe(os, e);
        os << '\n';
    }
    for (const auto& [id, e] : file.propertyAtoms()) {
        os << id << ' ';
        describe(os, e);
        os << '\n';
    }
    for (const auto& [id, pairs] : file.propertyTable()) os << "table " << id << ' ' << pairs.size() << '\n';
    for (const TocEntry& entry : file.toc()) {
        os << "late " << entry.segmentId.toString() << ' ';
        describe(os, file.loadLateLoadedSegment(entry.segmentId));
        os << '\n';
    }
    os << "err:\n" << testing::internal::GetCapturedStderr();
    os << "out:\n" << testing::internal::GetCapturedStdout();
    if (elements) *elements = file.elements().size();
    return os.str();
}

} // namespace

TEST(WholeFileRead, SameAsStreamForCorpusFilesIntactCutAndGarbled) {
    if (!jt_test::corpusPresent()) GTEST_SKIP() << "no corpus at JT_CORPUS_DIR=" << jt_test::corpusDir();
    const char* const files[] = {
        "butterflyvalve_v8.0.jt",  "butterflyvalve_v9.5.jt",  "conrod.jt",
        "engine_cylinder_jt8.0.jt", "example_block_jt10.3.jt", "example_block_jt8.1.jt",
        "example_block_jt9.5.jt",  "opening_protection_plate1_jt8.0.jt", "opening_protection_plate1_jt9.5.jt",
        "writer81_assembly.jt",    "writer81_box_part.jt",    "writer81_two_shapes.jt",
        "fishing_reel.jt"};
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const std::string path = jt_test::corpusDir() + "/" + name;
        const Bytes full = fileBytes(path);
        ASSERT_GT(full.size(), 200u);
        ASSERT_LE(static_cast<int64_t>(full.size()), JtFile::kDefaultWholeFileLimit);
        size_t elements = 0;
        const std::string intact = readAll(path, true, &elements);
        EXPECT_GT(elements, 0u);
        EXPECT_EQ(intact, readAll(path, false));

        std::vector<Bytes> variants;
        for (const size_t cut : {size_t(100), full.size() / 4, full.size() / 2, full.size() * 3 / 4, full.size() - 1})
            variants.emplace_back(full.begin(), full.begin() + static_cast<long>(cut));
        for (const size_t at : {size_t(90), full.size() / 3, full.size() * 2 / 3}) {
            Bytes garbled = full;
            for (size_t i = at; i < at + 64 && i < garbled.size(); ++i) garbled[i] ^= 0x5A;
            variants.push_back(garbled);
        }
        for (size_t v = 0; v < variants.size(); ++v) {
            SCOPED_TRACE(v);
            const std::string variant = jt_test::writeTempFile("whole_variant.jt", variants[v]);
            EXPECT_EQ(readAll(variant, true), readAll(variant, false));
        }
    }
}
