#pragma once
// Writes Int32 compressed data packets (and their probability context
// tables) in the byte layouts of major versions 8 (layout 1), 9 (layout 2)
// and 10 (layout 3), for tests, benchmarks and fuzz seeds.
//
// Quick use: the values a packet should decode to, with predictor Null:
//
//     Bytes p = jt_test::packet(3, Codec::Arithmetic, {1, 1, 2, 1, -7});
//     Bytes q = jt_test::packetForVersion(8, Codec::BitLength, values);
//
// For a packet that a reader decodes with a predictor, write its residuals:
//
//     packet(2, Codec::BitLength, packResiduals(values, jt_toolkit::Lag1));
//
// Levels, each usable on its own:
//
//  1. Whole packets from values, one function per codec and layout:
//       nullPacket1 / nullPacket23, bitLengthPacket1 / 2 / 3 (Fixed or
//       Variable mode), huffmanPacket1, arithmeticPacket1 / 2 / 3 (tables
//       built from the values; rare values escape to the out-of-band packet),
//       chopperPacket, zeroChopPacket, moveToFrontPacket3, emptyPacket23.
//     packet(layout, codec, values) picks sensible parameters for any pair.
//  2. Raw assembly around hand-made parts, for malformed fixtures and
//     multi-table layout-1 packets: rawPacket1, rawPacket23, contexts1 /
//     context2 / context3 (tables with chosen or minimal field widths).
//  3. Code text encoders: bitLength{1,2,3}CodeText, writeNibbleInt,
//     huffmanCodes (the tree built with the format's queue rules, written
//     here independently of the reader), ArithmeticEncoder (the 16-bit coder
//     that the reader's decoder inverts), encodeHuffman1 / encodeArithmetic1
//     (a symbol sequence through several tables following nextContext).
//
// Nothing here reads JT data. Tests check a few outputs of this writer
// against hand-computed bits so a reader bug is not mirrored by a writer bug.
// Invalid requests (e.g. Huffman in layout 2) throw std::invalid_argument.
#include <cstdint>
#include <optional>
#include <vector>

#include "tests/support/ByteWriter.h"

namespace jt_test {

using Bytes = std::vector<uint8_t>;
using Ints = std::vector<int32_t>;

enum class Codec {
    Null,
    BitLength,   // layouts 2 and 3: the smaller of the two modes
    Huffman,     // layout 1 only
    Arithmetic,
    Chopper,     // layouts 2 and 3
    MoveToFront, // layout 3 only
};

// ---------------------------------------------------------------------------
// Residuals that a reader's decodePacket turns back into values with the
// given predictor (jt_toolkit::PredictorType numbers; 8 = Null copies).
Ints packResiduals(const Ints& values, int predictor);

// ---------------------------------------------------------------------------
// Code text: 32-bit words, first bit the most significant bit of word 0.
struct CodeText {
    std::vector<uint32_t> words;
    int32_t bitCount = 0;
};
CodeText codeTextOf(const BitWriter& bits);

enum class BitLengthMode { Fixed, Variable };

// Layout 1: a width prefix before every value (0 keep, 1 1..1 0 raise by 2
// per extra 1, 1 0..0 1 lower by 2 per extra 0).
CodeText bitLength1CodeText(const Ints& values);
// Layout 2. Fixed mode needs max - min below 2^31 (throws otherwise).
// Variable mode: mean, adjustment width adjustBits (>= 2), run width runBits.
CodeText bitLength2CodeText(const Ints& values, BitLengthMode mode, int adjustBits = 3, int runBits = 4);
// Layout 3: nibble-coded minimum, maximum, mean; 4-bit adjustments and runs.
CodeText bitLength3CodeText(const Ints& values, BitLengthMode mode);
// Nibbles least significant first, each followed by a continuation bit;
// the fewest nibbles that sign-extend back to v.
void writeNibbleInt(BitWriter& bits, int32_t v);

// ---------------------------------------------------------------------------
// Probability context tables. Widths of -1 are chosen minimal for the
// entries; the minimum value defaults to the smallest entry value.
struct Entry1 {
    int32_t symbol = 0; // -2: escape
    uint32_t occurrenceCount = 1;
    int32_t value = 0;  // table 0 only
    uint32_t nextContext = 0;
};
struct Table1 {
    std::vector<Entry1> entries;
    int symbolBits = -1, occurrenceBits = -1, valueBits = -1, nextContextBits = -1;
    std::optional<int32_t> minimumValue;
    std::optional<uint32_t> entryCount; // written instead of entries.size()
};
// U8 table count, then all tables bit after bit, padded once at the end.
Bytes contexts1(const std::vector<Table1>& tables);

struct Entry2 {
    int32_t symbol = 0;
    uint32_t occurrenceCount = 1;
    int32_t value = 0;
};
struct Table2 {
    std::vector<Entry2> entries;
    int symbolBits = -1, occurrenceBits = -1, valueBits = -1;
    std::optional<int32_t> minimumValue;
    std::optional<uint32_t> entryCount;
};
Bytes context2(const Table2& table);

struct Entry3 {
    bool escape = false;
    uint32_t occurrenceCount = 1;
    int32_t value = 0;
};
struct Table3 {
    std::vector<Entry3> entries;
    int occurrenceBits = -1, valueBits = -1;
    std::optional<int32_t> minimumValue;
    std::optional<uint32_t> entryCount;
};
// Values stored as unsigned offsets from the minimum (as real files do).
Bytes context3(const Table3& table);

// ---------------------------------------------------------------------------
// Huffman codes of a table's entries, in entry order.
struct HuffmanCode {
    uint64_t code = 0; // first bit most significant
    int length = 0;
};
std::vector<HuffmanCode> huffmanCodes(const Table1& table);

// The 16-bit arithmetic coder with underflow handling. Totals up to 2^14
// keep every symbol decodable.
class ArithmeticEncoder {
public:
    void encode(uint32_t lowCount, uint32_t highCount, uint32_t total);
    // Flushes and returns the code text (at least one bit).
    CodeText finish();

private:
    void emit(int bit);
    BitWriter bits_;
    uint32_t low_ = 0, high_ = 0xFFFF;
    int pending_ = 0;
};

// A sequence of entry indices coded through layout-1 tables: starting in
// table 0, each index picks an entry of the current table, and the entry's
// nextContext (when there are several tables) names the next table.
CodeText encodeHuffman1(const std::vector<Table1>& tables, const std::vector<int>& entries);
CodeText encodeArithmetic1(const std::vector<Table1>& tables, const std::vector<int>& entries);

// ---------------------------------------------------------------------------
// Raw packets.

// Layout 1: CODEC Type, [contexts, out-of-band count, out-of-band packet if
// the count is > 0] for types 2 and 3, [code text length, value count] for
// types 1 to 3, [symbol count when given], then the code text as VecU32.
struct Packet1 {
    uint8_t codecType = 0;
    Bytes contexts;          // types 2, 3: contexts1(...)
    int32_t outOfBandCount = 0;
    Bytes outOfBandPacket;   // a whole layout-1 packet
    int32_t codeTextLength = 0;
    int32_t valueCount = 0;
    std::optional<int32_t> symbolCount;
    std::vector<uint32_t> codeText;
    std::optional<int32_t> wordCount; // written instead of codeText.size()
};
Bytes rawPacket1(const Packet1& p);

// Layouts 2 and 3: Value Count, CODEC Type, Code Text Length, the code text
// words, then `tail` (context and out-of-band packet of type 3).
Bytes rawPacket23(int32_t valueCount, uint8_t codecType, int32_t codeTextLength,
                  const std::vector<uint32_t>& words, const Bytes& tail = {});

// ---------------------------------------------------------------------------
// Whole packets from values.

Bytes nullPacket1(const Ints& values);
// Layouts 2 and 3 are the same for the null codec; no values: emptyPacket23.
Bytes nullPacket23(const Ints& values);
// Value Count 0: the 4-byte packet without values (layouts 2 and 3).
Bytes emptyPacket23();

Bytes bitLengthPacket1(const Ints& values);
Bytes bitLengthPacket2(const Ints& values, BitLengthMode mode);
Bytes bitLengthPacket3(const Ints& values, BitLengthMode mode);

struct EntropyOptions {
    // Distinct values kept as table entries; rarer ones (and every value
    // occurring at most escapeAtMost times) go out of band.
    int maxEntries = 64;
    int escapeAtMost = 0;
    // Arithmetic tables are scaled down to at most this total.
    uint32_t maxTotal = 1u << 14;
    Codec outOfBandCodec = Codec::Null;
};
Bytes huffmanPacket1(const Ints& values, const EntropyOptions& opt = {});
Bytes arithmeticPacket1(const Ints& values, const EntropyOptions& opt = {});
Bytes arithmeticPacket2(const Ints& values, const EntropyOptions& opt = {});
Bytes arithmeticPacket3(const Ints& values, const EntropyOptions& opt = {});

// CODEC Type 4: high parts (v - bias) >> (spanBits - chopBits) and low parts
// in two nested packets of the same layout (layouts 2 and 3).
Bytes chopperPacket(int layout, const Ints& values, uint8_t chopBits, uint8_t spanBits, int32_t bias,
                    Codec msbCodec = Codec::BitLength, Codec lsbCodec = Codec::BitLength);
// Chop Bits 0: the replacement packet follows (valueCount is the chopper's).
Bytes zeroChopPacket(int32_t valueCount, const Bytes& replacement);
// CODEC Type 5 (layout 3): window values, then offsets, as nested packets.
Bytes moveToFrontPacket3(const Ints& values, Codec valueCodec = Codec::BitLength,
                         Codec offsetCodec = Codec::BitLength);
// The window values and offsets the move-to-front writer codes.
void moveToFrontStreams(const Ints& values, Ints& windowValues, Ints& offsets);

// Any codec in any layout where it exists (parameters chosen from the
// values). layout 1, 2, 3; packetForVersion: 8 -> 1, 10 -> 3, else 2.
Bytes packet(int layout, Codec codec, const Ints& values);
Bytes packetForVersion(int majorVersion, Codec codec, const Ints& values);

} // namespace jt_test
