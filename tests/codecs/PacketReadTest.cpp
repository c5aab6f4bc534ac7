// Packet framing of the three layouts: which codec a CODEC Type gives, how
// many bytes a packet takes, nesting, and the failures of malformed framing.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/ByteOrderTest.h"
#include "tests/codecs/PacketFixture.h"

using namespace codec_test;
using namespace jt_toolkit;
using jt_test::ByteWriter;
using jt_test::Codec;

namespace {

// Returns only the text printed while reading, since no decode is run here; whether the read
// succeeded goes out through ok. The capture has to be closed by GetCapturedStderr before another
// one starts, because gtest allows one stderr capture at a time.
std::string stderrOf(const Bytes& bytes, int layout, bool& ok) {
    testing::internal::CaptureStderr();
    ok = readPacket(bytes, layout).ok;
    return testing::internal::GetCapturedStderr();
}

} // namespace

// Runs in both byte orders: the fixtures are written in the parameter's order.
class PacketRead : public jt_test::EachByteOrder {};
JT_EACH_BYTE_ORDER(PacketRead);

// The four bytes are the I32 value count alone: with a count of 0 no codec type follows. The read
// succeeds yet leaves the handle null, so a null handle must not be taken for a failed read. out
// starts with a 7 to show that decoding clears old contents.
TEST_P(PacketRead, ZeroValueCountIsFourBytesAndDecodesToNothing) {
    for (int layout : {2, 3}) {
        ReadResult r = readPacket(jt_test::emptyPacket23(), layout);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.consumed, 4);
        EXPECT_FALSE(r.packet);
        Ints out{7};
        EXPECT_TRUE(decodePacket(r.packet, out, Lag1));
        EXPECT_TRUE(out.empty());
    }
}

// A null handle must succeed for each predictor number from 0 to 13, including 12, which is not a
// named predictor. The two starting values have to be gone afterwards.
TEST_P(PacketRead, EmptyHandleDecodesToNothingWithAnyPredictor) {
    for (int p = 0; p < 14; ++p) {
        Ints out{1, 2};
        EXPECT_TRUE(decodePacket(EncodedDataHandle(), out, p));
        EXPECT_TRUE(out.empty());
    }
}

TEST_P(PacketRead, NullPacketsOfEveryLayout) {
    const Ints values{0, -1, 5, INT32_MIN, INT32_MAX, 42};
    // Layout 1: U8 type, I32 word count, words.
    const Bytes p1 = jt_test::nullPacket1(values);
    // For the six values this is 1 + 4 + 24 = 29 bytes. INT32_MIN and INT32_MAX in the list show
    // that the words carry all 32 bits.
    ASSERT_EQ(p1.size(), 1u + 4 + 4 * values.size());
    ReadResult r1 = readPacket(p1, 1);
    ASSERT_TRUE(r1.ok);
    ASSERT_NE(as<EncodedDataNullCodec1>(r1), nullptr);
    EXPECT_EQ(r1.packet->myCodecType, 0);
    Ints out;
    ASSERT_TRUE(readDecode(p1, 1, out));
    EXPECT_EQ(out, values);
    // Layouts 2 and 3: I32 value count, U8 type, I32 bits, words.
    for (int layout : {2, 3}) {
        const Bytes p = jt_test::nullPacket23(values);
        ASSERT_EQ(p.size(), 4u + 1 + 4 + 4 * values.size());
        ReadResult r = readPacket(p, layout);
        ASSERT_TRUE(r.ok);
        const auto* codec = as<EncodedDataNullCodec2>(r);
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(codec->myValueCount, 6);
        // The length is counted in bits, not words: 6 values of 32 bits give 192.
        EXPECT_EQ(codec->myCodeTextLength, 192);
        ASSERT_TRUE(readDecode(p, layout, out));
        EXPECT_EQ(out, values);
    }
}

TEST_P(PacketRead, NullWordAllOnesIsMinusOne) {
    Ints out;
    ASSERT_TRUE(readDecode(jt_test::rawPacket23(1, 0, 32, {0xFFFFFFFFu}), 2, out));
    EXPECT_EQ(out, Ints{-1});
}

// The word count is the bit length divided by 32 and rounded up, so 32 bits take one word, 33 take
// two and 65 take three. No word count is stored in these layouts, so a wrong rounding would leave
// the reader at the wrong place for whatever follows the packet.
TEST_P(PacketRead, CodeTextWordsFollowFromTheBitLength) {
    struct Case { int32_t bits; size_t words; };
    for (Case c : {Case{1, 1}, Case{32, 1}, Case{33, 2}, Case{40, 2}, Case{64, 2}, Case{65, 3}}) {
        std::vector<uint32_t> words(c.words, 7u);
        // The value count of 99 disagrees with the words on purpose, to show that it has no part
        // in how many bytes are read.
        const Bytes p = jt_test::rawPacket23(99, 0, c.bits, words);
        ReadResult r = readPacket(p, 2);
        ASSERT_TRUE(r.ok) << c.bits;
        EXPECT_EQ(r.consumed, static_cast<int64_t>(p.size())) << c.bits;
        // A null codec gives one residual per word whatever the value count says.
        Ints out;
        ASSERT_TRUE(decodePacket(r.packet, out, Null));
        EXPECT_EQ(out.size(), c.words) << c.bits;
    }
}

TEST_P(PacketRead, CodeTextLengthOfZeroOrLessFails) {
    for (int32_t bits : {0, -1, INT32_MIN})
        for (int layout : {2, 3}) {
            for (uint8_t type : {0, 1, 3}) {
                ByteWriter w;
                // The value count is 3 rather than 0 so that the read gets as far as the code text
                // length. Two words follow, so a failure cannot be put down to a file that simply
                // ends after the length.
                w.i32(3).u8(type).i32(bits).u32(1).u32(2);
                EXPECT_FALSE(readPacket(w.bytes(), layout).ok) << bits << " " << int(type);
            }
        }
}

// Both Huffman and arithmetic packets of layout 1 come back as EncodedDataHuffman, while the
// arithmetic codec has a class of its own in each of layouts 2 and 3. The ReadResult is a
// temporary, so the pointer from as() is only compared with null and never followed.
TEST_P(PacketRead, CodecClassesPerLayout) {
    const Ints v{1, 2, 3, 4, 5, 100, -3};
    EXPECT_NE(as<EncodedDataBitLength1>(readPacket(jt_test::packet(1, Codec::BitLength, v), 1)), nullptr);
    EXPECT_NE(as<EncodedDataHuffman>(readPacket(jt_test::packet(1, Codec::Huffman, v), 1)), nullptr);
    EXPECT_NE(as<EncodedDataHuffman>(readPacket(jt_test::packet(1, Codec::Arithmetic, v), 1)), nullptr);
    EXPECT_NE(as<EncodedDataBitLength2>(readPacket(jt_test::packet(2, Codec::BitLength, v), 2)), nullptr);
    EXPECT_NE(as<EncodedDataBitLength3>(readPacket(jt_test::packet(3, Codec::BitLength, v), 3)), nullptr);
    EXPECT_NE(as<EncodedDataArithmetic1>(readPacket(jt_test::packet(2, Codec::Arithmetic, v), 2)), nullptr);
    EXPECT_NE(as<EncodedDataArithmetic2>(readPacket(jt_test::packet(3, Codec::Arithmetic, v), 3)), nullptr);
    EXPECT_NE(as<EncodedDataChopper>(readPacket(jt_test::packet(2, Codec::Chopper, v), 2)), nullptr);
    EXPECT_NE(as<EncodedDataChopper>(readPacket(jt_test::packet(3, Codec::Chopper, v), 3)), nullptr);
    EXPECT_NE(as<EncodedDataMoveToFront>(readPacket(jt_test::packet(3, Codec::MoveToFront, v), 3)), nullptr);
}

TEST_P(PacketRead, UnknownCodecTypesReportAndFail) {
    struct Case { int layout; uint8_t type; };
    // The valid types depend on the layout: 4 is rejected in layout 1, although it marks a chopper
    // in layout 2. Type 5 is tried as unknown in layouts 1 and 2 but not in layout 3.
    for (Case c : {Case{1, 4}, Case{1, 5}, Case{1, 255}, Case{2, 2}, Case{2, 5}, Case{2, 6}, Case{3, 2}, Case{3, 6},
                   Case{3, 200}}) {
        ByteWriter w;
        // Layouts 2 and 3 put the value count before the type. It must not be 0 here, or the
        // packet would end before the type is looked at.
        if (c.layout != 1) w.i32(5);
        w.u8(c.type).i32(0);
        // Starts as true so that the false checked below can only come from the read.
        bool ok = true;
        const std::string err = stderrOf(w.bytes(), c.layout, ok);
        EXPECT_FALSE(ok);
        EXPECT_EQ(err, "Unknown CODEC Type! about " + std::to_string(c.type) + "\n");
    }
}

TEST_P(PacketRead, VersionPicksTheLayout) {
    const Ints v{3, 1, 4, 1, 5};
    struct Case { int major; int layout; };
    // The mapping does not simply rise with the version: 10 gives layout 3, but 11 goes back to
    // layout 2. Comparing the bytes used with the packet size also catches a layout that decodes
    // but stops in the wrong place.
    for (Case c : {Case{8, 1}, Case{9, 2}, Case{10, 3}, Case{11, 2}}) {
        const Bytes p = jt_test::packet(c.layout, Codec::BitLength, v);
        EncodedDataHandle h;
        int64_t used = 0;
        ASSERT_TRUE(readThrough(p, [&](DataReader& r) { return readPacketForVersion(r, h, c.major); }, &used));
        EXPECT_EQ(used, static_cast<int64_t>(p.size()));
        Ints out;
        ASSERT_TRUE(decodePacket(h, out, Null));
        EXPECT_EQ(out, v) << c.major;
    }
}

TEST_P(PacketRead, FailedDecodeReportsTheCodecType) {
    // A chopper whose halves differ in length: 3 high parts, 4 low parts.
    ByteWriter w;
    // Value count 3, type 4, Chop Bits 2, then an I32 and a U8 that come before the two nested
    // packets. With Chop Bits 0 those two fields are absent and the nested packet follows at once.
    w.i32(3).u8(4).u8(2).i32(0).u8(10);
    w.raw(jt_test::nullPacket23({1, 2, 3}));
    w.raw(jt_test::nullPacket23({1, 2, 3, 4}));
    ReadResult r = readPacket(w.bytes(), 2);
    // Each half is a valid packet by itself, so the read passes and the mismatch of 3 against 4
    // values shows up only in the decode.
    ASSERT_TRUE(r.ok);
    Ints out{9};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(decodePacket(r.packet, out, Lag1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed decode with myCodecType = 4\n");
    EXPECT_TRUE(out.empty());
}

TEST_P(PacketRead, EveryTruncationFails) {
    const Ints v{5, -3, 7, 7, 7, 7, 100000, 2, 2, 2, 1, 0, -9, 8};
    jt_test::EntropyOptions esc;
    esc.escapeAtMost = 1;
    const std::vector<std::pair<int, Bytes>> packets = {
        {1, jt_test::nullPacket1(v)},          {1, jt_test::bitLengthPacket1(v)},
        {1, jt_test::huffmanPacket1(v, esc)},  {1, jt_test::arithmeticPacket1(v, esc)},
        {2, jt_test::nullPacket23(v)},         {2, jt_test::packet(2, Codec::BitLength, v)},
        {2, jt_test::arithmeticPacket2(v, esc)}, {2, jt_test::packet(2, Codec::Chopper, v)},
        {3, jt_test::packet(3, Codec::BitLength, v)}, {3, jt_test::arithmeticPacket3(v, esc)},
        {3, jt_test::packet(3, Codec::Chopper, v)},   {3, jt_test::packet(3, Codec::MoveToFront, v)},
    };
    for (size_t k = 0; k < packets.size(); ++k) {
        const auto& [layout, bytes] = packets[k];
        Ints out;
        // The whole packet must decode to v and use up its bytes first; otherwise the failures of
        // the shortened copies below would prove nothing.
        ASSERT_TRUE(readDecode(bytes, layout, out)) << k;
        EXPECT_EQ(out, v) << k;
        // Covers each proper prefix, from an empty file to one byte short. The read itself has to
        // fail, not just a later decode.
        for (size_t n = 0; n < bytes.size(); ++n) {
            Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_FALSE(readPacket(cut, layout).ok) << "packet " << k << " cut at " << n;
        }
    }
}

TEST_P(PacketRead, CountsBeyondTheDataFailBeforeReserving) {
    // Layout 1 word count far beyond the file.
    {
        ByteWriter w;
        // The claim is 2147483647 words, about 8 GB, with four bytes behind it. The byte count, 4
        // times the word count, does not fit in 32 bits, so the comparison with the bytes left
        // needs wider arithmetic.
        w.u8(0).i32(0x7FFFFFFF).u32(1);
        EXPECT_FALSE(readPacket(w.bytes(), 1).ok);
        ByteWriter n;
        n.u8(0).i32(-5);
        EXPECT_FALSE(readPacket(n.bytes(), 1).ok);
    }
    // Layout 2/3 code text length beyond the file.
    for (int layout : {2, 3}) {
        // 0x7FFFFFFF bits round up to 67108864 words, of which only two are there. Adding 31
        // before dividing would overflow a 32-bit int.
        EXPECT_FALSE(readPacket(jt_test::rawPacket23(1, 0, 0x7FFFFFFF, {1, 2}), layout).ok);
        // Negative and absurd value counts.
        EXPECT_FALSE(readPacket(jt_test::rawPacket23(-1, 0, 32, {1}), layout).ok);
        EXPECT_FALSE(readPacket(jt_test::rawPacket23(0x7FFFFFFF, 1, 32, {1}), layout).ok);
    }
    // Layout 1 value count, out-of-band count and symbol count.
    jt_test::Packet1 p;
    // The same packet p is used for the rest of the test, changed a field or two at a time, so the
    // order of the steps matters.
    p.codecType = 1;
    p.codeTextLength = 8;
    p.codeText = {0};
    p.valueCount = 0x7FFFFFFF;
    EXPECT_FALSE(readPacket(jt_test::rawPacket1(p), 1).ok);
    p.valueCount = -2;
    EXPECT_FALSE(readPacket(jt_test::rawPacket1(p), 1).ok);
    jt_test::Table1 t;
    t.entries = {{0, 1, 5, 0}, {1, 1, 6, 0}};
    p.codecType = 2;
    p.valueCount = 1;
    p.contexts = jt_test::contexts1({t});
    p.outOfBandCount = -1;
    EXPECT_FALSE(readPacket(jt_test::rawPacket1(p), 1).ok);
    p.outOfBandCount = 0;
    // Only the out-of-band count has changed since the failure above, so this success shows that
    // the -1 was what got rejected.
    ASSERT_TRUE(readPacket(jt_test::rawPacket1(p), 1).ok);
    // The symbol count is tried with two tables; with one table the read above passed without the
    // test setting it. The last read differs only in a symbol count of 1, which pins the failure
    // on the huge count.
    p.contexts = jt_test::contexts1({t, t});
    p.symbolCount = 0x7FFFFFFF;
    EXPECT_FALSE(readPacket(jt_test::rawPacket1(p), 1).ok);
    p.symbolCount = 1;
    EXPECT_TRUE(readPacket(jt_test::rawPacket1(p), 1).ok);
}

TEST_P(PacketRead, NestingDeeperThanTheLimitFails) {
    // Choppers with Chop Bits 0 each replace themselves by the next packet.
    auto nested = [](int depth) {
        Bytes p = jt_test::nullPacket23({1, 2, 3});
        // The innermost null packet is level 1, so depth - 1 choppers go around it. A depth equal
        // to the limit must still pass and one more must fail.
        for (int i = 1; i < depth; ++i) p = jt_test::zeroChopPacket(3, p);
        return p;
    };
    Ints out;
    ASSERT_TRUE(readDecode(nested(limits::kMaxPacketDepth), 2, out));
    EXPECT_EQ(out, (Ints{1, 2, 3}));
    EXPECT_FALSE(readPacket(nested(limits::kMaxPacketDepth + 1), 2).ok);
    EXPECT_FALSE(readPacket(nested(1000), 3).ok);
    // Out-of-band packets nest the same way in layout 1.
    Bytes oob = jt_test::nullPacket1({4});
    jt_test::Table1 t;
    t.entries = {{-2, 1, 0, 0}, {0, 1, 1, 0}};
    // Each pass wraps the packet so far as the out-of-band packet of a new one, so the final
    // nesting is the null packet plus kMaxPacketDepth + 2 wrappers, beyond the limit. The
    // out-of-band count of 1 matches the single value each inner packet claims.
    for (int i = 0; i < limits::kMaxPacketDepth + 2; ++i) {
        jt_test::Packet1 p;
        p.codecType = 2;
        p.contexts = jt_test::contexts1({t});
        p.outOfBandCount = 1;
        p.outOfBandPacket = oob;
        p.codeTextLength = 1;
        p.valueCount = 1;
        p.codeText = {0x80000000u};
        oob = jt_test::rawPacket1(p);
    }
    EXPECT_FALSE(readPacket(oob, 1).ok);
}

TEST_P(PacketRead, ZeroChopBitsReplacesTheChopper) {
    const Ints v{10, 20, 30};
    for (int layout : {2, 3}) {
        ReadResult r = readPacket(jt_test::zeroChopPacket(3, jt_test::packet(layout, Codec::BitLength, v)), layout);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(as<EncodedDataChopper>(r), nullptr);
        // The two branches have unrelated pointer types, and the conditional operator needs a
        // common one, hence the casts to const void*.
        EXPECT_NE(layout == 2 ? static_cast<const void*>(as<EncodedDataBitLength2>(r))
                              : static_cast<const void*>(as<EncodedDataBitLength3>(r)),
                  nullptr);
        Ints out;
        ASSERT_TRUE(decodePacket(r.packet, out, Null));
        EXPECT_EQ(out, v);
        // A replacement with no values leaves the chopper, which decodes to none.
        ReadResult e = readPacket(jt_test::zeroChopPacket(3, jt_test::emptyPacket23()), layout);
        ASSERT_TRUE(e.ok);
        ASSERT_NE(as<EncodedDataChopper>(e), nullptr);
        // Value count, type, Chop Bits, then the nested packet, which is just its own zero value
        // count: 10 bytes.
        EXPECT_EQ(e.consumed, 4 + 1 + 1 + 4);
        ASSERT_TRUE(decodePacket(e.packet, out, Lag1));
        EXPECT_TRUE(out.empty());
    }
}

// Decoding must not use up or change the packet, or the second run would differ. The results are
// compared with each other and not with v, because v is written as residuals and Lag1 turns them
// into other values from index 4 on.
TEST_P(PacketRead, DecodeCanRunAgain) {
    const Ints v{4, 4, 4, 9, -2, 4, 4, 1 << 20};
    for (int layout : {1, 2, 3}) {
        ReadResult r = readPacket(jt_test::packet(layout, Codec::Arithmetic, v), layout);
        ASSERT_TRUE(r.ok);
        Ints a, b;
        ASSERT_TRUE(decodePacket(r.packet, a, Lag1));
        ASSERT_TRUE(decodePacket(r.packet, b, Lag1));
        EXPECT_EQ(a, b);
    }
}

TEST_P(PacketRead, CorruptedPacketsFailCleanly) {
    // Random byte changes in valid packets of every codec: each read and
    // decode ends, and a failed decode leaves no values behind. (Run under
    // the sanitizers this also shows that nothing reads outside its lists.)
    std::mt19937 rng(21);
    Ints v;
    // Every seventh value is a random 32-bit number and the others lie between -4 and 4, which
    // gives the codecs both frequent small values and rare large ones.
    for (int i = 0; i < 300; ++i) v.push_back(i % 7 == 0 ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % 9) - 4);
    jt_test::EntropyOptions esc;
    esc.escapeAtMost = 2;
    const std::vector<std::pair<int, Bytes>> packets = {
        {1, jt_test::bitLengthPacket1(v)},       {1, jt_test::huffmanPacket1(v, esc)},
        {1, jt_test::arithmeticPacket1(v, esc)}, {2, jt_test::packet(2, Codec::BitLength, v)},
        {2, jt_test::arithmeticPacket2(v, esc)}, {2, jt_test::packet(2, Codec::Chopper, v)},
        {3, jt_test::packet(3, Codec::BitLength, v)}, {3, jt_test::arithmeticPacket3(v, esc)},
        {3, jt_test::packet(3, Codec::MoveToFront, v)},
    };
    // Failed reads and decodes may print a message, so stderr is captured over the whole loop and
    // the text is dropped.
    testing::internal::CaptureStderr();
    int failed = 0, total = 0;
    for (const auto& [layout, bytes] : packets)
        for (int trial = 0; trial < 40; ++trial) {
            Bytes b = bytes;
            // Flips one bit, three times over. Two flips can hit the same bit and cancel out, and
            // a changed value bit may still decode, so a single trial is allowed to succeed.
            for (int k = 0; k < 3; ++k) b[rng() % b.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            ReadResult r = readPacket(b, layout);
            ++total;
            if (!r.ok) {
                ++failed;
                continue;
            }
            Ints out{1};
            if (!decodePacket(r.packet, out, Lag1)) {
                ++failed;
                EXPECT_TRUE(out.empty());
            }
        }
    testing::internal::GetCapturedStderr();
    // At least one of the 360 trials has to fail, or the changes would not have reached the error
    // paths at all.
    EXPECT_GT(failed, 0);
    EXPECT_LE(failed, total);
}
