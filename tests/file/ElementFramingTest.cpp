// Element framing: the element header, the end marker, unknown types and the
// element length checks, read through a DataFileReader over a real file.
#include <gtest/gtest.h>

#include <fstream>

#include "jt_toolkit/file/JtFile.h"
#include "jt_toolkit/io/DataFileReader.h"
#include "jt_toolkit/shapes/ShapeLOD.h"
#include "tests/support/ByteOrderTest.h"
#include "tests/support/JtWriter.h"
#include "tests/support/ShapeWriter.h"

using namespace jt_toolkit;
using namespace jt_test;

namespace {

// Puts the bytes in a real file and opens a reader on it in the byte order of the running test.
// The reader is given the address of the stream, so the stream is declared first and outlives it,
// and a Framed must stay where it was made.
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
    // The marker is a 4-byte length and a 16-byte type, with no base type or object id after it.
    // The three extra bytes show that the reader stops at 20 and does not go on looking for those
    // fields.
    Framed f(concat({endOfElements(), Bytes{1, 2, 3}}));
    // The handle and the id start with other values, so the null handle and the -1 below must have
    // been set by the call.
    ElementHandle h = std::make_shared<NodeBase>(3);
    int32_t id = 99;
    ASSERT_TRUE(JtFile::readElement(*f.reader, h, 9, 0, &id));
    EXPECT_FALSE(h);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(f.reader->tell(), 20);
}

TEST_P(ElementFraming, ReadsObjectIdWhenAskedOrAboveVersion8) {
    const Guid type = typeIdOf<PropertyInteger>();
    // out says whether the caller passes a place for the object id, and idInFile whether the frame
    // holds one. In version 8 the id is read only on request; from version 9 on it is read
    // regardless.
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
        // An id read where none was written, or the reverse, would shift the body by four bytes
        // and upset the length check, so silence matters here.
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
    // The length claims two bytes more than the body has, and the two 0xEE bytes fill that gap, so
    // the second element starts exactly where the stated length ends.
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
    // The whole body is there, but its stated end lies three bytes early. Bytes left over are
    // corrected, while bytes read beyond the end make the call fail.
    shorter.lengthAdjust = -3;
    Framed f(frameElement(typeIdOf<NodeInstance>(), 1, instanceBody(5), shorter));
    ElementHandle h;
    int32_t id = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(JtFile::readElement(*f.reader, h, 9, 0, &id));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: 3 extra bytes were read after end of the element\n");
}

TEST_P(ElementFraming, UnknownObjectIsSkippedInFull) {
    // This type has a record and a GUID but no class that can be made from it, so the reader
    // treats it as unknown.
    const Guid shapeLodBase = recordGuid(records::ElementShapeLODBase);
    const Bytes unknown = frameElement(shapeLodBase, 4, Bytes(37, 0x5A));
    Framed f(concat({unknown, frameElement(typeIdOf<NodeInstance>(), 2, instanceBody(6))}));
    ElementHandle h;
    int32_t id = 0;
    testing::internal::CaptureStdout();
    // Skipping counts as success: the call returns true with a null handle, so a caller has to
    // test the handle as well. The id is still delivered.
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
    // These three headers stop at different fields: after 10 of the 16 type bytes, before the base
    // type byte, and after one of the four id bytes.
    shortGuid.i32(30).fill(0x10, 10);
    ByteWriter noBaseType;
    noBaseType.i32(30).guid(typeIdOf<NodeBase>());
    ByteWriter noId;
    noId.i32(30).guid(typeIdOf<NodeBase>()).u8(0).u8(1);
    // An unknown element whose length would lead back into its own header.
    FrameOptions backwards;
    // The frame is 4 + 16 + 1 + 4 + 8 = 33 bytes, so a length 30 too small puts its end at byte 3,
    // inside the length field. A caller that followed it could read the same bytes over and over.
    backwards.lengthAdjust = -30;
    const Bytes loop = frameElement(recordGuid(records::ElementShapeLODBase), 4, Bytes(8, 0), backwards);
    FrameOptions past;
    past.lengthAdjust = 1000;
    const Bytes beyond = frameElement(recordGuid(records::ElementShapeLODBase), 4, Bytes(8, 0), past);
    // Only a length or type that cannot be read gives the header message; the later failures
    // return false without a word on the error stream.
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
    // The attribute count 2 is followed by ids 7 and 8; the child count 3 is followed by the
    // single id 9, where the data ends.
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
    // The one child id that was there is not kept, so a cut list shows up as empty, not as a
    // shorter list.
    EXPECT_TRUE(g->childObjectIds.empty());
}

// Fields that real files carry after an element's published layout are read
// as what they are, quietly, only in exactly their form; any other leftover
// is reported with its size and passed over.
TEST(ElementFraming, TrailingFieldsOfRealFilesAreRead) {
    const Guid triStrip = typeIdOf<ElementShapeLODTriStripSet>();
    const Guid dateType = typeIdOf<PropertyDate>();
    const jt_test::TopoShape soup = jt_test::triangleSoup(1); // bindings 0x0A
    auto strip = [&](int32_t major, const Bytes& after) {
        return concat({jt_test::writeTopoShape(major, soup), after});
    };
    auto date = [&](int32_t major, int16_t version, const Bytes& after) {
        DateFields d;
        d.version = version;
        return concat({ElementBodies(major).propertyDate(d), after});
    };
    // The repeated bindings of a JT 9 tri-strip set (bindings byte, 7 zero
    // bytes) and the I16 of 1, little-endian.
    const Bytes bindings{0x0A, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    // 0x4A differs from the shape's own 0x0A, so these bytes do not repeat its bindings and must
    // be reported.
    const Bytes otherBindings{0x4A, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    const Bytes version2{0x0A, 0, 0, 0, 0, 0, 0, 0, 2, 0};
    const Bytes eight{0, 0, 0, 0x41}; // F32 8.0
    struct Case {
        const char* name;
        Guid type;
        int32_t major;
        Bytes body;
        std::string err;
    };
    const std::string w = "Warning: ";
    const std::string rest = " element bytes remained after reading, corrected\n";
    // Each reported row changes one thing in a quiet one: a byte value, the length, the file
    // version or the element version. When the form does not match, the whole leftover is counted,
    // so 10 good bytes plus one give 11, not 1, and two F32 give 8, not 4.
    const Case cases[] = {
        {"JT 9 tri-strip set, repeated bindings", triStrip, 9, strip(9, bindings), ""},
        {"JT 9 tri-strip set, other bindings", triStrip, 9, strip(9, otherBindings), w + "10" + rest},
        {"JT 9 tri-strip set, I16 of 2", triStrip, 9, strip(9, version2), w + "10" + rest},
        {"JT 9 tri-strip set, one byte more", triStrip, 9, strip(9, concat({bindings, Bytes{0}})), w + "11" + rest},
        {"JT 10 tri-strip set, the same 10 bytes", triStrip, 10, strip(10, bindings), w + "10" + rest},
        {"JT 10 date of version 3, F32", dateType, 10, date(10, 3, eight), ""},
        {"JT 10 date of version 1, F32", dateType, 10, date(10, 1, eight), w + "4" + rest},
        {"JT 10 date of version 3, 8 bytes", dateType, 10, date(10, 3, concat({eight, eight})), w + "8" + rest},
        {"JT 9 date of version 3, F32", dateType, 9, date(9, 3, eight), w + "4" + rest},
    };
    // Makes sure the writer adds no trailing field of its own, which would put the leftover sizes
    // in the table off.
    ASSERT_EQ(ElementBodies(10).propertyDate({}).size(), 5u + 1 + 12); // base data, U8 version, six I16
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The element, then an integer property: the reader must stand at
        // the next element after the first one.
        const Bytes next = frameElement(typeIdOf<PropertyInteger>(), 8, ElementBodies(c.major).propertyInteger(42));
        Framed f(concat({frameElement(c.type, 7, c.body), next}));
        ElementHandle h;
        int32_t id = 0;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = JtFile::readElement(*f.reader, h, c.major, 0, &id);
        const std::string err = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout(); // JT 10 shapes print info lines
        EXPECT_TRUE(ok);
        EXPECT_EQ(err, c.err);
        ASSERT_TRUE(h);
        // Length field, type, base type, object id and body: the reader stands here whether the
        // leftover was understood or passed over.
        EXPECT_EQ(f.reader->tell(), int32_t(4 + 16 + 1 + 4 + c.body.size()));
        ElementHandle second;
        ASSERT_TRUE(JtFile::readElement(*f.reader, second, c.major, 0, &id));
        ASSERT_TRUE(elementCast<PropertyInteger>(second));
        EXPECT_EQ(elementCast<PropertyInteger>(second)->value, 42);
    }
}
