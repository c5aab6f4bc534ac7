/*
 * Checks how the file header and the table of contents (TOC) are read, using small files laid out
 * in memory and written to a temporary path. Two helpers open such a file, call the reader with
 * the error stream captured, and hand back the result flag, the values and the messages together,
 * so a test can compare them all. All but one of the tests run in both byte orders. The header
 * finds its byte order in the file itself, whereas the TOC reader is told the order and the
 * version by its caller.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "jt_toolkit/file/FileHeader.h"
#include "tests/support/ByteOrderTest.h"
#include "tests/support/JtWriter.h"

using namespace jt_toolkit;
using namespace jt_test;

namespace {

const Guid kLsgId = Guid::fromText("11111111-2222-3333-44-55-66-77-88-99-aa-bb");
// A GUID whose number fields read differently in the two byte orders.
const Guid kOrderedId = Guid::fromText("01020304-0506-0708-09-0a-0b-0c-0d-0e-0f-10");

struct HeaderResult {
    bool ok = false;
    int32_t major = -1, minor = -1;
    int64_t tocOffset = -1;
    Guid lsg;
    bool bigEndian = false;
    std::string err;
};

HeaderResult readHeaderOf(const Bytes& file) {
    const std::string path = writeTempFile("header.jt", file);
    std::ifstream in(path, std::ios::binary);
    HeaderResult r;
    testing::internal::CaptureStderr();
    r.ok = readHeader(in, r.major, r.minor, r.tocOffset, r.lsg, r.bigEndian);
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

// An 80-byte version text: text, spaces to byte 75, then the given tail.
std::string versionText(const std::string& text, const std::string& tail = "\n\r\n ") {
    std::string t = text;
    // Text and spaces fill bytes 0 to 75 and the tail starts at 76, so it takes a tail of four
    // characters to reach 80. A longer text would be cut.
    t.resize(76, ' ');
    return t + tail;
}

const char* const kVersionError = "Error: Failed to read Jt file version\n";
const char* const kComplianceWarning =
    "The final five characters filled is not in strictly compliance with JT File Format.\n";

} // namespace

class FileHeaderOrders : public EachByteOrder {};
JT_EACH_BYTE_ORDER(FileHeaderOrders);

TEST_P(FileHeaderOrders, VersionTextCases) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        int32_t major, minor;
        std::string err;
    };
    // The zero byte is added as its own string, because a zero inside a literal would end the text
    // there and drop the rest.
    const std::string zeroCut = std::string("Version 9.5") + std::string(1, '\0') + " JT";
    // The first word passes when it is a beginning of Version, even an empty one, so Ver is
    // accepted while Vex and Versions are not. A minor version without digits becomes 0. The
    // characters at 76 to 78 are checked as a line ending, but a mismatch only warns; version 7
    // with a bad ending therefore gives two messages, the warning first.
    const Case cases[] = {
        {"plain 9.5", versionText("Version 9.5 JT"), true, 9, 5, ""},
        {"10.0", versionText("Version 10.0 JT"), true, 10, 0, ""},
        {"8.1", versionText("Version 8.1 JT"), true, 8, 1, ""},
        {"word Ver", versionText("Ver 9.5 JT"), true, 9, 5, ""},
        {"empty first word", versionText(" 9.5 JT"), true, 9, 5, ""},
        {"minor not digits", versionText("Version 10.x JT"), true, 10, 0, ""},
        {"word Versions", versionText("Versions 9.5 JT"), false, 0, 0, kVersionError},
        {"word Vex", versionText("Vex 9.5 JT"), false, 0, 0, kVersionError},
        {"no space", std::string(80, 'V'), false, 0, 0, kVersionError},
        {"text ends at zero before second space", versionText(zeroCut), false, 0, 0, kVersionError},
        {"no dot", versionText("Version 95 JT"), false, 0, 0, kVersionError},
        {"7.0", versionText("Version 7.0 JT"), false, 7, 0, "Only support major version >= 8\n"},
        {"7.0 without line ending", versionText("Version 7.0 JT", "    "), false, 7, 0,
         std::string(kComplianceWarning) + "Only support major version >= 8\n"},
        {"spaces at 76 to 78", versionText("Version 9.5 JT", "    "), true, 9, 5, kComplianceWarning},
        {"bytes 75 and 79 not examined", versionText("Version 9.5 JT").substr(0, 75) + "x\n\r\nx", true, 9, 5,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.text.size(), 80u);
        // The builder's own version picks the TOC offset width the text implies.
        JtFileBuilder b(c.major >= 10 ? 10 : 9, 5);
        b.versionText(c.text);
        b.lsgSegmentId(kLsgId);
        const HeaderResult r = readHeaderOf(b.build());
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.err, c.err);
        // Version 7 is parsed before it is refused, so its numbers are set even though the call
        // fails. After the other failures the numbers are not looked at.
        if (c.ok || c.major == 7) {
            EXPECT_EQ(r.major, c.major);
            EXPECT_EQ(r.minor, c.minor);
        }
        if (c.ok) {
            EXPECT_EQ(r.lsg, kLsgId);
            EXPECT_EQ(r.bigEndian, big());
        }
    }
}

TEST_P(FileHeaderOrders, TocOffsetWidthByVersion) {
    for (int32_t major : {8, 9, 10}) {
        SCOPED_TRACE(major);
        JtFileBuilder b(major, 1);
        // The padding moves the TOC away from the end of the header, so the offset must come from
        // its field and not from the header's size.
        b.lsgSegmentId(kOrderedId).headerPadding(3);
        const Bytes file = b.build();
        // Hand-computed layout: 80 text, byte order, empty field, TOC offset.
        EXPECT_EQ(file[80], big() ? 1 : 0);
        // The TOC offset starts at 80 + 1 + 4 = 85, and its 4 or 8 bytes bring the segment GUID to
        // 89 or 93.
        const size_t lsgAt = major >= 10 ? 93 : 89;
        const size_t tocOffset = lsgAt + 16 + 3; // 108 or 112
        // The TOC offset's low byte comes first little-endian, last big-endian.
        const size_t offsetBytes = major >= 10 ? 8 : 4;
        // Both offsets are below 256, so a single byte carries the value and the byte at the other
        // end must be 0.
        EXPECT_EQ(file[85 + (big() ? offsetBytes - 1 : 0)], tocOffset);
        EXPECT_EQ(file[85 + (big() ? 0 : offsetBytes - 1)], 0);
        // data1 0x01020304, data2 0x0506, data3 0x0708 in the file's order,
        // then the 8 bytes 09..10 as they stand.
        const Bytes guidBytes(file.begin() + static_cast<long>(lsgAt), file.begin() + static_cast<long>(lsgAt + 16));
        const Bytes expected = big() ? Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}
                                     : Bytes{4, 3, 2, 1, 6, 5, 8, 7, 9, 10, 11, 12, 13, 14, 15, 16};
        EXPECT_EQ(guidBytes, expected);
        const HeaderResult r = readHeaderOf(file);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.bigEndian, big());
        EXPECT_EQ(r.tocOffset, static_cast<int64_t>(tocOffset));
        EXPECT_EQ(r.lsg, kOrderedId);
        EXPECT_EQ(r.lsg.data1, 0x01020304u);
        EXPECT_EQ(r.lsg.data2, 0x0506u);
        EXPECT_EQ(r.lsg.data3, 0x0708u);
    }
}

// A file whose header says one order and whose numbers are in the other
// reads its TOC offset byte-reversed: the order byte decides.
TEST(FileHeader, ByteOrderByteDecidesHowNumbersRead) {
    for (uint8_t order : {0, 1}) {
        SCOPED_TRACE(int(order));
        JtFileBuilder b(9, 5);
        b.lsgSegmentId(kOrderedId);
        Bytes file = b.build(); // little-endian numbers
        // Only the order byte is changed; the numbers after it stay little-endian, so with order 1
        // each comes out reversed.
        file[80] = order;
        const HeaderResult r = readHeaderOf(file);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.bigEndian, order == 1);
        const int64_t offset = b.tocOffset();
        // With no padding the TOC offset is 105, or 0x00000069, which reads as 0x69000000 when
        // reversed. The cast through a signed 32-bit type repeats the sign extension that offsets
        // of this width get.
        EXPECT_EQ(r.tocOffset, order == 1 ? static_cast<int64_t>(static_cast<int32_t>(
                                                __builtin_bswap32(static_cast<uint32_t>(offset))))
                                          : offset);
        EXPECT_EQ(r.lsg.data1, order == 1 ? 0x04030201u : 0x01020304u);
        EXPECT_EQ(r.lsg.data2, order == 1 ? 0x0605u : 0x0506u);
        EXPECT_EQ(r.lsg.data4[0], 9);
    }
}

TEST_P(FileHeaderOrders, HeaderFieldCases) {
    for (uint8_t order : {2, 3, 255}) {
        // Byte orders other than 0 and 1 are refused.
        SCOPED_TRACE(int(order));
        JtFileBuilder b(9, 5);
        b.byteOrder(order);
        const HeaderResult r = readHeaderOf(b.build());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.err, "Not support MsbFirst yet!\n");
    }
    {
        JtFileBuilder b(9, 5);
        // With a non-zero value in this field the reader gives a zero GUID, although kLsgId was
        // set for the file, and still succeeds without a message.
        b.emptyField(5).lsgSegmentId(kLsgId);
        const HeaderResult r = readHeaderOf(b.build());
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.lsg, Guid());
        EXPECT_EQ(r.err, "");
    }
    {
        // A 32-bit TOC offset is sign-extended.
        JtFileBuilder b(9, 5);
        b.tocOffsetOverride(static_cast<int32_t>(0xFFFFFFF0u));
        const HeaderResult r = readHeaderOf(b.build());
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.tocOffset, -16);
    }
    {
        JtFileBuilder b(10, 0);
        // This value needs 33 bits, so a reader that kept only 32 would give 0x23456789. The
        // header call succeeds although the offset lies far beyond the end of the file.
        b.tocOffsetOverride(int64_t(0x123456789));
        const HeaderResult r = readHeaderOf(b.build());
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.tocOffset, int64_t(0x123456789));
    }
}

TEST_P(FileHeaderOrders, ShortFilesFail) {
    const Bytes full = JtFileBuilder(9, 5).build();
    // A length of 79 lacks the last text byte, 80 the order byte, 81 the empty field, 88 the last
    // byte of the TOC offset and 104 the last byte of the GUID. Only a short version text prints a
    // message. The header is whole at 80 + 1 + 4 + 4 + 16 = 105 bytes, even with no TOC behind it.
    struct Case {
        size_t length;
        std::string err;
    } cases[] = {{0, kVersionError}, {79, kVersionError}, {80, ""}, {81, ""}, {88, ""}, {104, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const HeaderResult r = readHeaderOf(Bytes(full.begin(), full.begin() + static_cast<long>(c.length)));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_TRUE(readHeaderOf(Bytes(full.begin(), full.begin() + 105)).ok);
}

namespace {

struct TocResult {
    bool ok = false;
    std::vector<TocEntry> toc;
    std::string err;
};

// The TOC read in the thread's default byte order (that of the fixtures).
TocResult readTocOf(const Bytes& file, int32_t major, int64_t offset) {
    const std::string path = writeTempFile("toc.jt", file);
    std::ifstream in(path, std::ios::binary);
    TocResult r;
    testing::internal::CaptureStderr();
    r.ok = readToc(in, major, offset, defaultByteOrder() == ByteOrder::Big, r.toc);
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

} // namespace

class TocOrders : public EachByteOrder {};
JT_EACH_BYTE_ORDER(TocOrders);

TEST_P(TocOrders, EntriesByVersion) {
    const Guid a = Guid::fromText("a0000000-0000-0000-00-00-00-00-00-00-00-01");
    const Guid c = Guid::fromText("c0000000-0000-0000-00-00-00-00-00-00-00-03");
    for (int32_t major : {8, 9, 10}) {
        SCOPED_TRACE(major);
        JtFileBuilder b(major, 0);
        // The second offset tries each width: 0x100000000 does not fit in 32 bits, and -5 must
        // keep its sign when widened from 32 to 64. The attributes are unsigned and must come back
        // with all bits set.
        b.addTocEntry(a, 1000, 77, 0x10).addTocEntry(c, major >= 10 ? int64_t(0x100000000) : -5, 9, 0xFFFFFFFFu);
        const Bytes file = b.build();
        // Hand-computed: TOC = 4-byte count + 28 or 32 bytes per entry, at the end.
        EXPECT_EQ(file.size(), b.headerBytes() + 4 + 2 * (major >= 10 ? 32u : 28u));
        // The count 2: its low byte first little-endian, last big-endian.
        EXPECT_EQ(file[b.tocOffset() + (big() ? 3 : 0)], 2);
        EXPECT_EQ(file[b.tocOffset() + (big() ? 0 : 3)], 0);
        // The first entry's offset 1000 = 0x3E8 right after its GUID.
        const size_t offsetAt = b.tocOffset() + 4 + 16;
        // Only the offset grows in version 10, which makes an entry 32 bytes instead of 28: 16 for
        // the GUID, 4 or 8 for the offset, and 4 each for the length and the attributes.
        const size_t offsetBytes = major >= 10 ? 8 : 4;
        EXPECT_EQ(file[offsetAt + (big() ? offsetBytes - 1 : 0)], 0xE8);
        EXPECT_EQ(file[offsetAt + (big() ? offsetBytes - 2 : 1)], 0x03);
        // The segment GUID a0000000-...: data1's high byte 0xA0.
        EXPECT_EQ(file[b.tocOffset() + 4 + (big() ? 0 : 3)], 0xA0);
        const TocResult r = readTocOf(file, major, b.tocOffset());
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(r.toc.size(), 2u);
        EXPECT_EQ(r.toc[0].segmentId, a);
        EXPECT_EQ(r.toc[0].segmentOffset, 1000);
        EXPECT_EQ(r.toc[0].segmentLength, 77);
        EXPECT_EQ(r.toc[0].segmentAttributes, 0x10u);
        EXPECT_EQ(r.toc[1].segmentId, c);
        EXPECT_EQ(r.toc[1].segmentOffset, major >= 10 ? int64_t(0x100000000) : -5);
        EXPECT_EQ(r.toc[1].segmentAttributes, 0xFFFFFFFFu);
    }
}

TEST_P(TocOrders, FailureCases) {
    struct Case {
        const char* name;
        int32_t countOverride; // -2: keep
        int64_t offsetAdjust;
        bool ok;
        size_t entries;
        std::string err;
    };
    // The file holds two entries. A count of 3 fails without handing out the two good ones, and -1
    // is taken as 4294967295. These failures are silent; the message appears only when the count
    // itself cannot be read, because the offset lies beyond or before the file.
    const Case cases[] = {
        {"count 0", 0, 0, true, 0, ""},
        {"count past the data", 3, 0, false, 0, ""},
        {"count 0x7FFFFFFF", 0x7FFFFFFF, 0, false, 0, ""},
        {"count read as unsigned", -1, 0, false, 0, ""},
        {"count beyond the file", -2, 4000, false, 0, "Failed to read TOC Segment Entry Count\n"},
        {"negative offset", -2, -1000000, false, 0, "Failed to read TOC Segment Entry Count\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JtFileBuilder b(9, 5);
        b.addTocEntry(Guid(), 0).addTocEntry(Guid(), 0);
        // The mark for keeping the count is -2 because -1 is itself a tested count.
        if (c.countOverride != -2) b.tocCountOverride(c.countOverride);
        const Bytes file = b.build();
        const TocResult r = readTocOf(file, 9, b.tocOffset() + c.offsetAdjust);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.toc.size(), c.entries);
        EXPECT_EQ(r.err, c.err);
    }
}

// A count that the file cannot hold fails before anything is reserved.
TEST_P(TocOrders, HugeCountInSmallFile) {
    // The count claims 2147483647 entries of 28 bytes, about 60 GB, while the 96 bytes after it
    // have room for three.
    ByteWriter w;
    w.fill(0, 100);
    w.i32(0x7FFFFFFF);
    w.fill(0, 96); // 200 bytes in all
    const TocResult r = readTocOf(w.bytes(), 9, 100);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.toc.empty());
    // An empty vector could still have reserved memory; a capacity of 0 rules that out.
    EXPECT_EQ(r.toc.capacity(), 0u);
    EXPECT_EQ(r.err, "");
}
