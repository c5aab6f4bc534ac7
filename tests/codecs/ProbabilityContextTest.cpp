// The bit field reader and the three probability context table layouts.
#include <gtest/gtest.h>

#include "tests/support/ByteOrderTest.h"
#include "jt_toolkit/codecs/BitFieldReader.h"
#include "jt_toolkit/codecs/ProbabilityContext.h"
#include "tests/codecs/PacketFixture.h"

using namespace codec_test;
using namespace jt_toolkit;
using jt_test::BitWriter;
using jt_test::ByteWriter;

namespace {

bool read1(const Bytes& b, std::vector<ProbabilityContext1>& out, int64_t* used = nullptr) {
    return readThrough(b, [&](DataReader& r) { return readContexts1(r, out); }, used);
}
bool read2(const Bytes& b, ProbabilityContext2& out, int64_t* used = nullptr) {
    return readThrough(b, [&](DataReader& r) { return readContext2(r, out); }, used);
}
bool read3(const Bytes& b, ProbabilityContext3& out, int64_t* used = nullptr) {
    return readThrough(b, [&](DataReader& r) { return readContext3(r, out); }, used);
}

} // namespace

// Runs in both byte orders: the fixtures are written in the parameter's order.
class BitFieldReaderOrders : public jt_test::EachByteOrder {};
JT_EACH_BYTE_ORDER(BitFieldReaderOrders);

TEST_P(BitFieldReaderOrders, FieldsCrossBytesMostSignificantFirst) {
    // 1011 0011 1100 0101 0000 1111 1000 0001 ...
    const Bytes bytes{0xB3, 0xC5, 0x0F, 0x81, 0xFF, 0x00, 0x12, 0x34, 0x56};
    readThrough(bytes, [](DataReader& r) {
        BitFieldReader b(r);
        EXPECT_TRUE(b.ensureBits(3));
        EXPECT_EQ(b.bytesFetched(), 1);
        EXPECT_EQ(b.readBits(3), 5u);      // 101
        EXPECT_EQ(b.readBits(0), 0u);
        EXPECT_TRUE(b.ensureBits(12));     // 5 buffered, fetch (12 - 5 + 7) / 8 = 1
        EXPECT_EQ(b.bytesFetched(), 2);
        EXPECT_EQ(b.readBits(12), 0x9E2u); // 1 0011 1100 010
        EXPECT_TRUE(b.ensureBits(4));
        EXPECT_EQ(b.readSignedBits(4), -8); // last bit of 0xC5, top 3 of 0x0F: 1000
        EXPECT_TRUE(b.ensureBits(32));
        EXPECT_EQ(b.readSignedBits(32), static_cast<int32_t>(0x7C0FF800u)); // 01111 10000001 11111111 00000000 000
        EXPECT_FALSE(b.overrun());
        EXPECT_EQ(b.readBits(32), 0u); // not made available
        EXPECT_TRUE(b.overrun());
        EXPECT_FALSE(b.ensureBits(64)); // passes the data
        return true;
    });
}

// Fields of every width from 0 to 32 at every bit offset, read back from
// bytes fetched in one go (where most fields have eight bytes after them)
// and fetched field by field (where every field is among the last bytes).
TEST_P(BitFieldReaderOrders, EveryWidthAtEveryOffsetReadsAsWritten) {
    struct Field {
        uint32_t value;
        int width;
    };
    std::vector<Field> fields;
    BitWriter w;
    uint32_t x = 12345;
    for (int round = 0; round < 8; ++round)
        for (int width = 0; width <= 32; ++width) {
            x = x * 1103515245u + 12345u;
            const uint32_t value = width == 0 ? 0u : width == 32 ? x : x & ((1u << width) - 1u);
            fields.push_back({value, width});
            w.bits(value, width);
            // Offsets move by 1 to 7 bits between rounds, so each width
            // starts at every offset of its byte.
            if (width == 32) w.bits(0, 1 + round % 7);
        }
    const int64_t bitCount = w.bitCount();
    const Bytes bytes = w.toBytes();
    for (const bool allAtOnce : {true, false}) {
        SCOPED_TRACE(allAtOnce ? "all at once" : "field by field");
        readThrough(bytes, [&](DataReader& r) {
            BitFieldReader b(r);
            if (allAtOnce) {
                EXPECT_TRUE(b.ensureBits(bitCount));
            }
            int64_t at = 0;
            for (size_t i = 0; i < fields.size(); ++i) {
                const Field& f = fields[i];
                if (!allAtOnce) {
                    EXPECT_TRUE(b.ensureBits(f.width));
                }
                const uint32_t got = (i % 2 == 0) ? b.readBits(f.width)
                                                  : static_cast<uint32_t>(b.readSignedBits(f.width));
                uint32_t expect = f.value;
                if (i % 2 == 1 && f.width > 0 && f.width < 32 && (f.value >> (f.width - 1)) != 0)
                    expect |= ~0u << f.width; // sign-extended
                EXPECT_EQ(got, expect) << "field " << i << " width " << f.width << " at bit " << at;
                at += f.width;
                if (f.width == 32) {
                    const int pad = 1 + static_cast<int>((i / 33) % 7);
                    if (!allAtOnce) {
                        EXPECT_TRUE(b.ensureBits(pad));
                    }
                    EXPECT_EQ(b.readBits(pad), 0u);
                    at += pad;
                }
            }
            EXPECT_FALSE(b.overrun());
            EXPECT_EQ(b.bitsAvailable(), 8 * int64_t(bytes.size()) - bitCount);
            return true;
        });
    }
}

// Runs in both byte orders: the fixtures are written in the parameter's order.
class ProbabilityContext : public jt_test::EachByteOrder {};
JT_EACH_BYTE_ORDER(ProbabilityContext);

TEST_P(ProbabilityContext, Layout1TableCountZeroTakesOneByte) {
    std::vector<ProbabilityContext1> t(3);
    int64_t used = 0;
    ASSERT_TRUE(read1({0, 0xAA, 0xBB}, t, &used));
    EXPECT_TRUE(t.empty());
    EXPECT_EQ(used, 1);
}

TEST_P(ProbabilityContext, Layout1OneEntryOfWidthsSixIsFourteenBytes) {
    jt_test::Table1 t;
    t.entries = {{5, 9, 40, 3}};
    t.symbolBits = t.occurrenceBits = t.valueBits = t.nextContextBits = 6;
    t.minimumValue = -10;
    const Bytes b = jt_test::contexts1({t});
    ASSERT_EQ(b.size(), 1u + 14);
    std::vector<ProbabilityContext1> out;
    int64_t used = 0;
    ASSERT_TRUE(read1(b, out, &used));
    EXPECT_EQ(used, 15);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].entries.size(), 1u);
    const ProbabilityEntry1& e = out[0].entries[0];
    EXPECT_EQ(e.symbol, 5);
    EXPECT_EQ(e.occurrenceCount, 9);
    EXPECT_EQ(e.cumulativeCount, 0);
    EXPECT_EQ(e.value, 40);
    EXPECT_EQ(e.nextContext, 3);
}

TEST_P(ProbabilityContext, Layout1TablesFollowBitByBit) {
    // Table 0: 88 header bits + 2 entries of 6 bits = 100; table 1: 50 header
    // bits, no entries. 150 bits: 19 bytes, not 13 + 7.
    jt_test::Table1 t0, t1;
    t0.entries = {{0, 3, 7, 1}, {1, 4, 8, 0}};
    t0.symbolBits = 2;
    t0.occurrenceBits = 2;
    t0.valueBits = 1;
    t0.nextContextBits = 1;
    t0.minimumValue = 7;
    const Bytes b = jt_test::contexts1({t0, t1});
    ASSERT_EQ(b.size(), 1u + 19);
    // Table 0 ends inside byte 13 of the bit data; table 1 starts right there:
    // its Entry Count (0) follows bit 100 directly.
    std::vector<ProbabilityContext1> out;
    int64_t used = 0;
    ASSERT_TRUE(read1(b, out, &used));
    EXPECT_EQ(used, 20);
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0].entries.size(), 2u);
    EXPECT_EQ(out[0].entries[1].cumulativeCount, 3);
    EXPECT_EQ(out[0].entries[1].value, 8);
    EXPECT_EQ(out[0].entries[0].nextContext, 1);
    EXPECT_TRUE(out[1].entries.empty());
}

TEST_P(ProbabilityContext, Layout1LaterTablesTakeTheirValuesFromTable0BySymbol) {
    // Tables 1 and on store no Value field; an entry there stands for the
    // value of the table-0 entry with its symbol (the first one when table 0
    // names a symbol twice), 0 when table 0 has no such symbol.
    jt_test::Table1 t0, t1, t2;
    t0.entries = {{0, 1, 100, 1}, {1, 2, 200, 1}, {-2, 1, 7, 0}, {1, 1, 300, 0}};
    t0.minimumValue = -50;
    t1.entries = {{-2, 5, 0, 0}, {3, 6, 0, 0}, {1, 7, 0, 1}, {0, 1, 0, 2}};
    t2.entries = {{0, 2, 0, 0}};
    const Bytes b = jt_test::contexts1({t0, t1, t2});
    std::vector<ProbabilityContext1> out;
    ASSERT_TRUE(read1(b, out));
    ASSERT_EQ(out.size(), 3u);
    ASSERT_EQ(out[0].entries.size(), 4u);
    EXPECT_EQ(out[0].entries[1].value, 200);
    ASSERT_EQ(out[1].entries.size(), 4u);
    EXPECT_EQ(out[1].entries[0].symbol, -2);
    EXPECT_EQ(out[1].entries[0].value, 7);
    EXPECT_EQ(out[1].entries[1].value, 0); // symbol 3: not in table 0
    EXPECT_EQ(out[1].entries[2].value, 200); // symbol 1: the first table-0 entry with it
    EXPECT_EQ(out[1].entries[3].value, 100);
    EXPECT_EQ(out[1].entries[2].cumulativeCount, 11);
    EXPECT_EQ(out[1].entries[3].nextContext, 2);
    ASSERT_EQ(out[2].entries.size(), 1u);
    EXPECT_EQ(out[2].entries[0].value, 100);
}

TEST_P(ProbabilityContext, EntriesOfNoBitsArePaidLikeValues) {
    // Found by the packet fuzz target: a layout-1 packet of 146 bytes whose
    // four tables claimed 2^20 entries of no bits each took seconds and
    // 190 MB to read and decode. Such entries are now paid like values: all
    // tables of a set together hold at most 256 per byte still to come.
    jt_test::Table1 z;
    z.symbolBits = z.occurrenceBits = z.valueBits = z.nextContextBits = 0;
    z.entryCount = 1u << 20;
    std::vector<ProbabilityContext1> out;
    EXPECT_FALSE(read1(jt_test::contexts1({z, z, z, z}), out));
    EXPECT_FALSE(read1(jt_test::contexts1({z}), out));
    // The same count with the bytes to code it still to come: one table is
    // read, two such tables are one too many.
    const auto padded = [](Bytes b, size_t n) {
        b.insert(b.end(), n, 0);
        return b;
    };
    ASSERT_TRUE(read1(padded(jt_test::contexts1({z}), 4096), out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].entries.size(), size_t(1) << 20);
    EXPECT_FALSE(read1(padded(jt_test::contexts1({z, z}), 4096), out));
    // A few such entries at the very end of the data are read.
    z.entryCount = 100;
    ASSERT_TRUE(read1(jt_test::contexts1({z, z}), out));
    EXPECT_EQ(out.size(), 2u);
    // And they are charged to the segment's value budget.
    {
        limits::ValueBudget budget(199);
        EXPECT_FALSE(read1(padded(jt_test::contexts1({z, z}), 64), out));
    }
    {
        limits::ValueBudget budget(200);
        EXPECT_TRUE(read1(padded(jt_test::contexts1({z, z}), 64), out));
        EXPECT_EQ(budget.left(), 0);
    }
    // Layout 2: the one table is paid the same way.
    jt_test::Table2 z2;
    z2.symbolBits = z2.occurrenceBits = z2.valueBits = 0;
    z2.entryCount = 60000;
    ProbabilityContext2 o2;
    EXPECT_FALSE(read2(jt_test::context2(z2), o2));
    EXPECT_TRUE(read2(padded(jt_test::context2(z2), 300), o2));
    EXPECT_EQ(o2.entries.size(), 60000u);
}

TEST_P(ProbabilityContext, SymbolBitsZeroMakesEveryEntryAnEscape) {
    jt_test::Table2 t;
    t.entries = {{-2, 1, 4}, {-2, 2, 5}};
    t.symbolBits = 0;
    ProbabilityContext2 out;
    ASSERT_TRUE(read2(jt_test::context2(t), out));
    ASSERT_EQ(out.entries.size(), 2u);
    EXPECT_EQ(out.entries[0].symbol, -2);
    EXPECT_EQ(out.entries[1].symbol, -2);
    EXPECT_EQ(out.totalCount, 3);
}

TEST_P(ProbabilityContext, Layout2Fields) {
    jt_test::Table2 t;
    t.entries = {{0, 10, -5}, {-2, 3, 0}, {1, 7, 1000}};
    ProbabilityContext2 out;
    int64_t used = 0;
    const Bytes b = jt_test::context2(t);
    ASSERT_TRUE(read2(b, out, &used));
    EXPECT_EQ(used, static_cast<int64_t>(b.size()));
    ASSERT_EQ(out.entries.size(), 3u);
    EXPECT_EQ(out.entries[0].value, -5);
    EXPECT_EQ(out.entries[1].symbol, -2);
    EXPECT_EQ(out.entries[2].value, 1000);
    EXPECT_EQ(out.entries[2].cumulativeCount, 13);
    EXPECT_EQ(out.totalCount, 20);
}

TEST_P(ProbabilityContext, Layout3ValuesAreUnsignedOffsets) {
    // Value Bits 7 and a stored field of 127: Minimum Value + 127 (real files),
    // not Minimum Value - 1.
    BitWriter b;
    b.bits(2, 16);
    b.bits(4, 6);
    b.bits(7, 7);
    b.bits(uint32_t(-100), 32);
    b.bit(0);
    b.bits(9, 4);
    b.bits(127, 7);
    b.bit(1);
    b.bits(6, 4);
    b.bits(0, 7);
    ProbabilityContext3 out;
    int64_t used = 0;
    ASSERT_TRUE(read3(b.toBytes(), out, &used));
    EXPECT_EQ(used, (61 + 2 * 12 + 7) / 8);
    ASSERT_EQ(out.entries.size(), 2u);
    EXPECT_EQ(out.entries[0].value, 27);
    EXPECT_FALSE(out.entries[0].escape);
    EXPECT_EQ(out.entries[0].occurrenceCount, 9);
    EXPECT_TRUE(out.entries[1].escape);
    EXPECT_EQ(out.entries[1].value, -100);
    EXPECT_EQ(out.entries[1].cumulativeCount, 9);
    EXPECT_EQ(out.totalCount, 15);
}

TEST_P(ProbabilityContext, EntryCountZeroFetchesNoEntryBytes) {
    jt_test::Table2 t;
    ProbabilityContext2 out;
    int64_t used = 0;
    ASSERT_TRUE(read2(jt_test::context2(t), out, &used));
    EXPECT_EQ(used, 9); // 66 bits
    jt_test::Table3 t3;
    ProbabilityContext3 out3;
    ASSERT_TRUE(read3(jt_test::context3(t3), out3, &used));
    EXPECT_EQ(used, 8); // 61 bits
}

TEST_P(ProbabilityContext, MalformedTablesFail) {
    // Field widths above 32.
    {
        jt_test::Table1 t;
        t.entries = {{0, 1, 0, 0}};
        t.occurrenceBits = 33;
        std::vector<ProbabilityContext1> out;
        EXPECT_FALSE(read1(jt_test::contexts1({t}), out));
        jt_test::Table2 t2;
        t2.entries = {{0, 1, 0}};
        t2.valueBits = 40;
        ProbabilityContext2 o2;
        EXPECT_FALSE(read2(jt_test::context2(t2), o2));
        jt_test::Table3 t3;
        t3.entries = {{false, 1, 0}};
        t3.valueBits = 100;
        ProbabilityContext3 o3;
        EXPECT_FALSE(read3(jt_test::context3(t3), o3));
    }
    // Entry counts beyond the remaining bytes, and huge counts of 0-bit entries.
    {
        jt_test::Table1 t;
        t.entries = {{0, 1, 0, 0}};
        t.entryCount = 0xFFFFFFFFu;
        std::vector<ProbabilityContext1> out;
        EXPECT_FALSE(read1(jt_test::contexts1({t}), out));
        jt_test::Table1 z;
        z.symbolBits = z.occurrenceBits = z.valueBits = z.nextContextBits = 0;
        z.entryCount = 0xFFFFFFFFu;
        EXPECT_FALSE(read1(jt_test::contexts1({z}), out));
        jt_test::Table2 t2;
        t2.entries = {{0, 1, 0}};
        t2.entryCount = 60000;
        ProbabilityContext2 o2;
        EXPECT_FALSE(read2(jt_test::context2(t2), o2));
        jt_test::Table3 t3;
        t3.entries = {{false, 1, 0}};
        t3.entryCount = 60000;
        ProbabilityContext3 o3;
        EXPECT_FALSE(read3(jt_test::context3(t3), o3));
    }
    // Every truncation of a valid table set fails.
    {
        jt_test::Table1 t0, t1;
        t0.entries = {{0, 3, 7, 1}, {1, 4, 8, 0}};
        t1.entries = {{0, 1, 0, 0}};
        const Bytes b = jt_test::contexts1({t0, t1});
        for (size_t n = 0; n < b.size(); ++n) {
            std::vector<ProbabilityContext1> out;
            EXPECT_FALSE(read1(Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)), out)) << n;
        }
    }
}
