#include <gtest/gtest.h>

#include <fstream>

#include "jt_toolkit/file/FileHeader.h"
#include "tests/support/JtWriter.h"

using namespace jt_toolkit;
using namespace jt_test;

namespace {

const Guid kLsgId = Guid::fromText("11111111-2222-3333-44-55-66-77-88-99-aa-bb");

struct HeaderResult {
    bool ok = false;
    int32_t major = -1, minor = -1;
    int64_t tocOffset = -1;
    Guid lsg;
    std::string err;
};

HeaderResult readHeaderOf(const Bytes& file) {
    const std::string path = writeTempFile("header.jt", file);
    std::ifstream in(path, std::ios::binary);
    HeaderResult r;
    testing::internal::CaptureStderr();
    r.ok = readHeader(in, r.major, r.minor, r.tocOffset, r.lsg);
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

// An 80-byte version text: text, spaces to byte 75, then the given tail.
std::string versionText(const std::string& text, const std::string& tail = "\n\r\n ") {
    std::string t = text;
    t.resize(76, ' ');
    return t + tail;
}

const char* const kVersionError = "Error: Failed to read Jt file version\n";
const char* const kComplianceWarning =
    "The final five characters filled is not in strictly compliance with JT File Format.\n";

} // namespace

TEST(FileHeader, VersionTextCases) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        int32_t major, minor;
        std::string err;
    };
    const std::string zeroCut = std::string("Version 9.5") + std::string(1, '\0') + " JT";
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
        if (c.ok || c.major == 7) {
            EXPECT_EQ(r.major, c.major);
            EXPECT_EQ(r.minor, c.minor);
        }
        if (c.ok) {
            EXPECT_EQ(r.lsg, kLsgId);
        }
    }
}

TEST(FileHeader, TocOffsetWidthByVersion) {
    for (int32_t major : {8, 9, 10}) {
        SCOPED_TRACE(major);
        JtFileBuilder b(major, 1);
        b.lsgSegmentId(kLsgId).headerPadding(3);
        const Bytes file = b.build();
        // Hand-computed layout: 80 text, byte order, empty field, TOC offset.
        EXPECT_EQ(file[80], 0);
        const size_t lsgAt = major >= 10 ? 93 : 89;
        EXPECT_EQ(file[lsgAt], 0x11); // data1 0x11111111, little-endian
        EXPECT_EQ(file[lsgAt + 4], 0x22);
        EXPECT_EQ(file[lsgAt + 15], 0xBB);
        const HeaderResult r = readHeaderOf(file);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.tocOffset, static_cast<int64_t>(lsgAt + 16 + 3));
        EXPECT_EQ(r.lsg, kLsgId);
    }
}

TEST(FileHeader, HeaderFieldCases) {
    {
        JtFileBuilder b(9, 5);
        b.byteOrder(1);
        const HeaderResult r = readHeaderOf(b.build());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.err, "Not support MsbFirst yet!\n");
    }
    {
        JtFileBuilder b(9, 5);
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
        b.tocOffsetOverride(int64_t(0x123456789));
        const HeaderResult r = readHeaderOf(b.build());
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.tocOffset, int64_t(0x123456789));
    }
}

TEST(FileHeader, ShortFilesFail) {
    const Bytes full = JtFileBuilder(9, 5).build();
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

TocResult readTocOf(const Bytes& file, int32_t major, int64_t offset) {
    const std::string path = writeTempFile("toc.jt", file);
    std::ifstream in(path, std::ios::binary);
    TocResult r;
    testing::internal::CaptureStderr();
    r.ok = readToc(in, major, offset, r.toc);
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

} // namespace

TEST(Toc, EntriesByVersion) {
    const Guid a = Guid::fromText("a0000000-0000-0000-00-00-00-00-00-00-00-01");
    const Guid c = Guid::fromText("c0000000-0000-0000-00-00-00-00-00-00-00-03");
    for (int32_t major : {8, 9, 10}) {
        SCOPED_TRACE(major);
        JtFileBuilder b(major, 0);
        b.addTocEntry(a, 1000, 77, 0x10).addTocEntry(c, major >= 10 ? int64_t(0x100000000) : -5, 9, 0xFFFFFFFFu);
        const Bytes file = b.build();
        // Hand-computed: TOC = 4-byte count + 28 or 32 bytes per entry, at the end.
        EXPECT_EQ(file.size(), b.headerBytes() + 4 + 2 * (major >= 10 ? 32u : 28u));
        EXPECT_EQ(file[b.tocOffset()], 2);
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

TEST(Toc, FailureCases) {
    struct Case {
        const char* name;
        int32_t countOverride; // -2: keep
        int64_t offsetAdjust;
        bool ok;
        size_t entries;
        std::string err;
    };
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
        if (c.countOverride != -2) b.tocCountOverride(c.countOverride);
        const Bytes file = b.build();
        const TocResult r = readTocOf(file, 9, b.tocOffset() + c.offsetAdjust);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.toc.size(), c.entries);
        EXPECT_EQ(r.err, c.err);
    }
}

// A count that the file cannot hold fails before anything is reserved.
TEST(Toc, HugeCountInSmallFile) {
    ByteWriter w;
    w.fill(0, 100);
    w.i32(0x7FFFFFFF);
    w.fill(0, 96); // 200 bytes in all
    const TocResult r = readTocOf(w.bytes(), 9, 100);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.toc.empty());
    EXPECT_EQ(r.toc.capacity(), 0u);
    EXPECT_EQ(r.err, "");
}
