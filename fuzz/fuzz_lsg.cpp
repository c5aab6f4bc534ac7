// libFuzzer target of the logical scene graph segment: the input is the
// segment's contents (graph elements, end marker, property atoms, end marker,
// property table), put into a file with a valid header and TOC and read with
// JtFile::openInit; then every node's attributes and properties are looked up
// and the graph is walked from the root with the element layer's default
// visitor (cycles, depth and visit limits).
//   byte 0: bits 0-1 major version (0: 8, 1: 9, 2 and 3: 10); bit 2 stores
//           the contents zlib-compressed; bit 3 makes the file big-endian
//           (header byte order 1: the contents are read big-endian)
//   rest:   the segment's contents
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "jt_toolkit/elements/NodeVisitor.h"
#include "jt_toolkit/file/JtFile.h"
#include "tests/support/JtWriter.h"

namespace {

// Every apply() left at its default: each node class passes on to its
// parent class's apply(), children are descended into.
class Walk : public jt_toolkit::NodeVisitor {
public:
    using NodeVisitor::NodeVisitor;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    jt_fuzz::silenceStreams();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace jt_toolkit;
    if (size < 1) return 0;
    const jt_fuzz::Version v = jt_fuzz::versionOf(data[0]);
    const jt_test::Compression compression =
        (data[0] & 4) ? jt_test::Compression::Zlib : jt_test::Compression::None;
    jt_test::JtFileBuilder builder(v.major, v.minor);
    builder.byteOrder((data[0] & 8) ? 1 : 0);
    builder.addLsg(Guid::fromText("6b3a1c00-4d2e-11ee-a1-b2-c3-d4-e5-f6-07-18"),
                   jt_test::Bytes(data + 1, data + size), compression);
    const jt_test::Bytes file = builder.build();

    static const std::string path = jt_fuzz::scratchName("fuzz_lsg", ".jt");
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    {
        JtFile jt(path);
        if (const auto root = jt.openInit()) {
            Walk walk(&jt);
            walk.traverse(root, 0);
            for (const auto& element : jt.elements()) {
                const auto node = elementCast<NodeBase>(element.second);
                if (!node) continue;
                jt.getAttributes(*node);
                jt.getProperties(*node);
                jt.findElement(element.first);
            }
        }
    }
    std::remove(path.c_str());
    return 0;
}
