// Files the reader refuses by design, read through osgDB: a byte order other
// than 0 and major versions below 8 give the header's message, the status
// FILE_LOADED without a node, and nothing else.
#include <string>

#include "SceneFile.h"

using namespace plugin_test;
using ReadResult = osgDB::ReaderWriter::ReadResult;

TEST(RefusedFiles, ByteOrderAndOldVersionsGiveTheirMessageAndNoNode) {
    struct Case {
        const char* name;
        int32_t major;
        uint8_t byteOrder;
        std::string versionText; // empty: the writer's default
        const char* err;
    };
    const std::string spaces80(80, ' ');
    const Case cases[] = {
        // Byte orders 0 and 1 are read; any other is refused.
        {"refused_order2_8.jt", 8, 2, "", "Not support MsbFirst yet!\n"},
        {"refused_msb10.jt", 10, 255, "", "Not support MsbFirst yet!\n"},
        {"refused_v7.jt", 9, 0, jt_test::defaultVersionText(7, 0), "Only support major version >= 8\n"},
        {"refused_v1.jt", 9, 0, jt_test::defaultVersionText(1, 5), "Only support major version >= 8\n"},
        // Without the LF CR LF ending the warning comes first.
        {"refused_v7_spaces.jt", 9, 0, ("Version 7.0 JT" + spaces80).substr(0, 80),
         "The final five characters filled is not in strictly compliance with JT File Format.\n"
         "Only support major version >= 8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A whole, otherwise readable file: only the header refuses it.
        SceneFile scene(c.major);
        scene.partition(1, {2}).group(2, {});
        jt_test::JtFileBuilder f(c.major, 5);
        f.byteOrder(c.byteOrder);
        if (!c.versionText.empty()) f.versionText(c.versionText);
        f.addLsg(lsgSegmentGuid(), scene.lsg().bytes(), jt_test::Compression::Zlib);
        const std::string path = f.writeTemp(c.name);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        ReadResult r = readThroughRegistry(path);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(r.status(), ReadResult::FILE_LOADED);
        EXPECT_EQ(r.getNode(), nullptr);
    }
}
