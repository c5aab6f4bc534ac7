// The packet writer's output against bits worked out by hand, so that a
// reader fault is not hidden by the same fault in the writer.
#include <gtest/gtest.h>

#include "tests/support/ByteWriter.h"
#include "tests/support/PacketWriter.h"

using jt_test::Bytes;
using jt_test::BitLengthMode;

TEST(PacketWriterBits, NullPackets) {
    // Layout 2/3: I32 1, U8 0, I32 32, word 0xFFFFFFFF.
    EXPECT_EQ(jt_test::nullPacket23({-1}),
              (Bytes{1, 0, 0, 0, 0, 32, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
    // Layout 1: U8 0, I32 word count 2, words.
    EXPECT_EQ(jt_test::nullPacket1({1, 256}), (Bytes{0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(jt_test::emptyPacket23(), (Bytes{0, 0, 0, 0}));
}

TEST(PacketWriterBits, BitLengthCodeText) {
    // Layout 1, -1: raise W to 2 (1 1 0), then 11 -> 11011.
    jt_test::CodeText t = jt_test::bitLength1CodeText({-1});
    EXPECT_EQ(t.bitCount, 5);
    EXPECT_EQ(t.words, std::vector<uint32_t>{0xD8000000u});
    // Then 0 keeps W = 2 and 01 follows: 11011 0 01.
    t = jt_test::bitLength1CodeText({-1, 1});
    EXPECT_EQ(t.bitCount, 8);
    EXPECT_EQ(t.words[0] >> 24, 0xD9u);
    // Layout 2 fixed, -3 and 4: 0 000011 000100 101 0100, then k = 3 fields
    // 000 and 111: 0000 0110 0010 0101 0100 0001 11.
    t = jt_test::bitLength2CodeText({-3, 4}, BitLengthMode::Fixed);
    EXPECT_EQ(t.bitCount, 1 + 6 + 6 + 3 + 4 + 3 + 3);
    EXPECT_EQ(t.words, std::vector<uint32_t>{0x062541C0u});
    // Layout 3 fixed, 5..5: 0, 0101 0, 0101 0, no value bits:
    // 0010 1001 010.
    t = jt_test::bitLength3CodeText({5, 5, 5}, BitLengthMode::Fixed);
    EXPECT_EQ(t.bitCount, 11);
    EXPECT_EQ(t.words, std::vector<uint32_t>{0x29400000u});
}

TEST(PacketWriterBits, Layout1Table) {
    // One table, entry symbol 0, count 1, value 5: widths 2, 1, 0, 0 and
    // minimum 5. Count byte; Entry Count 1 (32 bits); widths 000010 000001
    // 000000 000000; minimum 5 (32 bits); entry 10 1; padding.
    jt_test::Table1 t;
    t.entries = {{0, 1, 5, 0}};
    EXPECT_EQ(jt_test::contexts1({t}),
              (Bytes{1, 0, 0, 0, 1, 0x08, 0x10, 0x00, 0, 0, 0, 5, 0xA0}));
}

TEST(PacketWriterBits, Layout3Table) {
    // Entry Count 1 (16 bits), Occurrence Count Bits 2 (000010), Value Bits
    // 0 (0000000), minimum -1 (32 ones); entry: escape 1, count 11. 64 bits:
    // 00000000 00000001 00001000 00000111 then 32 ones.
    jt_test::Table3 t;
    t.entries = {{true, 3, -1}};
    EXPECT_EQ(jt_test::context3(t), (Bytes{0x00, 0x01, 0x08, 0x07, 0xFF, 0xFF, 0xFF, 0xFF}));
}

// Big-endian packets: every number (value count, code text length, word
// count, each code text word) most significant byte first; table bits stay
// the same byte stream.
TEST(PacketWriterBits, BigEndianPackets) {
    jt_test::ByteOrderScope big(jt_test::ByteOrder::Big);
    // Layout 2/3: I32 1, U8 0, I32 32, word 0x00000102.
    EXPECT_EQ(jt_test::nullPacket23({0x102}),
              (Bytes{0, 0, 0, 1, 0, 0, 0, 0, 32, 0, 0, 1, 2}));
    // Layout 1: U8 0, I32 word count 2, words 1 and 256.
    EXPECT_EQ(jt_test::nullPacket1({1, 256}), (Bytes{0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 1, 0}));
    // Layout 1 bit length: U8 1, I32 code text length 5, I32 value count 1,
    // I32 word count 1, the word 0xD8000000 (bits 11011) high byte first.
    EXPECT_EQ(jt_test::bitLengthPacket1({-1}),
              (Bytes{1, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 1, 0xD8, 0, 0, 0}));
    jt_test::Table1 t;
    t.entries = {{0, 1, 5, 0}};
    EXPECT_EQ(jt_test::contexts1({t}),
              (Bytes{1, 0, 0, 0, 1, 0x08, 0x10, 0x00, 0, 0, 0, 5, 0xA0}));
}
