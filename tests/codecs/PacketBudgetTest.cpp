// The value budget of a segment read (limits::ValueBudget): every count a
// packet claims is charged to it, so the packets of one segment together
// cannot claim more values than its bytes allow, however many of them there
// are. Without the budget a segment of many packets of width-0 values could
// make the decoding work grow with the number of packets times the bytes
// left in the file.
#include <gtest/gtest.h>

#include <vector>

#include "PacketFixture.h"

using namespace jt_toolkit;
using codec_test::Bytes;
using codec_test::Ints;

namespace {

// A layout-2 bit-length packet of count equal values: fixed width 0, so its
// code text holds only the minimum and maximum, whatever the count.
Bytes constantPacket(int32_t count) {
    return jt_test::bitLengthPacket2(Ints(static_cast<size_t>(count), 7), jt_test::BitLengthMode::Fixed);
}

// Reads the packets in bytes one after another (followed by padding, so the
// per-packet check against the bytes left passes) and decodes each; the
// number read and decoded before the first failure.
int readAll(const std::vector<Bytes>& packets) {
    Bytes bytes;
    for (const Bytes& p : packets) bytes.insert(bytes.end(), p.begin(), p.end());
    bytes.insert(bytes.end(), 4096, 0);
    int done = 0;
    codec_test::readThrough(bytes, [&](DataReader& reader) {
        for (size_t i = 0; i < packets.size(); ++i) {
            EncodedDataHandle packet;
            std::vector<int32_t> values;
            if (!readPacket2(reader, packet) || !decodePacket(packet, values, Null)) return false;
            if (values != Ints(values.size(), 7) || values.empty()) return false;
            ++done;
        }
        return true;
    });
    return done;
}

} // namespace

TEST(PacketBudget, ChargesAreTakenInTurnAndRestored) {
    EXPECT_TRUE(limits::ValueBudget::charge(int64_t(1) << 40)); // no budget installed
    EXPECT_EQ(limits::ValueBudget::remaining(), INT64_MAX);
    {
        limits::ValueBudget outer(100);
        EXPECT_TRUE(limits::ValueBudget::charge(60));
        EXPECT_EQ(limits::ValueBudget::remaining(), 40);
        EXPECT_FALSE(limits::ValueBudget::charge(41));
        EXPECT_EQ(outer.left(), 40);
        EXPECT_FALSE(limits::ValueBudget::charge(-1));
        {
            limits::ValueBudget inner(5); // the innermost one counts
            EXPECT_FALSE(limits::ValueBudget::charge(6));
            EXPECT_TRUE(limits::ValueBudget::charge(5));
        }
        EXPECT_TRUE(limits::ValueBudget::charge(40));
        EXPECT_EQ(outer.left(), 0);
    }
    EXPECT_TRUE(limits::ValueBudget::charge(int64_t(1) << 40));
    EXPECT_EQ(limits::ValueBudget::forSegment(10), 10 * limits::kMaxValuesPerByte);
    EXPECT_EQ(limits::ValueBudget::forSegment(-3), 0);
}

TEST(PacketBudget, PacketsOfOneSegmentShareIt) {
    const std::vector<Bytes> three = {constantPacket(3000), constantPacket(3000), constantPacket(3000)};
    for (const Bytes& p : three) ASSERT_LT(p.size(), 40u); // far more values than bytes
    EXPECT_EQ(readAll(three), 3);
    {
        limits::ValueBudget budget(9000);
        EXPECT_EQ(readAll(three), 3);
    }
    {
        limits::ValueBudget budget(8999);
        EXPECT_EQ(readAll(three), 2);
    }
    {
        limits::ValueBudget budget(2999);
        EXPECT_EQ(readAll(three), 0);
    }
}
