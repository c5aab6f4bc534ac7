// The chopper (high and low parts in two nested packets, plus a bias) and
// the move-to-front codec of layout 3.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/ByteOrderTest.h"
#include "tests/codecs/PacketFixture.h"

using namespace codec_test;
using namespace jt_toolkit;
using jt_test::ByteWriter;
using jt_test::Codec;

namespace {

// Value Count 2, CODEC Type 4, Chop Bits, Value Bias, Value Span Bits, halves.
Bytes chopper(uint8_t chop, uint8_t span, int32_t bias, const Bytes& msb, const Bytes& lsb) {
    ByteWriter w;
    w.i32(2).u8(4).u8(chop).i32(bias).u8(span).raw(msb).raw(lsb);
    return w.bytes();
}

} // namespace

// Runs in both byte orders: the fixtures are written in the parameter's order.
class Chopper : public jt_test::EachByteOrder {};
JT_EACH_BYTE_ORDER(Chopper);

TEST_P(Chopper, WorkedExample) {
    // High 1, 2; low 3, 0; span 10, chop 2: shift 8; bias 100 -> 359, 612.
    for (int layout : {2, 3}) {
        const Bytes p = chopper(2, 10, 100, jt_test::nullPacket23({1, 2}), jt_test::nullPacket23({3, 0}));
        Ints out;
        ASSERT_TRUE(readDecode(p, layout, out));
        EXPECT_EQ(out, (Ints{359, 612}));
    }
    // The writer splits the same way.
    const Bytes w = jt_test::chopperPacket(2, {359, 612}, 2, 10, 100, Codec::Null, Codec::Null);
    EXPECT_EQ(w, chopper(2, 10, 100, jt_test::nullPacket23({1, 2}), jt_test::nullPacket23({3, 0})));
}

TEST_P(Chopper, LowPartIsOredNotAdded) {
    const Bytes p = chopper(1, 4, 0, jt_test::nullPacket23({1, 1}), jt_test::nullPacket23({8, 15}));
    Ints out;
    ASSERT_TRUE(readDecode(p, 2, out));
    EXPECT_EQ(out, (Ints{8, 15})); // 8 | 8, 8 | 15
}

TEST_P(Chopper, NestedPacketsFollowTheLayoutAroundThem) {
    // Layout-3 bit-length halves inside a layout-3 chopper (real files of
    // major version 10); the same bytes read as layout 2 decode otherwise.
    const Ints v{1000, 1001, 1003, 1000, 1200, 999};
    const Bytes p3 = jt_test::chopperPacket(3, v, 4, 9, 900, Codec::BitLength, Codec::BitLength);
    Ints out;
    ASSERT_TRUE(readDecode(p3, 3, out));
    EXPECT_EQ(out, v);
    // A layout-3 move-to-front half is only known inside layout 3.
    const Bytes mtf = jt_test::chopperPacket(3, v, 4, 9, 900, Codec::MoveToFront, Codec::Arithmetic);
    ASSERT_TRUE(readDecode(mtf, 3, out));
    EXPECT_EQ(out, v);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(readPacket(mtf, 2).ok);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown CODEC Type! about 5\n");
    // Layout 2 keeps layout-2 halves.
    const Bytes p2 = jt_test::chopperPacket(2, v, 4, 9, 900, Codec::BitLength, Codec::Arithmetic);
    ASSERT_TRUE(readDecode(p2, 2, out));
    EXPECT_EQ(out, v);
}

TEST_P(Chopper, MalformedFails) {
    const Bytes hi = jt_test::nullPacket23({1, 2}), lo = jt_test::nullPacket23({3, 0});
    // Span below the chop bits; shift of 32 or more.
    EXPECT_TRUE(readsButFailsDecode(chopper(5, 4, 0, hi, lo), 2));
    EXPECT_TRUE(readsButFailsDecode(chopper(1, 33, 0, hi, lo), 2));
    EXPECT_TRUE(readsButFailsDecode(chopper(1, 200, 0, hi, lo), 2));
    Ints out;
    ASSERT_TRUE(readDecode(chopper(1, 32, 0, hi, lo), 2, out)); // shift 31 still means something
    EXPECT_EQ(out, (Ints{static_cast<int32_t>(0x80000003u), 0}));
    // Halves of 3 and 4 values.
    EXPECT_TRUE(readsButFailsDecode(chopper(2, 10, 0, jt_test::nullPacket23({1, 2, 3}),
                                            jt_test::nullPacket23({1, 2, 3, 4})),
                                    2));
    // A half that fails to decode: bit-length variable mode with no
    // adjustment and no run-length bits.
    const Bytes badHalf = jt_test::rawPacket23(5, 1, 8, {0x80000000u}); // variable mode, A = R = 0
    EXPECT_TRUE(readsButFailsDecode(chopper(2, 10, 0, hi, badHalf), 2));
}

TEST_P(Chopper, TwoEmptyHalvesDecodeToNothing) {
    Ints out{1};
    ASSERT_TRUE(readDecode(chopper(2, 10, 5, jt_test::emptyPacket23(), jt_test::emptyPacket23()), 2, out));
    EXPECT_TRUE(out.empty());
}

// Runs in both byte orders: the fixtures are written in the parameter's order.
class MoveToFront : public jt_test::EachByteOrder {};
JT_EACH_BYTE_ORDER(MoveToFront);

TEST_P(MoveToFront, WindowMovesValuesToTheFront) {
    // Window values 7, 8, 9; offsets: -1 (7), -1 (8: [8 7]), 1 (7: [7 8]),
    // -1 (9: [9 7 8]), 2 (8: [8 9 7]), 0 (8).
    ByteWriter w;
    w.i32(6).u8(5).raw(jt_test::nullPacket23({7, 8, 9})).raw(jt_test::nullPacket23({-1, -1, 1, -1, 2, 0}));
    Ints out;
    ASSERT_TRUE(readDecode(w.bytes(), 3, out));
    EXPECT_EQ(out, (Ints{7, 8, 7, 9, 8, 8}));
    // The writer codes the same streams.
    Ints values, offsets;
    jt_test::moveToFrontStreams(out, values, offsets);
    EXPECT_EQ(values, (Ints{7, 8, 9}));
    EXPECT_EQ(offsets, (Ints{-1, -1, 1, -1, 2, 0}));
}

TEST_P(MoveToFront, WindowHoldsSixteenValues) {
    // 17 new values push the first out: offset 15 is then the second value.
    Ints values, offsets(17, -1);
    for (int i = 0; i < 17; ++i) values.push_back(100 + i);
    offsets.push_back(15);
    ByteWriter w;
    w.i32(18).u8(5).raw(jt_test::nullPacket23(values)).raw(jt_test::nullPacket23(offsets));
    Ints out;
    ASSERT_TRUE(readDecode(w.bytes(), 3, out));
    EXPECT_EQ(out.back(), 101);
    // Offset 16 is past the window.
    offsets.back() = 16;
    ByteWriter bad;
    bad.i32(18).u8(5).raw(jt_test::nullPacket23(values)).raw(jt_test::nullPacket23(offsets));
    EXPECT_TRUE(readsButFailsDecode(bad.bytes(), 3));
}

TEST_P(MoveToFront, MalformedFails) {
    auto mtf = [](int32_t count, const Ints& values, const Ints& offsets) {
        ByteWriter w;
        w.i32(count).u8(5).raw(jt_test::nullPacket23(values)).raw(jt_test::nullPacket23(offsets));
        return w.bytes();
    };
    EXPECT_TRUE(readsButFailsDecode(mtf(2, {1}, {-1, -1}), 3));    // no window value left
    EXPECT_TRUE(readsButFailsDecode(mtf(2, {1}, {-1, 1}), 3));     // past the window's size
    EXPECT_TRUE(readsButFailsDecode(mtf(2, {1, 2}, {-1, -2}), 3)); // below -1
    EXPECT_TRUE(readsButFailsDecode(mtf(3, {1, 2}, {-1, -1}), 3)); // fewer offsets than values
    EXPECT_TRUE(readsButFailsDecode(mtf(1, {1}, {0}), 3));         // offset into the empty window
}

TEST_P(MoveToFront, RoundTrips) {
    std::mt19937 rng(3);
    Ints v;
    for (int i = 0; i < 3000; ++i) {
        const uint32_t k = rng() % 10;
        v.push_back(k < 7 ? static_cast<int32_t>(rng() % 12) : static_cast<int32_t>(rng()));
    }
    for (Codec c : {Codec::Null, Codec::BitLength, Codec::Arithmetic, Codec::Chopper}) {
        Ints out;
        ASSERT_TRUE(readDecode(jt_test::moveToFrontPacket3(v, c, c), 3, out));
        EXPECT_EQ(out, v);
    }
}

TEST_P(Chopper, RoundTripsOverTheFullRange) {
    std::mt19937 rng(9);
    Ints v;
    for (int i = 0; i < 1000; ++i) v.push_back(static_cast<int32_t>(rng()));
    v.push_back(INT32_MIN);
    v.push_back(INT32_MAX);
    for (int layout : {2, 3}) {
        Ints out;
        ASSERT_TRUE(readDecode(jt_test::packet(layout, Codec::Chopper, v), layout, out));
        EXPECT_EQ(out, v);
        ASSERT_TRUE(readDecode(jt_test::chopperPacket(layout, v, 16, 32, INT32_MIN, Codec::Arithmetic, Codec::Null),
                               layout, out));
        EXPECT_EQ(out, v);
    }
}
