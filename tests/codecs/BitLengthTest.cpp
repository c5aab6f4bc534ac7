// Bit-length codecs of the three layouts: the worked examples with their
// bits written out, round trips of realistic streams, malformed code text.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/ByteOrderTest.h"
#include "jt_toolkit/codecs/CodeTextReader.h"
#include "tests/codecs/PacketFixture.h"

using namespace codec_test;
using namespace jt_toolkit;
using jt_test::BitLengthMode;
using jt_test::BitWriter;

namespace {

// Bits given as a string of '0' and '1' (spaces ignored).
BitWriter bitsOf(const char* text) {
    BitWriter b;
    for (const char* p = text; *p; ++p)
        if (*p == '0' || *p == '1') b.bit(*p - '0');
    return b;
}

bool decode1(const char* text, Ints& out, int32_t valueCount = 10) {
    BitWriter b = bitsOf(text);
    jt_test::Packet1 p;
    p.codecType = 1;
    p.codeTextLength = static_cast<int32_t>(b.bitCount());
    p.valueCount = valueCount;
    p.codeText = b.words();
    return readDecode(jt_test::rawPacket1(p), 1, out);
}

bool decode23(int layout, BitWriter& b, int32_t valueCount, Ints& out) {
    return readDecode(jt_test::rawPacket23(valueCount, 1, static_cast<int32_t>(b.bitCount()), b.words()), layout, out);
}

void putSigned(BitWriter& b, int32_t v, int n) { b.bits(static_cast<uint32_t>(v), n); }

Ints realisticStream(std::mt19937& rng, size_t n) {
    Ints v;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t kind = rng() % 100;
        if (kind < 60) v.push_back(static_cast<int32_t>(rng() % 7) - 3);           // small residuals
        else if (kind < 85) v.insert(v.end(), 1 + rng() % 40, 2);                   // long runs
        else if (kind < 95) v.push_back(static_cast<int32_t>(rng() % 20000) - 10000);
        else v.push_back(static_cast<int32_t>(rng()));                              // the full 32-bit range
    }
    return v;
}

} // namespace

// Runs in both byte orders: the fixtures are written in the parameter's order.
class BitLength1 : public jt_test::EachByteOrder {};
JT_EACH_BYTE_ORDER(BitLength1);

TEST_P(BitLength1, WorkedExamples) {
    Ints out;
    // 0: a value of width 0; 1 1 0 raises W to 2 and the code text ends.
    ASSERT_TRUE(decode1("0 110", out));
    EXPECT_EQ(out, Ints{0});
    // 1 1 1 0: W = 4, then 1111 = -1.
    ASSERT_TRUE(decode1("1110 1111", out));
    EXPECT_EQ(out, Ints{-1});
    // Once W is 4, 1 0 1 lowers it to 2: 0111 = 7, then 01 = 1.
    ASSERT_TRUE(decode1("1110 0111  101 01", out));
    EXPECT_EQ(out, (Ints{7, 1}));
    // An incomplete last value is dropped.
    ASSERT_TRUE(decode1("1110 0111  0 011", out));
    EXPECT_EQ(out, Ints{7});
    // An adjustment that ends on the last bit with W back at 0 still yields 0.
    ASSERT_TRUE(decode1("1 10 01  101", out));
    EXPECT_EQ(out, (Ints{1, 0}));
}

TEST_P(BitLength1, OnlyCodeTextLengthBitsCount) {
    // Word of all ones: with 5 valid bits, 1 1 1 1 1 only adjusts.
    jt_test::Packet1 p;
    p.codecType = 1;
    p.codeTextLength = 5;
    p.valueCount = 4;
    p.codeText = {0xFFFFFFFFu};
    Ints out;
    ASSERT_TRUE(readDecode(jt_test::rawPacket1(p), 1, out));
    EXPECT_TRUE(out.empty());
}

TEST_P(BitLength1, MalformedFails) {
    Ints out;
    // The width goes below 0 ("1 0 1" lowers from 0) or above 32 (17 raises).
    EXPECT_FALSE(decode1("101", out));
    EXPECT_FALSE(decode1("1 11111111111111111 0", out));
    // Code text length beyond the words, or negative.
    for (int32_t len : {33, -1}) {
        jt_test::Packet1 p;
        p.codecType = 1;
        p.codeTextLength = len;
        p.valueCount = 1;
        p.codeText = {0};
        EXPECT_TRUE(readsButFailsDecode(jt_test::rawPacket1(p), 1)) << len;
    }
}

TEST_P(BitLength1, ValuesPastTheValueCountAreKept) {
    // 1 1 1 0 raises W to 4; 0111 = 7; then a kept width (0) and four bits
    // for each further value. The list, first sized for the value count (at
    // least 16 items), grows as often as the values need.
    BitWriter b = bitsOf("1110 0111");
    Ints expected{7};
    for (int i = 1; i < 150; ++i) {
        b.bit(0);
        b.bits(static_cast<uint32_t>(i % 8), 4);
        expected.push_back(i % 8);
    }
    for (const int32_t count : {1, 16, 17, 40}) {
        jt_test::Packet1 p;
        p.codecType = 1;
        p.codeTextLength = static_cast<int32_t>(b.bitCount());
        p.valueCount = count;
        p.codeText = b.words();
        Ints out;
        ASSERT_TRUE(readDecode(jt_test::rawPacket1(p), 1, out)) << count;
        EXPECT_EQ(out, expected) << count;
    }
}

// Runs in both byte orders: the fixtures are written in the parameter's order.
class BitLength2 : public jt_test::EachByteOrder {};
JT_EACH_BYTE_ORDER(BitLength2);

TEST_P(BitLength2, FixedWidthExamples) {
    Ints out;
    {
        // Minimum 5 = maximum 5: k = 0, no value bits.
        BitWriter b = bitsOf("0 000100 000100 0101 0101");
        ASSERT_TRUE(decode23(2, b, 4, out));
        EXPECT_EQ(out, (Ints{5, 5, 5, 5}));
    }
    {
        // Minimum -3 (3 bits: 101), maximum 4 (4 bits: 0100): range 7, k = 3.
        BitWriter b = bitsOf("0 000011 000100 101 0100  000 111 011");
        ASSERT_TRUE(decode23(2, b, 3, out));
        EXPECT_EQ(out, (Ints{-3, 4, 0}));
    }
    {
        // Range 8: k = 4, as 2^3 is not greater than 8.
        BitWriter b = bitsOf("0 000000 000101 01000  1000 0001");
        ASSERT_TRUE(decode23(2, b, 2, out));
        EXPECT_EQ(out, (Ints{8, 1}));
    }
}

TEST_P(BitLength2, VariableWidthAdjustments) {
    // Mean 100, A = 3, R = 2. Adjustments -4 and 3 continue; -3..2 end.
    BitWriter b;
    b.bit(1);
    putSigned(b, 100, 32);
    b.bits(3, 3);
    b.bits(2, 3);
    // W: +3 (continues) +3 (continues) +2 (ends) = 8; run of 2: -100, 27.
    putSigned(b, 3, 3);
    putSigned(b, 3, 3);
    putSigned(b, 2, 3);
    b.bits(2, 2);
    putSigned(b, -100, 8);
    putSigned(b, 27, 8);
    // W: -4 (continues) -4 (continues) +1 (ends) = 1; run of 1: -1.
    putSigned(b, -4, 3);
    putSigned(b, -4, 3);
    putSigned(b, 1, 3);
    b.bits(1, 2);
    putSigned(b, -1, 1);
    Ints out;
    ASSERT_TRUE(decode23(2, b, 3, out));
    EXPECT_EQ(out, (Ints{0, 127, 99}));
}

TEST_P(BitLength2, MalformedFails) {
    Ints out;
    auto variable = [](unsigned a, unsigned r) {
        BitWriter b;
        b.bit(1);
        b.bits(0, 32);
        b.bits(a, 3);
        b.bits(r, 3);
        return b;
    };
    {
        // A of 1: every adjustment field is extreme; the adjustment never ends.
        BitWriter b = variable(1, 3);
        for (int i = 0; i < 200; ++i) b.bit(i & 1);
        EXPECT_FALSE(decode23(2, b, 5, out));
    }
    {
        // No adjustment and no run-length bits: no step would consume a bit.
        BitWriter b = variable(0, 0);
        b.bits(0, 64);
        EXPECT_FALSE(decode23(2, b, 5, out));
    }
    {
        // A run that passes the value count: run 3 of width 0, count 2.
        BitWriter b = variable(2, 2);
        b.bits(0, 2);
        b.bits(3, 2);
        EXPECT_FALSE(decode23(2, b, 2, out));
    }
    {
        // W below 0: adjustment -1 from 0.
        BitWriter b = variable(2, 2);
        putSigned(b, -1, 2);
        b.bits(1, 2);
        b.bits(0, 8);
        EXPECT_FALSE(decode23(2, b, 1, out));
    }
    {
        // W above 32: eleven +3 steps (A = 3), then 0.
        BitWriter b = variable(3, 2);
        for (int i = 0; i < 11; ++i) putSigned(b, 3, 3);
        putSigned(b, 0, 3);
        b.bits(1, 2);
        b.bits(0, 32);
        b.bits(0, 32);
        EXPECT_FALSE(decode23(2, b, 1, out));
    }
    {
        // Min Bits above 32.
        BitWriter b = bitsOf("0 100001 000001 1");
        b.bits(0, 40);
        EXPECT_FALSE(decode23(2, b, 1, out));
    }
    {
        // Code text ending before the values: 4 values of k = 3 in 6 bits.
        BitWriter b = bitsOf("0 000000 000100 0111  000000");
        EXPECT_FALSE(decode23(2, b, 4, out));
    }
}

// Runs in both byte orders: the fixtures are written in the parameter's order.
class BitLength3 : public jt_test::EachByteOrder {};
JT_EACH_BYTE_ORDER(BitLength3);

TEST(BitLength3Words, NibbleIntExamples) {
    struct Case { const char* bits; int32_t value; };
    for (Case c : {Case{"0101 0", 5}, Case{"1101 0", -3}, Case{"0110 1 0001 0", 22}, Case{"0111 0", 7},
                   Case{"1000 0", -8}, Case{"1111 1 1111 1 1111 1 1111 1 1111 1 1111 1 1111 1 0111 0", INT32_MAX}}) {
        BitWriter b = bitsOf(c.bits);
        CodeTextReader r(b.words().data(), b.words().size(), b.bitCount());
        bool ok = true;
        EXPECT_EQ(readNibbleInt(r, ok), c.value) << c.bits;
        EXPECT_TRUE(ok);
        EXPECT_EQ(r.bitsLeft(), 0);
        // The writer picks the same, fewest nibbles.
        BitWriter w;
        jt_test::writeNibbleInt(w, c.value);
        EXPECT_EQ(w.words(), b.words()) << c.bits;
        EXPECT_EQ(w.bitCount(), b.bitCount());
    }
    // Nine nibbles are malformed.
    BitWriter b = bitsOf("0001 1 0001 1 0001 1 0001 1 0001 1 0001 1 0001 1 0001 1 0001 0");
    CodeTextReader r(b.words().data(), b.words().size(), b.bitCount());
    bool ok = true;
    readNibbleInt(r, ok);
    EXPECT_FALSE(ok);
}

TEST(BitLength3Words, BitLengthOfUnsigned) {
    struct Case { uint32_t x; unsigned n; };
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{4, 3}, Case{7, 3}, Case{0x80000000u, 32},
                   Case{0xFFFFFFFFu, 32}})
        EXPECT_EQ(bitLength(c.x), c.n) << c.x;
}

TEST_P(BitLength3, Examples) {
    Ints out;
    {
        // Mode 1, mean 0: adjustment 7 then 2 sets W to 9; run of 1.
        BitWriter b = bitsOf("1 0000 0  0111 0010 0001");
        putSigned(b, -200, 9);
        // Adjustment -8 then 0 lowers W by 8 to 1; run of 2.
        b.bits(8, 4);
        b.bits(0, 4);
        b.bits(2, 4);
        putSigned(b, -1, 1);
        putSigned(b, 0, 1);
        ASSERT_TRUE(decode23(3, b, 3, out));
        EXPECT_EQ(out, (Ints{-200, -1, 0}));
    }
    {
        // Mode 0 with maximum < minimum: k = 32 (minimum 1, maximum 0).
        BitWriter b = bitsOf("0 0001 0 0000 0");
        b.bits(0xFFFFFFFFu, 32);
        b.bits(5, 32);
        ASSERT_TRUE(decode23(3, b, 2, out));
        EXPECT_EQ(out, (Ints{0, 6}));
    }
}

// Runs in both byte orders: the fixtures are written in the parameter's order.
class BitLength : public jt_test::EachByteOrder {};
JT_EACH_BYTE_ORDER(BitLength);

TEST_P(BitLength, FieldAcrossAWordBoundaryTakesTheHighPartFirst) {
    // Layout 3 fixed: minimum 0, maximum -1 (k = 32); after the 11 header
    // bits every value straddles two words.
    BitWriter b = bitsOf("0 0000 0 1111 0");
    b.bits(0x12345678u, 32);
    b.bits(0x9ABCDEF0u, 32);
    Ints out;
    ASSERT_TRUE(decode23(3, b, 2, out));
    EXPECT_EQ(out, (Ints{0x12345678, static_cast<int32_t>(0x9ABCDEF0u)}));
    EXPECT_EQ(b.words()[0] & 0x1FFFFFu, 0x12345678u >> 11);
}

TEST_P(BitLength, RoundTripsOfRealisticStreams) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 20; ++trial) {
        const Ints v = realisticStream(rng, 50 + rng() % 400);
        Ints out;
        ASSERT_TRUE(readDecode(jt_test::bitLengthPacket1(v), 1, out));
        EXPECT_EQ(out, v);
        ASSERT_TRUE(readDecode(jt_test::bitLengthPacket2(v, BitLengthMode::Variable), 2, out));
        EXPECT_EQ(out, v);
        ASSERT_TRUE(readDecode(jt_test::bitLengthPacket3(v, BitLengthMode::Variable), 3, out));
        EXPECT_EQ(out, v);
        ASSERT_TRUE(readDecode(jt_test::bitLengthPacket3(v, BitLengthMode::Fixed), 3, out));
        EXPECT_EQ(out, v);
        Ints narrow;
        for (int32_t x : v) narrow.push_back(x / 4096);
        ASSERT_TRUE(readDecode(jt_test::bitLengthPacket2(narrow, BitLengthMode::Fixed), 2, out));
        EXPECT_EQ(out, narrow);
    }
    // Extremes of the 32-bit range in every variant.
    const Ints extremes{INT32_MIN, INT32_MAX, 0, -1, INT32_MIN, 1};
    Ints out;
    ASSERT_TRUE(readDecode(jt_test::bitLengthPacket1(extremes), 1, out));
    EXPECT_EQ(out, extremes);
    ASSERT_TRUE(readDecode(jt_test::bitLengthPacket2(extremes, BitLengthMode::Variable), 2, out));
    EXPECT_EQ(out, extremes);
    ASSERT_TRUE(readDecode(jt_test::bitLengthPacket3(extremes, BitLengthMode::Fixed), 3, out));
    EXPECT_EQ(out, extremes);
    ASSERT_TRUE(readDecode(jt_test::bitLengthPacket3(extremes, BitLengthMode::Variable), 3, out));
    EXPECT_EQ(out, extremes);
}

TEST_P(BitLength3, MalformedFails) {
    Ints out;
    {
        // Run length 15 with value count 4.
        BitWriter b = bitsOf("1 0000 0  0000 1111");
        EXPECT_FALSE(decode23(3, b, 4, out));
    }
    {
        // Adjustments of 7 forever until the code text ends.
        BitWriter b = bitsOf("1 0000 0");
        for (int i = 0; i < 30; ++i) b.bits(7, 4);
        EXPECT_FALSE(decode23(3, b, 1, out));
    }
    {
        // W above 32: 7+7+7+7+7 then 0 = 35.
        BitWriter b = bitsOf("1 0000 0  0111 0111 0111 0111 0111 0000 0001");
        b.bits(0, 35);
        EXPECT_FALSE(decode23(3, b, 1, out));
    }
    {
        // A nibble integer of nine nibbles as the minimum.
        BitWriter b = bitsOf("0  0001 1 0001 1 0001 1 0001 1 0001 1 0001 1 0001 1 0001 1 0001 0  0000 0");
        EXPECT_FALSE(decode23(3, b, 1, out));
    }
    {
        // Code text ends inside the values.
        BitWriter b = bitsOf("0 0000 0 0111 0  000 001 010");
        EXPECT_FALSE(decode23(3, b, 4, out));
    }
}
