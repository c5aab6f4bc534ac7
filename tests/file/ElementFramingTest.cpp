// Element framing: the element header, the end marker, unknown types and the
// element length checks, read through a DataFileReader over a real file.
#include <gtest/gtest.h>

#include <fstream>

#include "jt_toolkit/file/JtFile.h"
#include "jt_toolkit/io/DataFileReader.h"
#include "tests/support/ByteOrderTest.h"
#include "tests/support/JtWriter.h"

using namespace jt_toolkit;
using namespace jt_test;

namespace {

struct Framed {
    std::ifstream in;
    std::unique_ptr<DataFileReader> reader;
    explicit Framed(const Bytes& bytes) {
        registerElementClasses();
        in.open(writeTempFile("frames.bin", bytes), std::ios::binary);
        reader = std::make_unique<DataFileReader>(&in, 0);
        reader->setBigEndian(jt_test::defaultBigEndian());
    }
};

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

const ElementBodies kJt9(9);

Bytes instanceBody(int32_t child) {
    InstanceFields f;
    f.childId = child;
    return kJt9.instance(f);
}

} // namespace

// Runs in both byte orders: the fixtures are written in the parameter's order.
class ElementFraming : public jt_test::EachByteOrder {};
JT_EACH_BYTE_ORDER(ElementFraming);

TEST_P(ElementFraming, EndMarkerIsTwentyBytes) {
    Framed f(concat({endOfElements(), Bytes{1, 2, 3}}));
    ElementHandle h = std::make_shared<NodeBase>(3);
    int32_t id = 99;
    ASSERT_TRUE(JtFile::readElement(*f.reader, h, 9, 0, &id));
    EXPECT_FALSE(h);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(f.reader->tell(), 20);
}

TEST_P(ElementFraming, ReadsObjectIdWhenAskedOrAboveVersion8) {
    const Guid type = typeIdOf<PropertyInteger>();
    struct Case {
        int32_t major;
        bool out;
        bool idInFile;
        int32_t expectedId;
    } cases[] = {{8, false, false, -1}, {8, true, true, 12}, {9, false, true, 12}, {10, false, true, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << " out " << c.out);
        FrameOptions o;
        o.withObjectId = c.idInFile;
        Framed f(frameElement(type, 12, ElementBodies(c.major).propertyInteger(5), o));
        ElementHandle h;
        int32_t id = 0;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(JtFile::readElement(*f.reader, h, c.major, 0, c.out ? &id : nullptr));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(h);
        EXPECT_EQ(h->objectId, c.expectedId);
        if (c.out) {
            EXPECT_EQ(id, 12);
        }
        EXPECT_EQ(elementCast<PropertyInteger>(h)->value, 5);
    }
}

TEST_P(ElementFraming, UnderrunIsCorrected) {
    FrameOptions longer;
    longer.lengthAdjust = 2;
    Bytes first = frameElement(typeIdOf<NodeInstance>(), 1, instanceBody(5), longer);
    first.push_back(0xEE);
    first.push_back(0xEE);
    Framed f(concat({first, frameElement(typeIdOf<NodeInstance>(), 2, instanceBody(6))}));
    ElementHandle h;
    int32_t id = 0;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(JtFile::readElement(*f.reader, h, 9, 0, &id));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: 2 element bytes remained after reading, corrected\n");
    EXPECT_EQ(f.reader->tell(), static_cast<int32_t>(first.size()));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(JtFile::readElement(*f.reader, h, 9, 0, &id));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(id, 2);
    EXPECT_EQ(elementCast<NodeInstance>(h)->childObjectId, 6);
}

TEST_P(ElementFraming, OverrunFails) {
    FrameOptions shorter;
    shorter.lengthAdjust = -3;
    Framed f(frameElement(typeIdOf<NodeInstance>(), 1, instanceBody(5), shorter));
    ElementHandle h;
    int32_t id = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(JtFile::readElement(*f.reader, h, 9, 0, &id));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: 3 extra bytes were read after end of the element\n");
}

TEST_P(ElementFraming, UnknownObjectIsSkippedInFull) {
    const Guid shapeLodBase = recordGuid(records::ElementShapeLODBase);
    const Bytes unknown = frameElement(shapeLodBase, 4, Bytes(37, 0x5A));
    Framed f(concat({unknown, frameElement(typeIdOf<NodeInstance>(), 2, instanceBody(6))}));
    ElementHandle h;
    int32_t id = 0;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(JtFile::readElement(*f.reader, h, 9, 0, &id));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unknown object: 10DD10A4-2AC8-11D1-9B-6B-00-80-C7-BB-59-97\n");
    EXPECT_FALSE(h);
    EXPECT_EQ(id, 4);
    EXPECT_EQ(f.reader->tell(), static_cast<int32_t>(unknown.size()));
    ASSERT_TRUE(JtFile::readElement(*f.reader, h, 9, 0, &id));
    EXPECT_EQ(elementCast<NodeInstance>(h)->childObjectId, 6);
}

TEST_P(ElementFraming, BrokenHeadersFail) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string err;
    };
    ByteWriter shortGuid;
    shortGuid.i32(30).fill(0x10, 10);
    ByteWriter noBaseType;
    noBaseType.i32(30).guid(typeIdOf<NodeBase>());
    ByteWriter noId;
    noId.i32(30).guid(typeIdOf<NodeBase>()).u8(0).u8(1);
    // An unknown element whose length would lead back into its own header.
    FrameOptions backwards;
    backwards.lengthAdjust = -30;
    const Bytes loop = frameElement(recordGuid(records::ElementShapeLODBase), 4, Bytes(8, 0), backwards);
    FrameOptions past;
    past.lengthAdjust = 1000;
    const Bytes beyond = frameElement(recordGuid(records::ElementShapeLODBase), 4, Bytes(8, 0), past);
    const Case cases[] = {
        {"empty", Bytes{}, "Failed to read element header.\n"},
        {"short length", Bytes{1, 0}, "Failed to read element header.\n"},
        {"short type", shortGuid.bytes(), "Failed to read element header.\n"},
        {"no base type", noBaseType.bytes(), ""},
        {"short object id", noId.bytes(), ""},
        {"unknown type leading backwards", loop, ""},
        {"unknown type past the data", beyond, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Framed f(c.bytes);
        ElementHandle h;
        int32_t id = 0;
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(JtFile::readElement(*f.reader, h, 9, 0, &id));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    }
}

TEST_P(ElementFraming, FailedElementReadKeepsPartElement) {
    // A group whose child list is cut: read fails, no message, handle holds
    // the attribute list read before.
    ByteWriter body;
    body.i16(1).u32(0).i32(2).i32(7).i32(8).i16(1).i32(3).i32(9);
    ByteWriter w;
    w.i32(16 + 1 + 4 + static_cast<int32_t>(body.size()) + 4).guid(typeIdOf<NodeGroup>()).u8(0).i32(1);
    w.raw(body);
    Framed f(w.bytes());
    ElementHandle h;
    int32_t id = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(JtFile::readElement(*f.reader, h, 9, 0, &id));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    auto g = elementCast<NodeGroup>(h);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->attributeObjectIds, (std::vector<int32_t>{7, 8}));
    EXPECT_TRUE(g->childObjectIds.empty());
}
