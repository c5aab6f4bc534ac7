// JtFile over whole files: header, TOC, the logical scene graph segment
// (uncompressed, zlib, xz), its tables, late-loaded segments and the segment
// length checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <dirent.h>
#include <functional>
#include <iterator>
#include <thread>

#include "jt_toolkit/file/JtFile.h"
#include "tests/support/ByteOrderTest.h"
#include "tests/support/JtWriter.h"

using namespace jt_toolkit;
using namespace jt_test;

namespace {

const Guid kLsgId = Guid::fromText("aaaaaaaa-0000-0000-00-00-00-00-00-00-00-01");
const Guid kShapeId = Guid::fromText("bbbbbbbb-0000-0000-00-00-00-00-00-00-00-02");

// What a read printed.
struct Output {
    std::string out, err;
};
template <class F>
Output capture(F f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    Output o;
    o.err = testing::internal::GetCapturedStderr();
    o.out = testing::internal::GetCapturedStdout();
    return o;
}

// A small scene: partition 1 -> part 2 (material 5, transform 7) -> shape 3
// with a late-loaded property, instance 4 -> 3; atoms 10..15.
LsgBuilder sampleLsg(int32_t major) {
    const ElementBodies b(major);
    LsgBuilder lsg;
    PartitionFields p;
    p.fileName = "root.jt";
    p.childIds = {2};
    lsg.addGraph(typeIdOf<NodePartition>(), 1, b.partition(p));
    GroupFields part;
    part.attributeIds = {5, 7, 5, 3, 99};
    part.childIds = {3, 4};
    lsg.addGraph(typeIdOf<NodePart>(), 2, b.part(part));
    lsg.addGraph(typeIdOf<NodeShapeTriStripSet>(), 3, b.triStripSet({}));
    InstanceFields inst;
    inst.childId = 3;
    lsg.addGraph(typeIdOf<NodeInstance>(), 4, b.instance(inst));
    lsg.addGraph(typeIdOf<AttributeMaterial>(), 5, b.material({}));
    lsg.addGraph(typeIdOf<AttributeGeometricTransform>(), 7, b.geometricTransform({}));
    lsg.addAtom(typeIdOf<PropertyString>(), 10, b.propertyString("JT_LLPROP_SHAPEIMPL"));
    lsg.addAtom(typeIdOf<PropertyLateLoaded>(), 11, b.propertyLateLoaded(kShapeId));
    lsg.addAtom(typeIdOf<PropertyString>(), 12, b.propertyString("Name"));
    lsg.addAtom(typeIdOf<PropertyString>(), 13, b.propertyString("Shape"));
    lsg.addAtom(typeIdOf<PropertyInteger>(), 14, b.propertyInteger(3));
    lsg.addAtom(typeIdOf<PropertyDate>(), 15, b.propertyDate({}));
    // Shape 3: the late-loaded pair, a pair with a non-string key (14), a pair
    // with an absent value (77), and a name.
    lsg.addProperties(3, {{10, 11}, {14, 12}, {10, 77}, {12, 13}});
    lsg.addProperties(2, {});
    lsg.addProperties(3, {{12, 14}}); // a second list for the same node: dropped
    return lsg;
}

// A late-loaded segment holding one element that this layer can read.
Bytes lateLoadedBody(int32_t major, int32_t value) {
    return frameLateLoaded(major, typeIdOf<PropertyInteger>(), 20, ElementBodies(major).propertyInteger(value));
}

std::string sampleFile(int32_t major, Compression c, const std::string& name) {
    JtFileBuilder f(major, 5);
    f.addLsg(kLsgId, sampleLsg(major).bytes(), c);
    f.addSegment(kShapeId, 6, lateLoadedBody(major, 77));
    return f.writeTemp(name);
}

} // namespace

// Runs in both byte orders: the fixtures are written in the parameter's order.
class JtFileOrders : public jt_test::EachByteOrder {};
JT_EACH_BYTE_ORDER(JtFileOrders);

TEST_P(JtFileOrders, ReadsSampleSceneInEveryVersionAndCompression) {
    for (int32_t major : {8, 9, 10}) {
        for (Compression c : {Compression::None, Compression::Zlib, Compression::Lzma}) {
            SCOPED_TRACE(testing::Message() << "JT " << major << " compression " << int(c));
            JtFile file(sampleFile(major, c, "sample.jt"));
            std::shared_ptr<NodePartition> root;
            const Output o = capture([&] { root = file.openInit(); });
            EXPECT_EQ(o.err, "");
            EXPECT_EQ(o.out, "");
            ASSERT_TRUE(root);
            EXPECT_EQ(file.majorVersion(), major);
            EXPECT_EQ(file.minorVersion(), 5);
            EXPECT_EQ(file.lsgSegmentId(), kLsgId);
            ASSERT_EQ(file.toc().size(), 2u);
            EXPECT_EQ(root->objectId, 1);
            EXPECT_EQ(root->fileName, "root.jt");
            EXPECT_EQ(file.elements().at(1), root);
            EXPECT_EQ(file.elements().size(), 6u);
            EXPECT_EQ(file.propertyAtoms().size(), 6u);
            EXPECT_EQ(file.propertyTable().size(), 2u);

            auto part = file.findElement(2);
            ASSERT_TRUE(part);
            EXPECT_TRUE(part->isType(typeIdOf<NodePart>()));
            EXPECT_EQ(elementCast<NodeGroup>(part)->childObjectIds, (std::vector<int32_t>{3, 4}));
            // 5, 7, 5, 3 (a node), 99 (absent): the material and the transform.
            auto attrs = file.getAttributes(*part);
            ASSERT_EQ(attrs.size(), 2u);
            EXPECT_EQ(attrs[0]->objectId, 5);
            EXPECT_EQ(attrs[1]->objectId, 7);
            EXPECT_FLOAT_EQ(elementCast<AttributeMaterial>(attrs[0])->shininess, 32.0f);
            EXPECT_TRUE(file.getProperties(*part).empty());

            auto shape = file.findElement(3);
            ASSERT_TRUE(shape);
            auto props = file.getProperties(*shape);
            ASSERT_EQ(props.size(), 2u);
            EXPECT_EQ(props[0].first->value, "JT_LLPROP_SHAPEIMPL");
            auto late = elementCast<PropertyLateLoaded>(props[0].second);
            ASSERT_TRUE(late);
            EXPECT_EQ(late->segmentId, kShapeId);
            EXPECT_EQ(props[1].first->value, "Name");
            EXPECT_EQ(elementCast<PropertyString>(props[1].second)->value, "Shape");

            EXPECT_EQ(elementCast<NodeInstance>(file.findElement(4))->childObjectId, 3);
            EXPECT_FALSE(file.findElement(5)); // a material is not a node
            EXPECT_FALSE(file.findElement(1234));

            // The late-loaded segment, read anew on every call.
            ElementHandle a, b;
            const Output lo = capture([&] {
                a = file.loadLateLoadedSegment(late->segmentId);
                b = file.loadLateLoadedSegment(late->segmentId);
            });
            EXPECT_EQ(lo.err, "");
            ASSERT_TRUE(a && b);
            EXPECT_NE(a, b);
            EXPECT_EQ(elementCast<PropertyInteger>(a)->value, 77);
            EXPECT_EQ(a->objectId, major > 8 ? 20 : -1);
            EXPECT_FALSE(file.loadLateLoadedSegment(Guid::fromText("1-2-3-4-5-6-7-8-9-10-11")));
        }
    }
}

TEST_P(JtFileOrders, CompressedSegmentLengthCountsFileBytes) {
    // Many elements: the decompressed data is far larger than the compressed.
    const ElementBodies b(9);
    LsgBuilder lsg;
    lsg.addGraph(typeIdOf<NodePartition>(), 1, b.partition({}));
    for (int32_t i = 2; i < 3000; ++i) lsg.addGraph(typeIdOf<NodeGroup>(), i, b.group({}));
    const Bytes content = lsg.bytes();
    for (Compression c : {Compression::Zlib, Compression::Lzma}) {
        SCOPED_TRACE(int(c));
        JtFileBuilder f(9, 5);
        const size_t seg = f.addLsg(kLsgId, content, c);
        const Bytes file = f.build();
        ASSERT_LT(static_cast<size_t>(f.segmentLength(seg)), content.size() / 4);
        // Hand check: compressedDataLength = segmentLength - 32.
        const size_t at = static_cast<size_t>(f.segmentOffset(seg));
        const int32_t cdl = jt_test::i32At(file, at + 28);
        EXPECT_EQ(cdl, f.segmentLength(seg) - 32);
        // Compression Flag 2 or 3: its low byte first or last.
        EXPECT_EQ(file[at + (big() ? 27 : 24)], c == Compression::Zlib ? 2 : 3);
        EXPECT_EQ(file[at + 32], c == Compression::Zlib ? 2 : 3);
        JtFile jt(writeTempFile("big.jt", file));
        std::shared_ptr<NodePartition> root;
        const Output o = capture([&] { root = jt.openInit(); });
        EXPECT_EQ(o.err, "");
        ASSERT_TRUE(root);
        EXPECT_EQ(jt.elements().size(), 2999u);
    }
}

TEST_P(JtFileOrders, SegmentLengthChecks) {
    struct Case {
        const char* name;
        int32_t major;
        Compression c;
        int32_t lengthAdjust;
        bool cutContent; // the content lacks its last 30 bytes
        bool rootExpected;
        std::string errEnd; // the last lines written
    };
    const Case cases[] = {
        // Segment Length declared 5 bytes short of what the plain data needs.
        {"uncompressed overrun", 10, Compression::None, -5, false, false,
         "Error: 5 extra bytes were read after end of the segment\n"},
        // The layout of a JT 8.1 writer: Segment Length one byte short of the
        // zlib stream that Compressed Data Length declares. Kept.
        {"zlib declared one byte short", 8, Compression::Zlib, -1, false, true,
         "Warning: 1 extra bytes were read after end of the segment, kept\n"},
        {"zlib declared 12 bytes short", 10, Compression::Zlib, -12, false, true,
         "Warning: 12 extra bytes were read after end of the segment, kept\n"},
        {"xz declared one byte short", 9, Compression::Lzma, -1, false, true,
         "Warning: 1 extra bytes were read after end of the segment, kept\n"},
        // The content does not read completely: the overrun stays an error.
        {"zlib short and broken", 8, Compression::Zlib, -1, true, false,
         "Error: 1 extra bytes were read after end of the segment\n"},
        {"xz underrun", 10, Compression::Lzma, 10, false, true,
         "Warning: 10 segment bytes remained after reading, ignored\n"},
        {"uncompressed underrun", 10, Compression::None, 3, false, true,
         "Warning: 3 segment bytes remained after reading, ignored\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JtFileBuilder f(c.major, 1);
        SegmentOptions o;
        o.lengthAdjust = c.lengthAdjust;
        Bytes content = sampleLsg(c.major).bytes();
        if (c.cutContent) content.resize(content.size() - 30);
        const size_t seg = f.addLsg(kLsgId, content, c.c, o);
        const Bytes bytes = f.build();
        if (c.c != Compression::None) {
            // Hand check: Compressed Data Length (from the algorithm byte on)
            // ends lengthAdjust bytes past the declared Segment Length.
            const size_t at = static_cast<size_t>(f.segmentOffset(seg));
            auto i32At = [&](size_t k) { return jt_test::i32At(bytes, k); };
            EXPECT_EQ(i32At(at + 20), f.segmentLength(seg));
            EXPECT_EQ(32 + i32At(at + 28), f.segmentLength(seg) - c.lengthAdjust);
        }
        JtFile jt(writeTempFile("len.jt", bytes));
        std::shared_ptr<NodePartition> root;
        const Output out = capture([&] { root = jt.openInit(); });
        ASSERT_GE(out.err.size(), c.errEnd.size()) << out.err;
        EXPECT_EQ(out.err.substr(out.err.size() - c.errEnd.size()), c.errEnd);
        if (!c.cutContent) {
            EXPECT_EQ(out.err, c.errEnd);
        }
        EXPECT_EQ(static_cast<bool>(root), c.rootExpected);
        if (c.rootExpected) {
            EXPECT_EQ(jt.elements().size(), 6u);
            EXPECT_EQ(jt.getProperties(*jt.findElement(3)).size(), 2u);
        }
    }
}

// A late-loaded segment as real files end it: its element, the 20-byte
// end-of-elements marker and, from JT 9 on, an empty property table. These
// are read as what they are; anything else after the element is reported.
TEST(JtFile, LateLoadedSegmentTrailers) {
    EXPECT_EQ(segmentTrailer(9), (Bytes{16, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(segmentTrailer(8), endOfElements());
    auto cat = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    Bytes longMarker = endOfElements();
    longMarker[0] = 17;
    const Bytes tableOfOne = cat(endOfElements(), Bytes{1, 0, 1, 0, 0, 0});
    struct Case {
        int32_t major;
        Bytes trailer;
        std::string err;
    };
    const std::string w = "Warning: ";
    const std::string rest = " segment bytes remained after reading, ignored\n";
    const Case cases[] = {
        {8, segmentTrailer(8), ""},
        {9, segmentTrailer(9), ""},
        {10, segmentTrailer(10), ""},
        {9, endOfElements(), w + "20" + rest},        // JT 9 without the table
        {8, segmentTrailer(9), w + "26" + rest},      // JT 8 with a table
        {9, tableOfOne, w + "26" + rest},             // a table that is not empty
        {8, longMarker, w + "20" + rest},             // a marker of another length
        {8, Bytes(20, 0), w + "20" + rest},           // not a marker
        {10, cat(segmentTrailer(10), {0}), w + "27" + rest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "JT " << c.major << " trailer of " << c.trailer.size());
        JtFileBuilder f(c.major, 5);
        f.addLsg(kLsgId, sampleLsg(c.major).bytes(), Compression::Zlib);
        f.addSegment(kShapeId, 6, cat(lateLoadedBody(c.major, 77), c.trailer));
        JtFile jt(f.writeTemp("trailer.jt"));
        ASSERT_TRUE(capture([&] { jt.openInit(); }).err.empty());
        ElementHandle e;
        const Output out = capture([&] { e = jt.loadLateLoadedSegment(kShapeId); });
        EXPECT_EQ(out.err, c.err);
        ASSERT_TRUE(elementCast<PropertyInteger>(e));
        EXPECT_EQ(elementCast<PropertyInteger>(e)->value, 77);
    }
}

TEST_P(JtFileOrders, CompressionHeaderChoosesReader) {
    struct Case {
        const char* name;
        Compression written; // how the content is stored
        int32_t flag, algorithm;
    };
    const Case cases[] = {
        {"flag 2 algorithm 1 is plain", Compression::None, 2, 1},
        {"flag 3 algorithm 2 is plain", Compression::None, 3, 2},
        {"flag 2 algorithm 3 is plain", Compression::None, 2, 3},
        {"flag 0 algorithm 2 is plain", Compression::None, 0, 2},
        {"flag 2 algorithm 2 is zlib", Compression::Zlib, 2, 2},
        {"flag 3 algorithm 3 is xz", Compression::Lzma, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JtFileBuilder f(9, 5);
        SegmentOptions o;
        o.compressionFlag = c.flag;
        o.compressionAlgorithm = c.algorithm;
        const size_t seg = f.addLsg(kLsgId, sampleLsg(9).bytes(), c.written, o);
        const Bytes bytes = f.build();
        EXPECT_EQ(bytes[static_cast<size_t>(f.segmentOffset(seg)) + 32], c.algorithm);
        JtFile jt(writeTempFile("flags.jt", bytes));
        std::shared_ptr<NodePartition> root;
        const Output out = capture([&] { root = jt.openInit(); });
        EXPECT_EQ(out.err, "");
        EXPECT_TRUE(root);
    }
}

TEST_P(JtFileOrders, BrokenCompressedSegments) {
    struct Case {
        const char* name;
        Compression c;
        SegmentOptions options;
        bool corrupt;
        std::string errStart;
    };
    SegmentOptions negative;
    negative.overrideCompressedLength = true;
    negative.compressedLength = -20;
    SegmentOptions zero;
    zero.overrideCompressedLength = true;
    zero.compressedLength = 0;
    SegmentOptions huge;
    huge.overrideCompressedLength = true;
    huge.compressedLength = 0x7FFFFFFF;
    const Case cases[] = {
        {"zlib negative length", Compression::Zlib, negative, false, "Error created DataZlibInflate!\n"},
        {"zlib zero length", Compression::Zlib, zero, false, "Error created DataZlibInflate!\n"},
        {"zlib length past the file", Compression::Zlib, huge, false, "Error created DataZlibInflate!\n"},
        {"xz negative length", Compression::Lzma, negative, false, "Error created DataLZMAInflate!\n"},
        {"xz length past the file", Compression::Lzma, huge, false, "Error created DataLZMAInflate!\n"},
        // Corrupt data fails somewhere in the lists; the exact line depends on
        // where the damage is first noticed.
        {"zlib corrupt", Compression::Zlib, SegmentOptions(), true, ""},
        {"xz corrupt", Compression::Lzma, SegmentOptions(), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JtFileBuilder f(9, 5);
        const size_t seg = f.addLsg(kLsgId, sampleLsg(9).bytes(), c.c, c.options);
        Bytes bytes = f.build();
        if (c.corrupt) {
            const size_t from = static_cast<size_t>(f.segmentOffset(seg)) + 33 + 12;
            const size_t to = static_cast<size_t>(f.segmentOffset(seg) + f.segmentLength(seg)) - 12;
            for (size_t i = from; i < to; i += 5) bytes[i] ^= 0xA5;
        }
        JtFile jt(writeTempFile("broken.jt", bytes));
        std::shared_ptr<NodePartition> root;
        const Output out = capture([&] { root = jt.openInit(); });
        EXPECT_FALSE(root);
        if (c.corrupt) {
            EXPECT_NE(out.err, "");
        } else {
            EXPECT_EQ(out.err, c.errStart);
        }
    }
}

// Every cut of a compressed file fails cleanly (or, with only the trailer
// gone, still reads); nothing hangs or crashes.
TEST_P(JtFileOrders, EveryTruncationOfCompressedFileIsClean) {
    for (Compression c : {Compression::Zlib, Compression::Lzma}) {
        JtFileBuilder f(10, 0);
        f.tocBeforeSegments();
        f.addLsg(kLsgId, sampleLsg(10).bytes(), c);
        const Bytes full = f.build();
        for (size_t n = f.headerBytes(); n < full.size(); n += 3) {
            JtFile jt(writeTempFile("cut.jt", Bytes(full.begin(), full.begin() + static_cast<long>(n))));
            capture([&] { jt.openInit(); });
        }
    }
}

TEST_P(JtFileOrders, PropertyTableFailures) {
    // The LSG is the last segment, so cutting the file cuts its property
    // table. Its tail: I16 version, I32 count 2, then two entries of 16 bytes
    // (node id, key 10, value 11, key 0).
    struct Case {
        const char* name;
        size_t cut; // bytes removed from the end of the file
        std::string err;
    };
    const Case cases[] = {
        {"value short", 4 + 2, "Failed to read property table property value\n"},
        {"closing key short", 1, "Failed to read property table property key\n"},
        {"key short", 4 + 4 + 1, "Failed to read property table property key\n"},
        {"object id short", 16 - 1, "Failed to read property table object id\n"},
        {"object id missing", 16, "Failed to read property table object id\n"},
        // The count says 2 but the data holds less than the first entry: the
        // message still names the field that could not be read.
        {"first value short", 16 + 4 + 2, "Failed to read property table property value\n"},
        {"first key short", 16 + 4 + 4 + 1, "Failed to read property table property key\n"},
        {"first object id short", 32 - 1, "Failed to read property table object id\n"},
        {"both entries missing", 32, "Failed to read property table object id\n"},
        {"count short", 32 + 1, "Failed to read property table\n"},
        {"version short", 32 + 4 + 1, "Failed to read property table\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ElementBodies b(9);
        LsgBuilder lsg;
        lsg.addGraph(typeIdOf<NodePartition>(), 1, b.partition({}));
        lsg.addAtom(typeIdOf<PropertyString>(), 10, b.propertyString("k"));
        lsg.addAtom(typeIdOf<PropertyString>(), 11, b.propertyString("v"));
        lsg.addProperties(1, {{10, 11}});
        lsg.addProperties(2, {{10, 11}});
        JtFileBuilder f(9, 5);
        f.tocBeforeSegments();
        f.addLsg(kLsgId, lsg.bytes());
        const Bytes full = f.build();
        JtFile jt(writeTempFile("table.jt", Bytes(full.begin(), full.end() - static_cast<long>(c.cut))));
        std::shared_ptr<NodePartition> root;
        const Output out = capture([&] { root = jt.openInit(); });
        EXPECT_FALSE(root);
        EXPECT_EQ(out.err, c.err + "Warning: " + std::to_string(c.cut) +
                               " segment bytes remained after reading, ignored\n");
    }
}

TEST_P(JtFileOrders, PropertyTableCountBeyondData) {
    // Counts far beyond the data, with one entry present: the entries are
    // read until the data ends, and the message names the field there.
    for (Compression c : {Compression::None, Compression::Zlib, Compression::Lzma}) {
        for (int32_t count : {0x7FFFFFFF, -1, 3}) {
            SCOPED_TRACE(testing::Message() << "compression " << int(c) << " count " << count);
            const ElementBodies b(9);
            LsgBuilder lsg;
            lsg.addGraph(typeIdOf<NodePartition>(), 1, b.partition({}));
            lsg.addAtom(typeIdOf<PropertyString>(), 10, b.propertyString("k"));
            lsg.addProperties(1, {{10, 10}});
            lsg.propertyTableCount(count);
            JtFileBuilder f(9, 5);
            f.tocBeforeSegments(); // the scene graph's data ends the file
            f.addLsg(kLsgId, lsg.bytes(), c);
            JtFile jt(f.writeTemp("count.jt"));
            std::shared_ptr<NodePartition> root;
            const Output out = capture([&] { root = jt.openInit(); });
            EXPECT_FALSE(root);
            EXPECT_EQ(out.err, "Failed to read property table object id\n");
        }
    }
}

TEST_P(JtFileOrders, GraphListRules) {
    const ElementBodies b(10);
    const Guid unknownType = recordGuid(records::ElementShapeLODBase);
    {
        // Root must be a partition.
        LsgBuilder lsg;
        lsg.addGraph(typeIdOf<NodeGroup>(), 1, b.group({}));
        lsg.addGraph(typeIdOf<NodePartition>(), 2, b.partition({}));
        JtFileBuilder f(10, 0);
        f.addLsg(kLsgId, lsg.bytes(), Compression::Zlib);
        JtFile jt(f.writeTemp("group.jt"));
        std::shared_ptr<NodePartition> root;
        const Output out = capture([&] { root = jt.openInit(); });
        EXPECT_FALSE(root);
        EXPECT_EQ(out.err, "");
        EXPECT_EQ(jt.elements().size(), 2u);
    }
    {
        // Duplicate IDs: the first stays. An unknown element is skipped and the
        // list goes on.
        LsgBuilder lsg;
        PartitionFields p;
        p.fileName = "first";
        lsg.addGraph(typeIdOf<NodePartition>(), 1, b.partition(p));
        lsg.addGraph(unknownType, 8, Bytes(13, 0));
        p.fileName = "second";
        lsg.addGraph(typeIdOf<NodePartition>(), 1, b.partition(p));
        lsg.addGraph(typeIdOf<NodeGroup>(), 2, b.group({}));
        lsg.addProperties(1, {});
        JtFileBuilder f(10, 0);
        f.addLsg(kLsgId, lsg.bytes());
        JtFile jt(f.writeTemp("dup.jt"));
        std::shared_ptr<NodePartition> root;
        const Output out = capture([&] { root = jt.openInit(); });
        ASSERT_TRUE(root);
        EXPECT_EQ(root->fileName, "first");
        EXPECT_EQ(elementCast<NodePartition>(jt.elements().at(1))->fileName, "first");
        EXPECT_EQ(jt.elements().size(), 2u);
        EXPECT_EQ(out.out, "Unknown object: 10DD10A4-2AC8-11D1-9B-6B-00-80-C7-BB-59-97\n");
        EXPECT_EQ(out.err, "");
        // An entry whose first key is 0 gives an empty list.
        ASSERT_EQ(jt.propertyTable().count(1), 1u);
        EXPECT_TRUE(jt.propertyTable().at(1).empty());
    }
    {
        // An unknown element with object ID -1 ends the graph list like the
        // end marker; the rest is then read as the atom list and the table.
        ByteWriter w;
        w.raw(frameElement(typeIdOf<NodePartition>(), 1, b.partition({})));
        w.raw(frameElement(unknownType, -1, Bytes(5, 0)));
        w.raw(frameElement(typeIdOf<PropertyInteger>(), 30, b.propertyInteger(4)));
        w.raw(endOfElements());
        w.i16(1).i32(0);
        JtFileBuilder f(10, 0);
        f.addLsg(kLsgId, w.bytes());
        JtFile jt(f.writeTemp("minus1.jt"));
        std::shared_ptr<NodePartition> root;
        const Output out = capture([&] { root = jt.openInit(); });
        ASSERT_TRUE(root);
        EXPECT_EQ(jt.elements().size(), 1u);
        EXPECT_EQ(jt.propertyAtoms().count(30), 1u);
        EXPECT_TRUE(jt.propertyTable().empty());
        EXPECT_EQ(out.err, "");
    }
    {
        // A broken graph element and a broken atom.
        FrameOptions shorter;
        shorter.lengthAdjust = -2;
        LsgBuilder lsg;
        lsg.addGraph(typeIdOf<NodePartition>(), 1, b.partition({}), shorter);
        JtFileBuilder f(10, 0);
        f.addLsg(kLsgId, lsg.bytes());
        JtFile jt(f.writeTemp("badgraph.jt"));
        const Output out = capture([&] { EXPECT_FALSE(jt.openInit()); });
        EXPECT_EQ(out.err.rfind("Error: 2 extra bytes were read after end of the element\n"
                                "Failed to read LSG graph elements\nWarning: ",
                                0),
                  0u)
            << out.err;

        LsgBuilder lsg2;
        lsg2.addGraph(typeIdOf<NodePartition>(), 1, b.partition({}));
        lsg2.addAtom(typeIdOf<PropertyInteger>(), 10, b.propertyInteger(1), shorter);
        JtFileBuilder f2(10, 0);
        f2.addLsg(kLsgId, lsg2.bytes());
        JtFile jt2(f2.writeTemp("badatom.jt"));
        const Output out2 = capture([&] { EXPECT_FALSE(jt2.openInit()); });
        EXPECT_EQ(out2.err.rfind("Error: 2 extra bytes were read after end of the element\n"
                                 "Failed to read property atom elements\nWarning: ",
                                 0),
                  0u)
            << out2.err;
    }
}

TEST_P(JtFileOrders, OpenFailures) {
    {
        JtFile jt(tempDir() + "/does-not-exist.jt");
        const Output out = capture([&] { EXPECT_FALSE(jt.openInit()); });
        EXPECT_EQ(out.err, "Failed open the file: " + tempDir() + "/does-not-exist.jt\n");
    }
    {
        // No TOC entry for the LSG ID.
        JtFileBuilder f(9, 5);
        f.addLsg(kLsgId, sampleLsg(9).bytes());
        f.lsgSegmentId(kShapeId);
        JtFile jt(f.writeTemp("nolsg.jt"));
        const Output out = capture([&] { EXPECT_FALSE(jt.openInit()); });
        EXPECT_EQ(out.err, "");
    }
    {
        // emptyField not 0: the LSG ID becomes all zero...
        JtFileBuilder f(9, 5);
        f.addLsg(kLsgId, sampleLsg(9).bytes());
        f.emptyField(5);
        JtFile jt(f.writeTemp("empty.jt"));
        capture([&] { EXPECT_FALSE(jt.openInit()); });
        EXPECT_EQ(jt.lsgSegmentId(), Guid());
        // ...and is found when the TOC holds an all-zero entry.
        JtFileBuilder g(9, 5);
        g.addLsg(Guid(), sampleLsg(9).bytes());
        g.emptyField(5);
        JtFile jt2(g.writeTemp("empty2.jt"));
        capture([&] { EXPECT_TRUE(jt2.openInit()); });
    }
    {
        // A file cut right after its header: the TOC is gone.
        JtFileBuilder f(9, 5);
        f.addTocEntry(kLsgId, 95).lsgSegmentId(kLsgId);
        const Bytes bytes = f.build();
        JtFile jt(writeTempFile("seghdr.jt", Bytes(bytes.begin(), bytes.begin() + 107)));
        const Output out = capture([&] { EXPECT_FALSE(jt.openInit()); });
        EXPECT_EQ(out.err, "Failed to read TOC Segment Entry Count\n");
    }
    {
        JtFileBuilder f(9, 5);
        f.tocBeforeSegments();
        const size_t seg = f.addLsg(kLsgId, sampleLsg(9).bytes());
        const Bytes full = f.build();
        const size_t at = static_cast<size_t>(f.segmentOffset(seg));
        JtFile a(writeTempFile("cut1.jt", Bytes(full.begin(), full.begin() + static_cast<long>(at + 20))));
        const Output o1 = capture([&] { EXPECT_FALSE(a.openInit()); });
        EXPECT_EQ(o1.err, "Failed read the segment header at offset " + std::to_string(at) + "\n");
        JtFile b(writeTempFile("cut2.jt", Bytes(full.begin(), full.begin() + static_cast<long>(at + 30))));
        const Output o2 = capture([&] { EXPECT_FALSE(b.openInit()); });
        EXPECT_EQ(o2.err, "Failed read compression flags of segment with offset " + std::to_string(at) + "\n");
    }
}

TEST_P(JtFileOrders, LateLoadedSegments) {
    // Read whole at openInit (the default for a file this small) and read as
    // a stream that each late load opens again.
    for (const bool whole : {true, false})
    for (int32_t major : {8, 9, 10}) {
        SCOPED_TRACE(major);
        SCOPED_TRACE(whole ? "whole" : "stream");
        JtFileBuilder f(major, 0);
        f.addLsg(kLsgId, sampleLsg(major).bytes());
        const Guid second = Guid::fromText("cccccccc-0000-0000-00-00-00-00-00-00-00-03");
        const Guid unknown = Guid::fromText("dddddddd-0000-0000-00-00-00-00-00-00-00-04");
        f.addSegment(kShapeId, 6, lateLoadedBody(major, 5));
        Bytes padded = lateLoadedBody(major, 6);
        padded.insert(padded.end(), 10, 0);
        f.addSegment(second, 7, padded);
        f.addSegment(unknown, 6,
                     frameLateLoaded(major, recordGuid(records::ElementShapeLODBase), 1, Bytes(9, 0)));
        const std::string path = f.writeTemp("late.jt");
        JtFile jt(path);
        if (!whole) jt.setWholeFileLimit(-1);
        capture([&] { ASSERT_TRUE(jt.openInit()); });

        ElementHandle e;
        Output o = capture([&] { e = jt.loadLateLoadedSegment(kShapeId); });
        EXPECT_EQ(o.err, "");
        ASSERT_TRUE(e);
        EXPECT_EQ(e->objectId, major > 8 ? 20 : -1);

        // Underrun: warning, element kept. Padding inside the segment length.
        o = capture([&] { e = jt.loadLateLoadedSegment(second); });
        EXPECT_EQ(o.err, "Warning: 10 segment bytes remained after reading, ignored\n");
        ASSERT_TRUE(e);
        EXPECT_EQ(elementCast<PropertyInteger>(e)->value, 6);

        o = capture([&] { e = jt.loadLateLoadedSegment(unknown); });
        EXPECT_FALSE(e);
        EXPECT_EQ(o.out, "Unknown object: 10DD10A4-2AC8-11D1-9B-6B-00-80-C7-BB-59-97\n");

        // The file disappears between openInit and the late load: a file
        // read whole is not opened again, a stream is.
        std::remove(path.c_str());
        o = capture([&] { e = jt.loadLateLoadedSegment(kShapeId); });
        if (whole) {
            EXPECT_EQ(o.err, "");
            ASSERT_TRUE(e);
            EXPECT_EQ(e->objectId, major > 8 ? 20 : -1);
        } else {
            EXPECT_FALSE(e);
            EXPECT_EQ(o.err, "Failed open the file: " + path + "\n");
        }
    }
}

TEST_P(JtFileOrders, TocReadIsCalledBetweenTableOfContentsAndGraph) {
    // Once per open, whole or as a stream, with the table of contents read
    // and no graph element yet; not at all when the table cannot be read.
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "whole" : "stream");
        JtFileBuilder f(9, 0);
        f.addLsg(kLsgId, sampleLsg(9).bytes());
        f.addSegment(kShapeId, 6, lateLoadedBody(9, 5));
        JtFile jt(f.writeTemp("tocread.jt"));
        if (!whole) jt.setWholeFileLimit(-1);
        int calls = 0;
        size_t tocEntries = 0, elementsThen = 1;
        jt.setTocRead([&](const JtFile& file) {
            ++calls;
            tocEntries = file.toc().size();
            elementsThen = file.elements().size();
        });
        capture([&] { ASSERT_TRUE(jt.openInit()); });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(tocEntries, 2u);
        EXPECT_EQ(elementsThen, 0u);
        EXPECT_GT(jt.elements().size(), 0u);
        capture([&] { ASSERT_TRUE(jt.openInit()); });
        EXPECT_EQ(calls, 2);

        Bytes cut = f.build();
        cut.resize(static_cast<size_t>(f.tocOffset()) + 2);
        JtFile broken(writeTempFile("tocread_cut.jt", cut));
        if (!whole) broken.setWholeFileLimit(-1);
        broken.setTocRead([&](const JtFile&) { ++calls; });
        capture([&] { EXPECT_FALSE(broken.openInit()); });
        EXPECT_EQ(calls, 2);
    }
}

TEST(JtFile, FindElementBeforeOpenInit) {
    JtFile jt("unused.jt");
    const Output out = capture([&] { EXPECT_FALSE(jt.findElement(1)); });
    EXPECT_EQ(out.err, "Please use openInit() first.\n");
    EXPECT_EQ(jt.majorVersion(), 0);
    EXPECT_TRUE(jt.toc().empty());
}

TEST(Registration, TwentyThreeClassesOnce) {
    JtFile a("a.jt");
    JtFile b("b.jt");
    std::thread t1([] { JtFile c("c.jt"); });
    std::thread t2([] { registerElementClasses(); });
    t1.join();
    t2.join();
    ElementFactory& f = ElementFactory::instance();
    EXPECT_EQ(f.size(), 23u);
    ElementHandle g = f.create(typeIdOf<NodeGroup>(), 7);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->objectId, 7);
    EXPECT_TRUE(g->isType(typeIdOf<NodeGroup>()));
    EXPECT_TRUE(f.create(recordGuid(records::ElementShapeLODTriStripSet), 1));
    EXPECT_TRUE(f.create(recordGuid(records::ElementShapeLODVertex), 1));
    EXPECT_FALSE(f.create(recordGuid(records::ElementShapeLODBase), 1));
    EXPECT_FALSE(f.create(Guid(), 1));
}

// Real files, when the corpus is present: the LSG reads to a partition.
TEST(JtFile, CorpusFilesOpen) {
    const char* dir = std::getenv("JT_CORPUS_DIR");
    if (!dir) GTEST_SKIP() << "JT_CORPUS_DIR not set";
    DIR* d = opendir(dir);
    if (!d) GTEST_SKIP() << "no corpus at " << dir;
    int files = 0;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() < 3 || name.substr(name.size() - 3) != ".jt") continue;
        SCOPED_TRACE(name);
        JtFile jt(std::string(dir) + "/" + name);
        std::shared_ptr<NodePartition> root;
        const Output out = capture([&] { root = jt.openInit(); });
        EXPECT_TRUE(root) << out.err;
        // Warnings are allowed (conrod.jt lacks the LF CR LF ending; a JT 10.3
        // date atom carries 4 bytes more than its layout), errors are not.
        EXPECT_EQ(out.err.find("Error"), std::string::npos) << out.err;
        EXPECT_EQ(out.err.find("Failed"), std::string::npos) << out.err;
        EXPECT_FALSE(jt.elements().empty());
        ++files;
    }
    closedir(d);
    if (files == 0) GTEST_SKIP() << "no .jt files";
}

// Every node, attribute and property class inside one LSG, in each version
// and compression: each element must consume exactly its declared length
// (no framing message) and come back as its own class.
TEST_P(JtFileOrders, EveryElementClassInTheLsg) {
    struct Entry {
        Guid type;
        std::function<Bytes(const ElementBodies&)> body;
        bool atom;
    };
    ShapeFields v2;
    v2.vertexShapeVersion = 2;
    PartitionFields flagged;
    flagged.partitionFlags = 1;
    flagged.fileName = "x";
    RangeLODFields range;
    range.rangeLimits = {1, 2, 3};
    const std::vector<Entry> entries = {
        {typeIdOf<NodePartition>(), [&](const ElementBodies& b) { return b.partition(flagged); }, false},
        {typeIdOf<NodeBase>(), [](const ElementBodies& b) { return b.nodeBase({}); }, false},
        {typeIdOf<NodeGroup>(), [](const ElementBodies& b) { return b.group({}); }, false},
        {typeIdOf<NodeMetaData>(), [](const ElementBodies& b) { return b.metaData({}); }, false},
        {typeIdOf<NodePart>(), [](const ElementBodies& b) { return b.part({}); }, false},
        {typeIdOf<NodeInstance>(), [](const ElementBodies& b) { return b.instance({}); }, false},
        {typeIdOf<NodeLOD>(), [](const ElementBodies& b) { return b.lod({}); }, false},
        {typeIdOf<NodeRangeLOD>(), [&](const ElementBodies& b) { return b.rangeLOD(range); }, false},
        {typeIdOf<NodeSwitch>(), [](const ElementBodies& b) { return b.switchNode({}); }, false},
        {typeIdOf<NodeShapeBase>(), [](const ElementBodies& b) { return b.shapeBase({}); }, false},
        {typeIdOf<NodeShapeVertex>(), [&](const ElementBodies& b) { return b.shapeVertex(v2); }, false},
        {typeIdOf<NodeShapeTriStripSet>(), [](const ElementBodies& b) { return b.triStripSet({}); }, false},
        {typeIdOf<AttributeBase>(), [](const ElementBodies& b) { return b.attributeBase({}); }, false},
        {typeIdOf<AttributeMaterial>(), [](const ElementBodies& b) { return b.material({}); }, false},
        {typeIdOf<AttributeGeometricTransform>(), [](const ElementBodies& b) { return b.geometricTransform({}); },
         false},
        {typeIdOf<PropertyBase>(), [](const ElementBodies& b) { return b.propertyBase(); }, true},
        {typeIdOf<PropertyInteger>(), [](const ElementBodies& b) { return b.propertyInteger(1); }, true},
        {typeIdOf<PropertyFloatingPoint>(), [](const ElementBodies& b) { return b.propertyFloat(1); }, true},
        {typeIdOf<PropertyString>(), [](const ElementBodies& b) { return b.propertyString("s"); }, true},
        {typeIdOf<PropertyDate>(), [](const ElementBodies& b) { return b.propertyDate({}); }, true},
        {typeIdOf<PropertyLateLoaded>(), [](const ElementBodies& b) { return b.propertyLateLoaded(kShapeId); }, true},
    };
    for (int32_t major : {8, 9, 10}) {
        for (Compression c : {Compression::None, Compression::Zlib, Compression::Lzma}) {
            SCOPED_TRACE(testing::Message() << "JT " << major << " compression " << int(c));
            const ElementBodies b(major);
            LsgBuilder lsg;
            int32_t id = 1;
            for (const Entry& e : entries) {
                if (e.atom) lsg.addAtom(e.type, id++, e.body(b));
                else lsg.addGraph(e.type, id++, e.body(b));
            }
            JtFileBuilder f(major, 0);
            f.addLsg(kLsgId, lsg.bytes(), c);
            JtFile jt(f.writeTemp("all.jt"));
            std::shared_ptr<NodePartition> root;
            const Output out = capture([&] { root = jt.openInit(); });
            EXPECT_EQ(out.err, "");
            ASSERT_TRUE(root);
            id = 1;
            for (const Entry& e : entries) {
                const auto& table = e.atom ? jt.propertyAtoms() : jt.elements();
                auto it = table.find(id++);
                ASSERT_NE(it, table.end());
                EXPECT_TRUE(it->second->isType(e.type)) << it->second->typeRecord()->name;
            }
        }
    }
}

// A table of contents placed where no read can start. JT 10 offsets are 64
// bits; on a file system that accepts a seek to 2^63 - 1 (tmpfs does), the
// read there fails in the system, which the stream library reports by
// throwing from its buffer: the read must fail with its message, nothing
// may escape.
TEST(JtFile, TocWhereTheSystemRefusesToReadFailsCleanly) {
    const std::string dir = "/dev/shm";
    if (::access(dir.c_str(), W_OK) != 0) GTEST_SKIP() << "no tmpfs at " << dir;
    const std::string path = dir + "/jt_test_toc_far_" + std::to_string(::getpid()) + ".jt";
    for (int64_t offset : {INT64_MAX, INT64_MAX - 100}) {
        SCOPED_TRACE(offset);
        JtFileBuilder b(10, 0);
        b.addTocEntry(Guid(), 0).tocOffsetOverride(offset);
        const Bytes bytes = b.build();
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        JtFile jt(path);
        testing::internal::CaptureStderr();
        EXPECT_EQ(jt.openInit(), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to read TOC Segment Entry Count\n");
    }
    std::remove(path.c_str());
}

// A file of up to the whole-file limit is read once, whole, and its
// late-loaded segments come from those bytes: they still load after the
// file is gone. One byte over the limit, or with the limit off, they are
// read from the file. What is not a regular file with bytes fails cleanly.
TEST(JtFile, WholeFileLimitDecidesWhereLateSegmentsAreRead) {
    std::ifstream in(sampleFile(9, Compression::Zlib, "whole.jt"), std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int64_t size = static_cast<int64_t>(bytes.size());
    ASSERT_GT(size, 100);
    struct Case {
        const char* what;
        int64_t limit;
        bool fromMemory;
    };
    const Case cases[] = {
        {"limit at the file's size", size, true},
        {"limit one byte short", size - 1, false},
        {"no whole-file read", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = writeTempFile("whole_copy.jt", bytes);
        JtFile file(path);
        file.setWholeFileLimit(c.limit);
        std::shared_ptr<NodePartition> root;
        capture([&] { root = file.openInit(); });
        ASSERT_TRUE(root);
        EXPECT_EQ(file.fileSize(), size);
        ASSERT_EQ(std::remove(path.c_str()), 0);
        ElementHandle late;
        const Output o = capture([&] { late = file.loadLateLoadedSegment(kShapeId); });
        if (c.fromMemory) {
            ASSERT_TRUE(late);
            EXPECT_EQ(elementCast<PropertyInteger>(late)->value, 77);
            EXPECT_EQ(o.err, "");
        } else {
            EXPECT_FALSE(late);
            EXPECT_EQ(o.err, "Failed open the file: " + path + "\n");
        }
    }
    {
        SCOPED_TRACE("an empty file");
        JtFile file(writeTempFile("whole_empty.jt", Bytes()));
        capture([&] { EXPECT_FALSE(file.openInit()); });
    }
    {
        SCOPED_TRACE("a folder");
        const std::string dir = tempDir() + "/whole_folder.jt";
        ::rmdir(dir.c_str());
        ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
        JtFile file(dir);
        capture([&] { EXPECT_FALSE(file.openInit()); });
        ::rmdir(dir.c_str());
    }
}
