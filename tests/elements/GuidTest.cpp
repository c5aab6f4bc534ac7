/*
 * Checks the GUID value in its three roles: as hexadecimal text, as a sortable key and as sixteen
 * bytes in a file. The text tests parse a string and compare the fields or the printed form, and
 * the all-zero GUID is the expected outcome of a failed parse. The file test holds the test writer
 * and the library's reader to the same hand-written bytes in both byte orders, so an error shared
 * by both sides would still show.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "jt_toolkit/elements/Guid.h"
#include "jt_toolkit/io/DataFileReader.h"
#include "tests/support/ByteWriter.h"

using jt_toolkit::Guid;

TEST(Guid, ParsesAndPrintsUpperCase) {
    Guid g;
    ASSERT_TRUE(g.parse("10dd1035-2ac8-11d1-9b-6b-00-80-c7-bb-59-97"));
    EXPECT_EQ(g.data1, 0x10DD1035u);
    EXPECT_EQ(g.data2, 0x2AC8u);
    EXPECT_EQ(g.data3, 0x11D1u);
    const uint8_t tail[8] = {0x9B, 0x6B, 0x00, 0x80, 0xC7, 0xBB, 0x59, 0x97};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g.data4[i], tail[i]) << i;
    EXPECT_EQ(g.toString(), "10DD1035-2AC8-11D1-9B-6B-00-80-C7-BB-59-97");
}

TEST(Guid, FixedValuesPrint) {
    EXPECT_EQ(Guid().toString(), "00000000-0000-0000-00-00-00-00-00-00-00-00");
    EXPECT_EQ(jt_toolkit::EndOfElementsGuid.toString(), "FFFFFFFF-FFFF-FFFF-FF-FF-FF-FF-FF-FF-FF-FF");
}

TEST(Guid, SeparatorsAndWideBytes) {
    const Guid dash = Guid::fromText("10dd1035-2ac8-11d1-9b-6b-00-80-c7-bb-59-97");
    EXPECT_EQ(Guid::fromText("10dd1035:2ac8:11d1:9b:6b:00:80:c7:bb:59:97"), dash);
    // Spaces in front of a number and on either side of a separator do not stop the parse.
    EXPECT_EQ(Guid::fromText(" 10dd1035 - 2ac8-11d1-9b-6b-00-80-c7-bb-59-97"), dash);
    // A data4 number is read as 32 bits of which the low 8 are kept.
    EXPECT_EQ(Guid::fromText("0-0-0-1ff-0-0-0-0-0-0-0").data4[0], 0xFF);
}

TEST(Guid, MalformedTextFailsToZero) {
    const char* bad[] = {
        "10dd1035-2ac8-11d1-9b-6b-00-80-c7-bb-59",     // ten numbers
        "10dd1035-2ac8-11d1-9b-6b-00-80-c7-bb-59-",    // missing last number
        "10dd1035-12ac8-11d1-9b-6b-00-80-c7-bb-59-97", // data2 over 16 bits
        "110dd1035-2ac8-11d1-9b-6b-00-80-c7-bb-59-97", // data1 over 32 bits
        "x0dd1035-2ac8-11d1-9b-6b-00-80-c7-bb-59-97",  // not hexadecimal
        "10dd1035-2ac8-11d1-9b-6b-00-80-c7-bb-59-100000000",
        "",
    };
    for (const char* text : bad) {
        // Starting from all ones shows that a failed parse clears the fields and does not leave
        // the earlier value behind.
        Guid g = Guid::fromText("ffffffff-ffff-ffff-ff-ff-ff-ff-ff-ff-ff-ff");
        EXPECT_FALSE(g.parse(text)) << text;
        EXPECT_EQ(g, Guid()) << text;
    }
}

TEST(Guid, OrderFollowsTextForm) {
    // Plain byte comparison would fail here on a little-endian machine: a holds FF FF 00 00 in
    // memory and b holds 00 00 01 00, yet a must come first because data1 is compared as a number.
    const Guid a = Guid::fromText("0000ffff-0000-0000-00-00-00-00-00-00-00-00");
    const Guid b = Guid::fromText("00010000-0000-0000-00-00-00-00-00-00-00-00");
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    const Guid c = Guid::fromText("00010000-0000-0000-00-00-00-00-00-00-00-01");
    const Guid d = Guid::fromText("00010000-0000-0000-ff-00-00-00-00-00-00-00");
    EXPECT_TRUE(b < c);
    EXPECT_TRUE(c < d); // data4 decides only after the first three groups
    // Printed groups have a fixed width, and 0 to 9 sort before A to F in ASCII, so string order
    // can serve as the reference.
    EXPECT_EQ(a < b, a.toString() < b.toString());
    EXPECT_EQ(c < d, c.toString() < d.toString());
}

// In a file a GUID is a U32, two U16 in the file's byte order, then 8 bytes
// as they stand.
TEST(Guid, ReadInEitherByteOrder) {
    const Guid g = Guid::fromText("10dd1035-2ac8-11d1-9b-6b-00-80-c7-bb-59-97");
    const std::vector<uint8_t> little = {0x35, 0x10, 0xDD, 0x10, 0xC8, 0x2A, 0xD1, 0x11,
                                         0x9B, 0x6B, 0x00, 0x80, 0xC7, 0xBB, 0x59, 0x97};
    const std::vector<uint8_t> big = {0x10, 0xDD, 0x10, 0x35, 0x2A, 0xC8, 0x11, 0xD1,
                                      0x9B, 0x6B, 0x00, 0x80, 0xC7, 0xBB, 0x59, 0x97};
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        const std::vector<uint8_t>& bytes = bigEndian ? big : little;
        // The test writer lays it out the same way.
        jt_test::ByteWriter w(bigEndian ? jt_test::ByteOrder::Big : jt_test::ByteOrder::Little);
        w.guid(g);
        EXPECT_EQ(w.bytes(), bytes);
        std::ifstream in(jt_test::writeTempFile("guid.bin", bytes), std::ios::binary);
        jt_toolkit::DataFileReader r(&in, 0);
        r.setBigEndian(bigEndian);
        Guid read;
        ASSERT_TRUE(readValue(r, read));
        EXPECT_EQ(read, g);
        // 4 + 2 + 2 + 8 bytes, with nothing skipped between the fields.
        EXPECT_EQ(r.tell(), 16);
    }
}
