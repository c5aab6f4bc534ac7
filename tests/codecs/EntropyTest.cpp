// Huffman (layout 1) and arithmetic (all layouts) codecs: the trees the
// format's queue builds, the 16-bit decoder's first steps, escapes through
// the out-of-band packet, table switching, and malformed code text.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <random>
#include <string>

#include "tests/support/ByteOrderTest.h"
#include "jt_toolkit/codecs/Arithmetic.h"
#include "jt_toolkit/codecs/Huffman.h"
#include "tests/codecs/PacketFixture.h"
#include "jt_toolkit/io/Diagnostics.h"

using namespace codec_test;
using namespace jt_toolkit;
using jt_test::BitWriter;
using jt_test::Table1;

namespace {

ProbabilityContext1 tableOf(const std::vector<int32_t>& counts) {
    ProbabilityContext1 t;
    int32_t cum = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        ProbabilityEntry1 e;
        e.symbol = static_cast<int32_t>(i);
        e.occurrenceCount = counts[i];
        e.cumulativeCount = cum;
        e.value = 100 + static_cast<int32_t>(i);
        cum += counts[i];
        t.entries.push_back(e);
    }
    return t;
}

std::string codeOf(const HuffmanNode& n) {
    std::string s;
    for (int i = n.codeLength - 1; i >= 0; --i) s += ((n.code >> i) & 1u) ? '1' : '0';
    return s;
}

// A layout-1 packet of the given type over tables and code text.
Bytes packet1(uint8_t type, const std::vector<Table1>& tables, const jt_test::CodeText& code, int32_t valueCount,
              const jt_test::Ints& outOfBand = {}, std::optional<int32_t> symbolCount = {}) {
    jt_test::Packet1 p;
    p.codecType = type;
    p.contexts = jt_test::contexts1(tables);
    p.outOfBandCount = static_cast<int32_t>(outOfBand.size());
    if (!outOfBand.empty()) p.outOfBandPacket = jt_test::nullPacket1(outOfBand);
    p.codeTextLength = code.bitCount;
    p.valueCount = valueCount;
    if (tables.size() > 1) p.symbolCount = symbolCount ? *symbolCount : valueCount;
    p.codeText = code.words;
    return jt_test::rawPacket1(p);
}

// A layout-1 table of these entries.
Table1 table1(std::vector<jt_test::Entry1> entries) {
    Table1 t;
    t.entries = std::move(entries);
    return t;
}

// A layout-1 packet decoded alone, and turn about with a copy of itself,
// gives the expected values each time.
void expectAloneAndPaired(const Bytes& packet, const Ints& expected) {
    Ints out;
    ASSERT_TRUE(readDecode(packet, 1, out));
    EXPECT_EQ(out, expected);
    const ReadResult a = readPacket(packet, 1), b = readPacket(packet, 1);
    ASSERT_TRUE(a.ok && b.ok);
    Ints outA, outB;
    ASSERT_TRUE(decodePacketPair(a.packet, outA, Null, b.packet, outB, Null));
    EXPECT_EQ(outA, expected);
    EXPECT_EQ(outB, expected);
}

jt_test::CodeText bits(const char* text) {
    BitWriter b;
    for (const char* p = text; *p; ++p)
        if (*p == '0' || *p == '1') b.bit(*p - '0');
    return jt_test::codeTextOf(b);
}

Ints realistic(std::mt19937& rng, size_t n) {
    Ints v;
    while (v.size() < n) {
        const uint32_t k = rng() % 100;
        if (k < 70) v.push_back(static_cast<int32_t>(rng() % 5) - 2);
        else if (k < 90) v.insert(v.end(), 1 + rng() % 30, 0);
        else if (k < 97) v.push_back(-static_cast<int32_t>(rng() % 1000));
        else v.push_back(static_cast<int32_t>(rng()));
    }
    return v;
}

} // namespace

// Runs in both byte orders: the fixtures are written in the parameter's order.
class Huffman : public jt_test::EachByteOrder {};
JT_EACH_BYTE_ORDER(Huffman);

TEST_P(Huffman, TreeOfFiveTwoTwo) {
    const HuffmanTree t = buildHuffmanTree(tableOf({5, 2, 2}));
    ASSERT_GE(t.root, 0);
    const HuffmanNode& root = t.nodes[static_cast<size_t>(t.root)];
    EXPECT_EQ(root.count, 9);
    EXPECT_EQ(root.child0, 0); // A
    const HuffmanNode& bc = t.nodes[static_cast<size_t>(root.child1)];
    EXPECT_EQ(bc.count, 4);
    EXPECT_EQ(bc.child1, 1); // B
    EXPECT_EQ(bc.child0, 2); // C
    EXPECT_EQ(codeOf(t.nodes[0]), "0");
    EXPECT_EQ(codeOf(t.nodes[1]), "11");
    EXPECT_EQ(codeOf(t.nodes[2]), "10");
    // The writer builds the same code on its own.
    Table1 w;
    w.entries = {{0, 5, 100, 0}, {1, 2, 101, 0}, {2, 2, 102, 0}};
    const auto codes = jt_test::huffmanCodes(w);
    EXPECT_EQ(codes[0].code, 0u);
    EXPECT_EQ(codes[0].length, 1);
    EXPECT_EQ(codes[1].code, 3u);
    EXPECT_EQ(codes[2].code, 2u);
    // 0 11 10 0 decodes to A, B, C, A.
    Ints out;
    ASSERT_TRUE(readDecode(packet1(2, {w}, bits("0 11 10 0"), 4), 1, out));
    EXPECT_EQ(out, (Ints{100, 101, 102, 100}));
}

TEST(HuffmanTree, EqualCountsAreShapedByTheTieBreaks) {
    const HuffmanTree t = buildHuffmanTree(tableOf({1, 1, 1, 1}));
    EXPECT_EQ(codeOf(t.nodes[0]), "11");
    EXPECT_EQ(codeOf(t.nodes[1]), "10");
    EXPECT_EQ(codeOf(t.nodes[2]), "00");
    EXPECT_EQ(codeOf(t.nodes[3]), "01");
    Table1 w;
    w.entries = {{0, 1, 0, 0}, {1, 1, 0, 0}, {2, 1, 0, 0}, {3, 1, 0, 0}};
    const auto codes = jt_test::huffmanCodes(w);
    const uint64_t expected[] = {3, 2, 0, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(codes[static_cast<size_t>(i)].code, expected[i]) << i;
        EXPECT_EQ(codes[static_cast<size_t>(i)].length, 2) << i;
    }
}

TEST(HuffmanTree, QueueTieBreaks) {
    std::vector<HuffmanNode> nodes(5);
    const int64_t counts[] = {2, 2, 1, 2, 2};
    for (size_t i = 0; i < 5; ++i) nodes[i].count = counts[i];
    HuffmanQueue q(nodes);
    for (int32_t i = 0; i < 5; ++i) q.push(i);
    // 2 rises to the top; equal counts then come out in the order the heap
    // rules give: the sinking last node passes equal children.
    std::vector<int32_t> order;
    for (int32_t n; (n = q.pop()) >= 0;) order.push_back(n);
    EXPECT_EQ(order, (std::vector<int32_t>{2, 1, 3, 4, 0}));
    EXPECT_EQ(q.pop(), -1);
}

TEST_P(Huffman, EscapesTakeOutOfBandValuesInOrder) {
    Table1 t;
    t.entries = {{-2, 1, 0, 0}, {0, 3, 7, 0}};
    const auto codes = jt_test::huffmanCodes(t);
    // Codes: escape = 0... (count 1), value 7 the other.
    jt_test::CodeText c = jt_test::encodeHuffman1({t}, {0, 1, 0, 0, 1});
    Ints out;
    ASSERT_TRUE(readDecode(packet1(2, {t}, c, 5, {-50, 60, -70}), 1, out));
    EXPECT_EQ(out, (Ints{-50, 7, 60, -70, 7}));
    // One more escape than values fails.
    c = jt_test::encodeHuffman1({t}, {0, 0, 0, 0});
    EXPECT_TRUE(readsButFailsDecode(packet1(2, {t}, c, 4, {1, 2, 3}), 1));
}

TEST_P(Huffman, OnlyCodeTextLengthBitsAreUsed) {
    Table1 t;
    t.entries = {{0, 5, 100, 0}, {1, 2, 101, 0}, {2, 2, 102, 0}};
    jt_test::CodeText c;
    c.words = {0x6FFFFFFFu}; // 0 11 0 1|111...
    c.bitCount = 5;
    Ints out;
    ASSERT_TRUE(readDecode(packet1(2, {t}, c, 9), 1, out));
    // A, B, A; the fifth bit starts a path that the end cuts off.
    EXPECT_EQ(out, (Ints{100, 101, 100}));
}

TEST_P(Huffman, OutOfBandCountZeroLeavesThePacketAlone) {
    Table1 t;
    t.entries = {{0, 5, 100, 0}, {1, 2, 101, 0}};
    Ints out;
    ASSERT_TRUE(readDecode(packet1(2, {t}, bits("1 0 1"), 3), 1, out));
    EXPECT_EQ(out, (Ints{101, 100, 101}));
}

TEST_P(Huffman, SeveralTablesFollowNextContext) {
    // Table 0 carries the values; table 1 stores none: its entries stand for
    // the values of the table-0 entries with their symbols (0 for a symbol
    // table 0 lacks), and send the walk back to table 0 or keep it in table 1.
    Table1 t0, t1;
    t0.entries = {{0, 4, 10, 0}, {1, 2, 20, 1}, {2, 1, 30, 7}}; // 7: no such table, back to 0
    t1.entries = {{0, 1, 0, 0}, {1, 3, 0, 1}, {5, 2, 0, 0}};
    const jt_test::CodeText c = jt_test::encodeHuffman1({t0, t1}, {0, 1, 1, 1, 0, 0, 2, 0, 1, 2});
    Ints out;
    ASSERT_TRUE(readDecode(packet1(2, {t0, t1}, c, 10), 1, out));
    // t0:10, t0:20 (to t1), t1 symbol 1:20 (stays), t1 symbol 1:20 (stays),
    // t1 symbol 0:10 (back to t0), t0:10, t0:30 (table 7 does not exist: back
    // to t0), t0:10, t0:20 (to t1), t1 symbol 5:0 (back to t0).
    EXPECT_EQ(out, (Ints{10, 20, 20, 20, 10, 10, 30, 10, 20, 0}));
}

// A packet whose value count is below what its code text yields keeps
// every value: the list, first sized for the count (at least 16 items),
// grows as often as the values need, alone and in a pair (two one-table
// packets turn about; a packet of several tables is decoded after the other).
TEST_P(Huffman, ValuesPastTheValueCountAreKept) {
    // Two tables (see SeveralTablesFollowNextContext): the walk ends this
    // sequence back in table 0, so it repeats.
    const Table1 t0 = table1({{0, 4, 10, 0}, {1, 2, 20, 1}, {2, 1, 30, 7}});
    const Table1 t1 = table1({{0, 1, 0, 0}, {1, 3, 0, 1}, {5, 2, 0, 0}});
    const std::vector<int> once{0, 1, 1, 1, 0, 0, 2, 0, 1, 2};
    const Ints onceValues{10, 20, 20, 20, 10, 10, 30, 10, 20, 0};
    std::vector<int> switchingEntries;
    Ints switching;
    for (int r = 0; r < 15; ++r) {
        switchingEntries.insert(switchingEntries.end(), once.begin(), once.end());
        switching.insert(switching.end(), onceValues.begin(), onceValues.end());
    }
    // One table: entry k yields 100 + k.
    const Table1 t = table1({{0, 5, 100, 0}, {1, 2, 101, 0}, {2, 2, 102, 0}});
    std::mt19937 rng(8);
    std::vector<int> picks;
    Ints single;
    for (int i = 0; i < 150; ++i) {
        const int k = static_cast<int>(rng() % 3);
        picks.push_back(k);
        single.push_back(100 + k);
    }
    for (const int32_t count : {1, 16, 17, 40}) {
        SCOPED_TRACE(testing::Message() << "value count " << count);
        expectAloneAndPaired(packet1(2, {t0, t1}, jt_test::encodeHuffman1({t0, t1}, switchingEntries), count),
                             switching);
        expectAloneAndPaired(packet1(2, {t}, jt_test::encodeHuffman1({t}, picks), count), single);
    }
}

TEST_P(Huffman, OneEntryTableCodesItsEntryWithNoBits) {
    Table1 t;
    t.entries = {{0, 9, -4, 0}};
    Ints out;
    jt_test::CodeText none;
    ASSERT_TRUE(readDecode(packet1(2, {t}, none, 6), 1, out));
    EXPECT_EQ(out, (Ints(6, -4)));
    ASSERT_TRUE(readDecode(jt_test::huffmanPacket1(Ints(40, 3)), 1, out));
    EXPECT_EQ(out, Ints(40, 3));
}

// Runs in both byte orders: the fixtures are written in the parameter's order.
class Arithmetic : public jt_test::EachByteOrder {};
JT_EACH_BYTE_ORDER(Arithmetic);

TEST_P(Arithmetic, StartSplitsTheFirstWord) {
    const uint32_t words[] = {0xABCD1234u, 0x80000000u};
    ArithmeticDecoder d;
    d.start(words, 2);
    EXPECT_EQ(d.code, 0xABCD);
    EXPECT_EQ(d.bitBuffer, 0x12340000u);
    EXPECT_EQ(d.bitsLeft, 16);
    EXPECT_EQ(d.low, 0);
    EXPECT_EQ(d.high, 0xFFFF);
    // Seventeen shifts: the last bit in is the top bit of word 1. A symbol of
    // the low half of a 2-count table shifts once; do that 17 times.
    for (int i = 0; i < 17; ++i) d.removeSymbol(0, 1, 2);
    EXPECT_EQ(d.code & 1u, 1u);
    EXPECT_EQ(d.bitsLeft, 31);
}

TEST_P(Arithmetic, TwoEqualEntriesTakeOneBitEach) {
    // Code text 1 0 1 0 0 ...: second, first, second, first, first.
    jt_test::Table2 t;
    t.entries = {{0, 1, 11}, {1, 1, 22}};
    jt_test::ByteWriter tail;
    tail.raw(jt_test::context2(t)).raw(jt_test::emptyPacket23());
    Ints out;
    ASSERT_TRUE(readDecode(jt_test::rawPacket23(5, 3, 5, {0xA0000000u}, tail.bytes()), 2, out));
    EXPECT_EQ(out, (Ints{22, 11, 22, 11, 11}));
    // The writer's encoder emits the same bits.
    jt_test::ArithmeticEncoder enc;
    for (int e : {1, 0, 1, 0, 0}) enc.encode(uint32_t(e), uint32_t(e + 1), 2);
    const jt_test::CodeText c = enc.finish();
    EXPECT_EQ(c.words[0] >> 27, 0x14u); // 10100
    // Layout 3 alike, with the escape flag in place of the symbol.
    jt_test::Table3 t3;
    t3.entries = {{false, 1, 11}, {false, 1, 22}};
    ASSERT_TRUE(readDecode(jt_test::rawPacket23(5, 3, 5, {0xA0000000u}, jt_test::context3(t3)), 3, out));
    EXPECT_EQ(out, (Ints{22, 11, 22, 11, 11}));
}

TEST_P(Arithmetic, EscapesTakeOutOfBandValues) {
    // Layout 2: three escapes take the first three out-of-band values.
    jt_test::Table2 t;
    t.entries = {{-2, 1, 0}, {0, 2, 5}};
    jt_test::ArithmeticEncoder enc;
    for (int e : {0, 1, 0, 0, 1}) enc.encode(e == 0 ? 0 : 1, e == 0 ? 1 : 3, 3);
    const jt_test::CodeText c = enc.finish();
    jt_test::ByteWriter tail;
    tail.raw(jt_test::context2(t)).raw(jt_test::nullPacket23({-1, -2, -3, -4}));
    Ints out;
    ASSERT_TRUE(readDecode(jt_test::rawPacket23(5, 3, c.bitCount, c.words, tail.bytes()), 2, out));
    EXPECT_EQ(out, (Ints{-1, 5, -2, -3, 5}));
    // Too few out-of-band values fails.
    jt_test::ByteWriter shortTail;
    shortTail.raw(jt_test::context2(t)).raw(jt_test::nullPacket23({-1, -2}));
    EXPECT_TRUE(readsButFailsDecode(jt_test::rawPacket23(5, 3, c.bitCount, c.words, shortTail.bytes()), 2));
}

TEST_P(Arithmetic, Layout3OutOfBandPacketOnlyWithAnEscapeEntry) {
    // Without an escape entry nothing follows the context: a null packet
    // written after it stays unread.
    jt_test::Table3 t;
    t.entries = {{false, 3, 1}, {false, 1, 2}};
    const Bytes p = jt_test::rawPacket23(1, 3, 1, {0}, jt_test::context3(t));
    ReadResult r = readPacket(p, 3);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.consumed, static_cast<int64_t>(p.size()));
    EXPECT_FALSE(as<EncodedDataArithmetic2>(r)->myOutOfBandPacket);
    // With one, a layout-3 packet follows (here a move-to-front packet, which
    // only layout 3 knows).
    const Ints v{1, 1, 900, 1, 2, -900, 1, 1};
    jt_test::EntropyOptions opt;
    opt.escapeAtMost = 1;
    opt.outOfBandCodec = jt_test::Codec::MoveToFront;
    Ints out;
    ASSERT_TRUE(readDecode(jt_test::arithmeticPacket3(v, opt), 3, out));
    EXPECT_EQ(out, v);
}

TEST_P(Arithmetic, Layout1TablesSwitchAfterEverySymbol) {
    // Table 0 values; an escape in table 0 takes an out-of-band value, the
    // same escape in table 1 only moves back to table 0.
    Table1 t0, t1;
    t0.entries = {{-2, 2, 0, 1}, {0, 5, 40, 0}, {1, 3, 50, 1}};
    // Table-1 entries take the value of the table-0 entry with their symbol
    // (symbol 0: 40), 0 for a symbol that table 0 lacks (3).
    t1.entries = {{-2, 4, 0, 0}, {3, 1, 0, 1}, {0, 2, 0, 0}};
    const std::vector<int> seq{1, 0, 0, 1, 2, 1, 0, 0, 0, 2, 2};
    // t0:40 t0:esc(-7)->t1  t1:esc->t0  t0:40  t0:50->t1  t1:(3, value 0)->t1
    // t1:esc->t0  t0:esc(-8)->t1  t1:esc->t0  t0:50->t1  t1:(0, value 40)->t0
    //
    // Small totals are looked up in a direct table of counts; totals above
    // 4096 that far exceed the symbols are searched. A packet decodes the
    // same whichever of its tables are of which kind.
    auto scaled = [](Table1 t, uint32_t by) {
        for (auto& e : t.entries) e.occurrenceCount *= by;
        return t;
    };
    for (const auto& [by0, by1] : {std::pair<uint32_t, uint32_t>{1, 1}, {1000, 1000}, {1, 1000}, {1000, 1}}) {
        SCOPED_TRACE(testing::Message() << "counts times " << by0 << " and " << by1);
        const Table1 a = scaled(t0, by0), b = scaled(t1, by1);
        const jt_test::CodeText c = jt_test::encodeArithmetic1({a, b}, seq);
        Ints out;
        ASSERT_TRUE(readDecode(packet1(3, {a, b}, c, 5, {-7, -8}, int32_t(seq.size())), 1, out));
        EXPECT_EQ(out, (Ints{40, -7, 40, 50, 0, -8, 50, 40}));
        // One escape in table 0 more than there are out-of-band values fails.
        EXPECT_TRUE(readsButFailsDecode(packet1(3, {a, b}, c, 5, {-7}, int32_t(seq.size())), 1));
        // nextContext naming a missing table fails, and so does one beyond
        // what a direct entry holds.
        for (const uint32_t missing : {2u, 0x8000u}) {
            Table1 bad = a;
            bad.entries[1].nextContext = missing;
            const jt_test::CodeText cb = jt_test::encodeArithmetic1({a, b}, {1, 1});
            EXPECT_TRUE(readsButFailsDecode(packet1(3, {bad, b}, cb, 2, {}, 2), 1)) << missing;
        }
    }
}

// Layout 1 with several tables decodes Symbol Count symbols, however few
// values the value count names: the list grows past the room it gave, alone
// and in a pair.
TEST_P(Arithmetic, Layout1ValuesPastTheValueCountAreKept) {
    // The tables of Layout1TablesSwitchAfterEverySymbol: this sequence ends
    // in table 0 and takes two out-of-band values, so it repeats.
    const Table1 t0 = table1({{-2, 2, 0, 1}, {0, 5, 40, 0}, {1, 3, 50, 1}});
    const Table1 t1 = table1({{-2, 4, 0, 0}, {3, 1, 0, 1}, {0, 2, 0, 0}});
    const std::vector<int> once{1, 0, 0, 1, 2, 1, 0, 0, 0, 2, 2};
    std::vector<int> seq;
    Ints outOfBand, expected;
    for (int r = 0; r < 12; ++r) {
        seq.insert(seq.end(), once.begin(), once.end());
        const int32_t x = -1 - 2 * r, y = -2 - 2 * r;
        outOfBand.insert(outOfBand.end(), {x, y});
        expected.insert(expected.end(), {40, x, 40, 50, 0, y, 50, 40});
    }
    const jt_test::CodeText code = jt_test::encodeArithmetic1({t0, t1}, seq);
    for (const int32_t count : {1, 16, 17, 40}) {
        SCOPED_TRACE(testing::Message() << "value count " << count);
        expectAloneAndPaired(packet1(3, {t0, t1}, code, count, outOfBand, int32_t(seq.size())), expected);
    }
}

// Layouts 2 and 3 over one table: small totals are looked up in a direct
// table of counts, totals above 4096 that far exceed the symbols are
// searched. Alone and in a pair, a packet decodes the same whichever kind
// its table is, and fails the same where its escapes outnumber the
// out-of-band values.
TEST_P(Arithmetic, SingleTableKindsDecodeAlike) {
    // Entry 0 is the escape; the others hold 11, 22 and 33.
    const std::vector<uint32_t> counts{1, 2, 5, 3};
    const std::vector<int32_t> values{0, 11, 22, 33};
    const std::vector<int> seq{2, 1, 2, 0, 3, 2, 2, 0, 1, 3, 2, 2, 3, 0, 2, 1};
    const Ints outOfBand{-5, 700, 9};
    const Ints expected{22, 11, 22, -5, 33, 22, 22, 700, 11, 33, 22, 22, 33, 9, 22, 11};
    auto packet = [&](int layout, uint32_t scale, const Ints& oob) {
        std::vector<uint32_t> cum{0};
        for (uint32_t c : counts) cum.push_back(cum.back() + c * scale);
        jt_test::ArithmeticEncoder enc;
        for (int k : seq) enc.encode(cum[size_t(k)], cum[size_t(k) + 1], cum.back());
        const jt_test::CodeText code = enc.finish();
        jt_test::ByteWriter tail;
        if (layout == 2) {
            jt_test::Table2 t;
            for (size_t k = 0; k < counts.size(); ++k)
                t.entries.push_back({k == 0 ? -2 : int32_t(k), counts[k] * scale, values[k]});
            tail.raw(jt_test::context2(t));
        } else {
            jt_test::Table3 t;
            for (size_t k = 0; k < counts.size(); ++k) t.entries.push_back({k == 0, counts[k] * scale, values[k]});
            tail.raw(jt_test::context3(t));
        }
        tail.raw(jt_test::nullPacket23(oob));
        return jt_test::rawPacket23(int32_t(seq.size()), 3, code.bitCount, code.words, tail.bytes());
    };
    const Ints fewer(outOfBand.begin(), outOfBand.end() - 1);
    for (int layout : {2, 3})
        for (uint32_t scale : {1u, 1000u}) {
            SCOPED_TRACE(testing::Message() << "layout " << layout << ", counts times " << scale);
            Ints out;
            ASSERT_TRUE(readDecode(packet(layout, scale, outOfBand), layout, out));
            EXPECT_EQ(out, expected);
            EXPECT_TRUE(readsButFailsDecode(packet(layout, scale, fewer), layout));
            // In a pair with a packet of either kind, and failing in either place.
            for (uint32_t other : {1u, 1000u}) {
                const ReadResult a = readPacket(packet(layout, scale, outOfBand), layout);
                const ReadResult b = readPacket(packet(layout, other, outOfBand), layout);
                Ints outA, outB;
                EXPECT_TRUE(decodePacketPair(a.packet, outA, Null, b.packet, outB, Null)) << other;
                EXPECT_EQ(outA, expected) << other;
                EXPECT_EQ(outB, expected) << other;
                const ReadResult bad = readPacket(packet(layout, other, fewer), layout);
                const ReadResult a2 = readPacket(packet(layout, scale, outOfBand), layout);
                testing::internal::CaptureStderr();
                EXPECT_FALSE(decodePacketPair(a2.packet, outA, Null, bad.packet, outB, Null)) << other;
                testing::internal::GetCapturedStderr();
                EXPECT_EQ(outA, expected) << other;
            }
        }
}

TEST_P(Arithmetic, SingleTableLayout1DecodesValueCountSymbols) {
    const Ints v{3, 3, 3, 4, 3, 3, -2, 3};
    Ints out;
    ASSERT_TRUE(readDecode(jt_test::arithmeticPacket1(v), 1, out));
    EXPECT_EQ(out, v);
}

// Runs in both byte orders: the fixtures are written in the parameter's order.
class Entropy : public jt_test::EachByteOrder {};
JT_EACH_BYTE_ORDER(Entropy);

TEST_P(Entropy, RoundTripsOfRealisticStreams) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 12; ++trial) {
        const Ints v = realistic(rng, 100 + rng() % 2000);
        jt_test::EntropyOptions opt;
        opt.maxEntries = 4 + trial * 3;
        opt.escapeAtMost = trial % 3;
        opt.outOfBandCodec = trial % 2 ? jt_test::Codec::BitLength : jt_test::Codec::Null;
        Ints out;
        ASSERT_TRUE(readDecode(jt_test::huffmanPacket1(v, opt), 1, out));
        EXPECT_EQ(out, v) << trial;
        ASSERT_TRUE(readDecode(jt_test::arithmeticPacket1(v, opt), 1, out));
        EXPECT_EQ(out, v) << trial;
        ASSERT_TRUE(readDecode(jt_test::arithmeticPacket2(v, opt), 2, out));
        EXPECT_EQ(out, v) << trial;
        ASSERT_TRUE(readDecode(jt_test::arithmeticPacket3(v, opt), 3, out));
        EXPECT_EQ(out, v) << trial;
    }
    // Long tables: the bisecting search finds what a linear one does.
    Ints wide;
    for (int i = 0; i < 3000; ++i) wide.push_back(static_cast<int32_t>(rng() % 200) * 37 - 5000);
    jt_test::EntropyOptions opt;
    opt.maxEntries = 300;
    Ints out;
    ASSERT_TRUE(readDecode(jt_test::arithmeticPacket2(wide, opt), 2, out));
    EXPECT_EQ(out, wide);
    ASSERT_TRUE(readDecode(jt_test::arithmeticPacket3(wide, opt), 3, out));
    EXPECT_EQ(out, wide);
}

TEST_P(Arithmetic, MalformedFails) {
    // A count in no interval: the reader never builds such a table (its
    // intervals start at 0), so the codec is made by hand: total 1 makes
    // every count 0, and the only entry covers [1, 2).
    {
        auto codec = std::make_shared<EncodedDataArithmetic1>(3, 4);
        codec->myCodeTextLength = 32;
        codec->myCodeText = {0xFFFFFFFFu};
        ProbabilityEntry2 e;
        e.occurrenceCount = 1;
        e.cumulativeCount = 1;
        codec->myContext.entries = {e};
        codec->myContext.totalCount = 1;
        Ints out;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(decodePacket(codec, out, Null));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed decode with myCodecType = 3\n");
    }
    // A total of 0 (all occurrence counts 0) and a total above 16 bits.
    for (uint32_t occ : {0u, 40000u}) {
        jt_test::Table2 t;
        t.entries = {{0, occ, 1}, {1, occ, 2}};
        jt_test::ByteWriter tail;
        tail.raw(jt_test::context2(t)).raw(jt_test::emptyPacket23());
        EXPECT_TRUE(readsButFailsDecode(jt_test::rawPacket23(3, 3, 32, {0x12345678u}, tail.bytes()), 2)) << occ;
        jt_test::Table3 t3;
        t3.entries = {{false, occ, 1}, {false, occ, 2}};
        EXPECT_TRUE(readsButFailsDecode(jt_test::rawPacket23(3, 3, 32, {0x12345678u}, jt_test::context3(t3)), 3))
            << occ;
        Table1 t1;
        t1.entries = {{0, occ, 1, 0}, {1, occ, 2, 0}};
        EXPECT_TRUE(readsButFailsDecode(packet1(3, {t1}, bits("0101"), 3), 1)) << occ;
    }
    // Escapes beyond the out-of-band values (layout 3: escape flag set, an
    // empty out-of-band packet).
    {
        jt_test::Table3 t;
        t.entries = {{true, 1, 0}, {false, 1, 9}};
        jt_test::ByteWriter tail;
        tail.raw(jt_test::context3(t)).raw(jt_test::emptyPacket23());
        EXPECT_TRUE(readsButFailsDecode(jt_test::rawPacket23(4, 3, 4, {0x00000000u}, tail.bytes()), 3));
        jt_test::ByteWriter ok;
        ok.raw(jt_test::context3(t)).raw(jt_test::nullPacket23({1, 2, 3, 4}));
        Ints out;
        ASSERT_TRUE(readDecode(jt_test::rawPacket23(4, 3, 4, {0x00000000u}, ok.bytes()), 3, out));
        EXPECT_EQ(out, (Ints{1, 2, 3, 4}));
    }
    // Code text that ends early reads as 0 bits, never past the list: many
    // more symbols than the one word holds decode without leaving it.
    {
        jt_test::Table2 t;
        t.entries = {{0, 1, 11}, {1, 1, 22}};
        jt_test::ByteWriter tail;
        tail.raw(jt_test::context2(t)).raw(jt_test::emptyPacket23());
        Ints out;
        ASSERT_TRUE(readDecode(jt_test::rawPacket23(200, 3, 1, {0xFFFFFFFFu}, tail.bytes()), 2, out));
        ASSERT_EQ(out.size(), 200u);
        EXPECT_EQ(out[31], 22);
        EXPECT_EQ(out[32], 11);
        EXPECT_EQ(out[199], 11);
    }
}

namespace {

// The renormalisation one bit at a time, as the coder is defined.
struct BitByBitDecoder {
    uint16_t code = 0, low = 0, high = 0xFFFF;
    std::vector<uint32_t> words;
    size_t bit = 16;
    uint32_t nextBit() {
        const size_t w = bit >> 5;
        const uint32_t b = w < words.size() ? (words[w] >> (31 - (bit & 31))) & 1u : 0u;
        ++bit;
        return b;
    }
    void removeSymbol(uint32_t lowCount, uint32_t highCount, uint32_t scale) {
        const uint32_t range = uint32_t(high) - uint32_t(low) + 1u;
        high = static_cast<uint16_t>(uint32_t(low) + range * highCount / scale - 1u);
        low = static_cast<uint16_t>(uint32_t(low) + range * lowCount / scale);
        for (;;) {
            if (((low ^ high) & 0x8000u) == 0) {
            } else if ((low & 0xC000u) == 0x4000u && (high & 0xC000u) == 0x8000u) {
                code ^= 0x4000u;
                low &= 0x3FFFu;
                high |= 0x4000u;
            } else {
                break;
            }
            low = static_cast<uint16_t>(low << 1);
            high = static_cast<uint16_t>((high << 1) | 1u);
            code = static_cast<uint16_t>((code << 1) | nextBit());
        }
    }
};

} // namespace

TEST(ArithmeticDecoder, RenormalisationShiftsAsOneBitAtATime) {
    // Skewed and even tables, long runs of agreeing bits and underflows,
    // across word boundaries and past the end of the code text.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<uint32_t> words(1 + rng() % 6);
        for (uint32_t& w : words) w = static_cast<uint32_t>(rng());
        ArithmeticDecoder fast;
        fast.start(words.data(), words.size());
        BitByBitDecoder ref;
        ref.words = words;
        ref.code = static_cast<uint16_t>(words[0] >> 16);
        const uint32_t scale = 1 + rng() % 0xFFFF;
        for (int step = 0; step < 300 && fast.valid(); ++step) {
            const uint32_t count = fast.scaledCount(scale);
            if (count >= scale) break;
            // An interval around the count: one value wide to the whole scale.
            const uint32_t lo = rng() % 4 == 0 ? count : count - std::min<uint32_t>(count, rng() % 64);
            const uint32_t hi = std::min<uint32_t>(scale, count + 1 + (rng() % 4 == 0 ? 0 : rng() % 2000));
            fast.removeSymbol(lo, hi, scale);
            ref.removeSymbol(lo, hi, scale);
            ASSERT_EQ(fast.code, ref.code) << trial << " " << step;
            ASSERT_EQ(fast.low, ref.low) << trial << " " << step;
            ASSERT_EQ(fast.high, ref.high) << trial << " " << step;
        }
    }
}

TEST_P(Huffman, DeepAndWideTreesRoundTrip) {
    // Codes longer and shorter than the first table step, many tables, and
    // code text ending inside that step.
    std::mt19937 rng(23);
    for (int trial = 0; trial < 16; ++trial) {
        Ints v;
        const int n = 50 + static_cast<int>(rng() % 4000);
        for (int i = 0; i < n; ++i) {
            // Geometric spread: a few very common values, a long tail.
            int32_t x = 0;
            while (x < 400 && rng() % 3 != 0) ++x;
            v.push_back(x * (trial % 2 ? 1 : -7));
        }
        jt_test::EntropyOptions opt;
        opt.maxEntries = 8 + trial * 40;
        opt.escapeAtMost = trial % 3;
        Ints out;
        ASSERT_TRUE(readDecode(jt_test::huffmanPacket1(v, opt), 1, out));
        EXPECT_EQ(out, v) << trial;
        ASSERT_TRUE(readDecode(jt_test::arithmeticPacket1(v, opt), 1, out));
        EXPECT_EQ(out, v) << trial;
    }
}

TEST(Arithmetic, CountDividerIsExactDivision) {
    // Every divisor the coder can meet, at the numbers where rounding would
    // show first (just below and at multiples, the largest ones) and at random.
    std::mt19937 rng(3);
    for (uint32_t d = 1; d <= 0xFFFF; ++d) {
        const CountDivider divide(d);
        const uint32_t top = 0xFFFFFFFFu;
        const uint32_t lastMultiple = top - top % d;
        for (uint32_t n : {0u, 1u, d - 1, d, d + 1, 2 * d - 1, lastMultiple - 1, lastMultiple, top,
                           static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()) % (d * 65536u)}) {
            ASSERT_EQ(divide(n), n / d) << n << " / " << d;
        }
    }
}

TEST(Arithmetic, BoundedCountDividerIsExactDivision) {
    // Every divisor it takes, at the numbers a range times a count up to the
    // divisor can make: the edges of multiples and the largest, 2^16 * d.
    std::mt19937 rng(4);
    for (uint32_t d = 1; d <= BoundedCountDivider::kMaxDivisor; ++d) {
        const BoundedCountDivider divide(d);
        const uint32_t top = 65536u * d;
        for (uint32_t n : {0u, 1u, d - 1, d, d + 1, 2 * d - 1, top - d - 1, top - d, top - 1, top,
                           static_cast<uint32_t>(rng() % (uint64_t(top) + 1))}) {
            ASSERT_EQ(divide(n), n / d) << n << " / " << d;
        }
    }
}

namespace {

// What a decode gave: its result, the lists and the lines it wrote.
struct PairOutcome {
    bool ok = false;
    Ints a, b;
    std::vector<std::string> lines;
    bool operator==(const PairOutcome& o) const { return ok == o.ok && a == o.a && b == o.b && lines == o.lines; }
};

std::ostream& operator<<(std::ostream& os, const PairOutcome& o) {
    os << (o.ok ? "ok" : "failed") << ", " << o.a.size() << " and " << o.b.size() << " values, lines:";
    for (const std::string& l : o.lines) os << " [" << l << "]";
    return os;
}

template <class Decode>
PairOutcome outcomeOf(Decode decode) {
    PairOutcome o;
    DiagnosticCapture capture;
    o.ok = decode(o.a, o.b);
    for (const auto& line : capture.lines()) o.lines.push_back(line.second);
    return o;
}

// A layout 2 or 3 packet with an escape entry whose out-of-band packet does
// not decode (a table of total 0), so the packet fails as it is set up.
Bytes failingOutOfBand(int layout) {
    jt_test::Table2 broken;
    broken.entries = {{0, 0, 1}, {1, 0, 2}};
    jt_test::ByteWriter inner;
    inner.raw(jt_test::context2(broken)).raw(jt_test::emptyPacket23());
    const Bytes badPacket = jt_test::rawPacket23(3, 3, 32, {0x12345678u}, inner.bytes());
    jt_test::ByteWriter tail;
    if (layout == 2) {
        jt_test::Table2 t;
        t.entries = {{-2, 1, 0}, {0, 1, 9}};
        tail.raw(jt_test::context2(t)).raw(badPacket);
    } else {
        jt_test::Table3 t;
        t.entries = {{true, 1, 0}, {false, 1, 9}};
        jt_test::Table3 broken3;
        broken3.entries = {{false, 0, 1}, {false, 0, 2}};
        tail.raw(jt_test::context3(t)).raw(jt_test::rawPacket23(3, 3, 32, {0x12345678u}, jt_test::context3(broken3)));
    }
    return jt_test::rawPacket23(4, 3, 4, {0x00000000u}, tail.bytes());
}

// Escapes beyond the out-of-band values: fails while its symbols decode.
Bytes failingSymbols(int layout) {
    jt_test::ByteWriter tail;
    if (layout == 2) {
        jt_test::Table2 t;
        t.entries = {{-2, 1, 0}, {0, 1, 9}};
        tail.raw(jt_test::context2(t)).raw(jt_test::emptyPacket23());
    } else {
        jt_test::Table3 t;
        t.entries = {{true, 1, 0}, {false, 1, 9}};
        tail.raw(jt_test::context3(t)).raw(jt_test::emptyPacket23());
    }
    return jt_test::rawPacket23(40, 3, 40, {0x00000000u, 0x0u}, tail.bytes());
}

} // namespace

TEST_P(Arithmetic, PairDecodesAsOneAfterTheOther) {
    std::mt19937 rng(21);
    const Ints longer = realistic(rng, 1500), shorter = realistic(rng, 400);
    jt_test::EntropyOptions opt;
    opt.escapeAtMost = 1;
    opt.outOfBandCodec = jt_test::Codec::BitLength;
    auto arithmetic = [&](int layout, const Ints& v) {
        return layout == 1 ? jt_test::arithmeticPacket1(v, opt)
               : layout == 2 ? jt_test::arithmeticPacket2(v, opt)
                             : jt_test::arithmeticPacket3(v, opt);
    };
    // Layout 1 with two tables and a switch after every symbol.
    Table1 t0, t1;
    t0.entries = {{-2, 2, 0, 1}, {0, 5, 40, 0}, {1, 3, 50, 1}};
    t1.entries = {{-2, 4, 0, 0}, {3, 1, 0, 1}, {0, 2, 0, 0}};
    const std::vector<int> seq{1, 0, 0, 1, 2, 1, 0, 0, 0, 2, 2};
    const Bytes switching = packet1(3, {t0, t1}, jt_test::encodeArithmetic1({t0, t1}, seq), 5, {-7, -8},
                                    int32_t(seq.size()));
    const Bytes switchingShort = packet1(3, {t0, t1}, jt_test::encodeArithmetic1({t0, t1}, seq), 5, {-7},
                                         int32_t(seq.size()));
    // Huffman: two tables, and one table whose escapes outnumber the
    // out-of-band values (random bits reach every code of three leaves).
    Table1 h0, h1;
    h0.entries = {{0, 4, 10, 0}, {1, 2, 20, 1}, {2, 1, 30, 7}};
    h1.entries = {{0, 1, 0, 0}, {1, 3, 0, 1}, {5, 2, 0, 0}};
    const Bytes huffmanSwitching =
        packet1(2, {h0, h1}, jt_test::encodeHuffman1({h0, h1}, {0, 1, 1, 1, 0, 0, 2, 0, 1, 2}), 10);
    Table1 three;
    three.entries = {{-2, 1, 0, 0}, {0, 1, 9, 0}, {1, 2, 5, 0}};
    BitWriter noise;
    for (int i = 0; i < 96; ++i) noise.bit(rng() & 1u);
    const Bytes huffmanShort = packet1(2, {three}, jt_test::codeTextOf(noise), 60);
    Ints twoValues;
    for (int i = 0; i < 700; ++i) twoValues.push_back(static_cast<int32_t>(rng() % 2) * 7);
    struct Case {
        const char* name;
        int layout;
        Bytes a, b;
        int predictorA, predictorB;
    };
    const std::vector<Case> cases = {
        {"layout 2, a longer", 2, arithmetic(2, longer), arithmetic(2, shorter), Null, Null},
        {"layout 2, b longer, Lag1", 2, arithmetic(2, shorter), arithmetic(2, longer), Lag1, Lag1},
        {"layout 3", 3, arithmetic(3, longer), arithmetic(3, shorter), Null, Lag1},
        {"layout 1, one table each", 1, arithmetic(1, longer), arithmetic(1, shorter), Null, Null},
        {"layout 1, switching and one table", 1, switching, arithmetic(1, shorter), Null, Null},
        {"layout 1, Huffman and arithmetic", 1, jt_test::huffmanPacket1(longer, opt), arithmetic(1, shorter), Null,
         Null},
        {"layout 2, arithmetic and bit length", 2, arithmetic(2, longer),
         jt_test::bitLengthPacket2(shorter, jt_test::BitLengthMode::Variable), Null, Null},
        {"layout 2, a's symbols fail", 2, failingSymbols(2), arithmetic(2, shorter), Null, Null},
        {"layout 2, b's symbols fail", 2, arithmetic(2, longer), failingSymbols(2), Null, Null},
        {"layout 3, both fail", 3, failingSymbols(3), failingSymbols(3), Null, Null},
        {"layout 2, a's out-of-band packet fails", 2, failingOutOfBand(2), failingOutOfBand(2), Null, Null},
        {"layout 2, a's symbols and b's out-of-band packet fail", 2, failingSymbols(2), failingOutOfBand(2), Null,
         Null},
        {"layout 2, b's out-of-band packet fails", 2, arithmetic(2, shorter), failingOutOfBand(2), Null, Null},
        {"layout 3, b's out-of-band packet fails", 3, arithmetic(3, longer), failingOutOfBand(3), Null, Null},
        {"layout 1, a runs out of escapes", 1, switchingShort, arithmetic(1, longer), Null, Null},
        {"layout 1, b runs out of escapes", 1, arithmetic(1, longer), switchingShort, Null, Null},
        {"layout 1, Huffman", 1, jt_test::huffmanPacket1(longer, opt), jt_test::huffmanPacket1(shorter, opt), Null,
         Lag1},
        {"layout 1, Huffman, b longer", 1, jt_test::huffmanPacket1(shorter, opt), jt_test::huffmanPacket1(longer, opt),
         Lag1, Null},
        {"layout 1, Huffman, a of fewer values than its list's first storage", 1,
         jt_test::huffmanPacket1(Ints{3, 3, -1, 4, 4, 1, 3, -1, 4, 1, 4, 3}, opt), jt_test::huffmanPacket1(shorter, opt),
         Null, Null},
        {"layout 1, Huffman of two leaves", 1, jt_test::huffmanPacket1(twoValues, opt),
         jt_test::huffmanPacket1(shorter, opt), Null, Null},
        {"layout 1, Huffman of several tables", 1, huffmanSwitching, jt_test::huffmanPacket1(shorter, opt), Null,
         Null},
        {"layout 1, Huffman, a runs out of escapes", 1, huffmanShort, jt_test::huffmanPacket1(longer, opt), Null,
         Null},
        {"layout 1, Huffman, b runs out of escapes", 1, jt_test::huffmanPacket1(longer, opt), huffmanShort, Null,
         Null},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult a = readPacket(c.a, c.layout), b = readPacket(c.b, c.layout);
        ASSERT_TRUE(a.ok && b.ok);
        const PairOutcome sequential = outcomeOf([&](Ints& outA, Ints& outB) {
            return decodePacket(a.packet, outA, c.predictorA) && decodePacket(b.packet, outB, c.predictorB);
        });
        const PairOutcome paired = outcomeOf(
            [&](Ints& outA, Ints& outB) { return decodePacketPair(a.packet, outA, c.predictorA, b.packet, outB, c.predictorB); });
        EXPECT_EQ(paired, sequential);
        // Either one alone, and an empty handle beside it.
        const PairOutcome aAlone = outcomeOf([&](Ints& outA, Ints&) { return decodePacket(a.packet, outA, c.predictorA); });
        EXPECT_EQ(outcomeOf([&](Ints& outA, Ints& outB) {
                      return decodePacketPair(a.packet, outA, c.predictorA, nullptr, outB, Null);
                  }),
                  aAlone);
    }
    // The fixtures do what the cases say: the good ones decode, the failing
    // ones fail, each with its own line.
    DiagnosticCapture quiet;
    Ints out;
    EXPECT_TRUE(readDecode(switching, 1, out));
    EXPECT_TRUE(readsButFailsDecode(switchingShort, 1));
    EXPECT_TRUE(readDecode(huffmanSwitching, 1, out));
    EXPECT_TRUE(readsButFailsDecode(huffmanShort, 1));
    EXPECT_TRUE(readsButFailsDecode(failingSymbols(2), 2));
    EXPECT_TRUE(readsButFailsDecode(failingSymbols(3), 3));
    for (int layout : {2, 3}) {
        const ReadResult r = readPacket(failingOutOfBand(layout), layout);
        ASSERT_TRUE(r.ok);
        const PairOutcome o = outcomeOf([&](Ints& x, Ints&) { return decodePacket(r.packet, x, Null); });
        EXPECT_EQ(o.lines, (std::vector<std::string>{"Failed decode with myCodecType = 3",
                                                     "Failed decode with myCodecType = 3"}))
            << layout;
    }
}

TEST_P(Arithmetic, BatchPairsTakenInOrderDecodeAsOneAfterTheOther) {
    // Packets as a vertex record holds them: arithmetic ones, which are
    // decoded ahead two at a time, among others, which are decoded when
    // used. Taking each in turn up to the first failure must give the lists
    // and lines of decoding them one after another, whichever one fails.
    std::mt19937 rng(8);
    std::vector<Ints> values;
    for (int k = 0; k < 6; ++k) values.push_back(realistic(rng, 200 + 150 * k));
    jt_test::EntropyOptions opt;
    opt.escapeAtMost = 1;
    // Layout 1: Huffman packets pair with Huffman ones, arithmetic with
    // arithmetic; a failing Huffman packet has more escapes than values.
    Table1 three;
    three.entries = {{-2, 1, 0, 0}, {0, 1, 9, 0}, {1, 2, 5, 0}};
    BitWriter noise;
    for (int i = 0; i < 96; ++i) noise.bit(rng() & 1u);
    for (const int layout : {2, 1})
    for (int failing = -1; failing < 6; ++failing) {
        SCOPED_TRACE(testing::Message() << "layout " << layout << ", failing " << failing);
        std::vector<Bytes> bytes;
        for (int k = 0; k < 6; ++k) {
            if (layout == 1) {
                const bool huffman = k != 2 && k != 5;
                if (k == failing)
                    bytes.push_back(packet1(huffman ? 2 : 3, {three}, jt_test::codeTextOf(noise), 60));
                else if (huffman)
                    bytes.push_back(jt_test::huffmanPacket1(values[k], opt));
                else
                    bytes.push_back(jt_test::arithmeticPacket1(values[k], opt));
            } else if (k == failing) {
                bytes.push_back(k % 3 == 2 ? failingOutOfBand(2) : failingSymbols(2));
            } else if (k == 2) {
                bytes.push_back(jt_test::bitLengthPacket2(values[k], jt_test::BitLengthMode::Variable));
            } else {
                bytes.push_back(jt_test::arithmeticPacket2(values[k], opt));
            }
        }
        const int predictors[6] = {Null, Lag1, Null, Lag1, PacketBatch::kSkip, Null};
        auto read = [&] {
            std::vector<EncodedDataHandle> packets;
            for (const Bytes& b : bytes) packets.push_back(readPacket(b, layout).packet);
            return packets;
        };
        auto run = [&](bool ahead) {
            std::vector<EncodedDataHandle> packets = read();
            PairOutcome o;
            std::vector<Ints> lists(6);
            DiagnosticCapture capture;
            PacketBatch batch;
            if (ahead) batch.decodePairs(packets.data(), predictors, packets.size());
            o.ok = true;
            for (size_t k = 0; k < 6 && o.ok; ++k) {
                const int predictor = predictors[k] == PacketBatch::kSkip ? Null : predictors[k];
                o.ok = batch.has(k) ? batch.take(k, lists[k]) : decodePacket(packets[k], lists[k], predictor);
                o.a.insert(o.a.end(), lists[k].begin(), lists[k].end());
                o.a.push_back(-1234567); // where one list ends
            }
            for (const auto& line : capture.lines()) o.lines.push_back(line.second);
            return o;
        };
        const PairOutcome sequential = run(false);
        EXPECT_EQ(sequential.ok, failing < 0);
        EXPECT_EQ(run(true), sequential);
    }
}
