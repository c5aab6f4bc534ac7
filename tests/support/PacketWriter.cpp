/*
 * Encodes integer sequences into the bytes of three packet layouts, either from hand-filled tables
 * and headers or straight from values. packet() picks an encoder by layout and codec; that encoder
 * builds a CodeText (words plus exact bit count) and puts a header around it. Entropy codecs first
 * run buildModel, whose Model feeds both the written table and the coder, so the two agree on
 * entry order and counts. Chopper, move-to-front and escaped values call packet() again for their
 * inner streams. ArithmeticEncoder carries state between calls, so one object serves one code
 * text: encode() per entry, then finish() once.
 */
#include "tests/support/PacketWriter.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace jt_test {

namespace {

// Sums and differences of values go through unsigned so that overflow wraps modulo 2^32; the same
// arithmetic on int32_t would be undefined.
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }
int32_t s(uint32_t v) { return static_cast<int32_t>(v); }

// Bits of x as an unsigned number.
int unsignedBits(uint32_t x) {
    // The n < 32 test has to come first, because shifting a 32-bit number by 32 is undefined. 0
    // gives 0 and 5 gives 3.
    int n = 0;
    while (n < 32 && (x >> n) != 0) ++n;
    return n;
}

// Smallest two's-complement width holding v; 0 for 0 (a width-0 field is 0).
int signedBits(int32_t v) {
    if (v == 0) return 0;
    // Complementing a negative number leaves the bits below its sign run, and the +1 then adds one
    // sign bit. Both 3 and -4 reduce to 3 (two bits) and need width 3.
    const uint32_t m = v < 0 ? ~u(v) : u(v);
    return std::min(32, unsignedBits(m) + 1);
}

void writeCodeText(ByteWriter& w, const std::vector<uint32_t>& words) {
    for (uint32_t x : words) w.u32(x);
}

// The count prefix is a number of 32-bit words, not of bytes.
Bytes withVec(ByteWriter& w, const std::vector<uint32_t>& words) {
    w.i32(static_cast<int32_t>(words.size()));
    writeCodeText(w, words);
    return w.bytes();
}

} // namespace

// ---------------------------------------------------------------------------

Ints packResiduals(const Ints& v, int predictor) {
    // Residuals are taken against the original values in v, not against earlier residuals, so a
    // decoder can rebuild each value from those it has already restored.
    Ints r(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        // The longest lookback is v[i - 4], so the first four values are stored as they are
        // whatever the predictor. Predictor 8 stores all values that way.
        if (i < 4 || predictor == 8) {
            r[i] = v[i];
            continue;
        }
        uint32_t p;
        switch (predictor) {
        case 1: case 7: p = u(v[i - 2]); break;
        case 2: p = 2u * u(v[i - 1]) - u(v[i - 2]); break;
        case 3: p = 2u * u(v[i - 2]) - u(v[i - 4]); break;
        case 4: {
            // The step is the wrapped difference over two positions. With v[i-4] = 5 and v[i-2] =
            // 10 it is 5, so the prediction is 15; with v[i-2] = 20 it is 15, outside -7..7, so
            // the prediction is 20 + 2 = 22.
            const int64_t d = int64_t(s(u(v[i - 2]) - u(v[i - 4])));
            p = (d >= -7 && d <= 7) ? 2u * u(v[i - 2]) - u(v[i - 4]) : u(v[i - 2]) + 2u;
            break;
        }
        case 5: p = static_cast<uint32_t>(i); break;
        // The sum wraps to 32 bits before it is halved, and the signed shift rounds down: a sum of
        // -3 gives -2. Case 10 divides instead, which rounds toward zero.
        case 9: p = u(s(u(v[i - 1]) + u(v[i - 2])) >> 1); break;
        case 10: p = u(s(u(v[i - 1]) + u(v[i - 2]) + u(v[i - 3])) / 3); break;
        case 11: p = u(s(u(v[i - 1]) + u(v[i - 2]) + u(v[i - 3]) + u(v[i - 4])) >> 2); break;
        default: p = u(v[i - 1]); break;
        }
        // Predictors 6 and 7 combine by XOR, the others by wrapped subtraction. Predictor 7 shares
        // its prediction with 1, and 6 takes the previous value through the default case.
        r[i] = (predictor == 6 || predictor == 7) ? s(u(v[i]) ^ p) : s(u(v[i]) - p);
    }
    return r;
}

CodeText codeTextOf(const BitWriter& bits) {
    CodeText t;
    t.words = bits.words();
    t.bitCount = static_cast<int32_t>(bits.bitCount());
    return t;
}

// ---------------------------------------------------------------------------
// Bit-length code text.

CodeText bitLength1CodeText(const Ints& values) {
    // Each value is preceded by a width code: 0 keeps the width, while 1 is followed by one
    // direction bit per step of 2 and then the opposite bit as terminator. For 3, 1, 0 the width
    // goes to 4 (1 11 0), stays (0), then falls to 0 (1 00 1).
    BitWriter b;
    int width = 0;
    for (int32_t v : values) {
        const int need = signedBits(v);
        int target = (need + 1) / 2 * 2; // widths move in steps of 2
        // A drop of one step is skipped, and the value is written at the wider current width. From
        // width 4, a value needing 2 bits stays at 4, but a 0 lowers it to 0.
        if (target < width && target >= width - 2) target = width; // not worth lowering
        if (target == width) {
            b.bit(0);
        } else if (target > width) {
            b.bit(1);
            for (int k = 0; k < (target - width) / 2; ++k) b.bit(1);
            b.bit(0);
        } else {
            b.bit(1);
            for (int k = 0; k < (width - target) / 2; ++k) b.bit(0);
            b.bit(1);
        }
        width = target;
        // At width 0 the width code alone stands for the value 0.
        if (width > 0) b.bits(u(v), width);
    }
    return codeTextOf(b);
}

namespace {

// Fixed width of layout 2: smallest k in 1..31 with 2^k > |range|.
int fixedWidth2(int64_t range) {
    // The strict bound matters at powers of two: a range of 4 needs 3 bits, since offsets run from
    // 0 to 4. The caller keeps the range below 2^31, so 31 bits are enough.
    if (range == 0) return 0;
    int k = 1;
    while (k < 31 && (int64_t(1) << k) <= range) ++k;
    return k;
}

// Adjustment fields of A bits summing to delta; extreme values continue.
void writeAdjust(BitWriter& b, int delta, int a) {
    // A field equal to lo or hi means that another field follows, so a delta that lands exactly on
    // an extreme needs a closing 0. With a = 4 the limits are -8 and 7: 10 is written as 7, 3 and
    // 7 as 7, 0. a must be at least 2; at a = 1, hi would be 0 and the loop would not end.
    const int lo = -(1 << (a - 1)), hi = (1 << (a - 1)) - 1;
    for (;;) {
        if (delta >= hi) {
            b.bits(u(hi), a);
            delta -= hi;
        } else if (delta <= lo) {
            b.bits(u(lo), a);
            delta -= lo;
        } else {
            b.bits(u(delta), a);
            return;
        }
    }
}

// Runs of values around the mean; a run's width comes from its first value
// and the run goes on while the following values fit and the run field holds.
void writeRuns(BitWriter& b, const Ints& values, int32_t mean, int a, int runBits) {
    // For 10, 10, 12 around mean 10, the first run has width 0 and length 2 with no value bits.
    // The second adjusts the width by +3 and writes the difference 2 in 3 bits.
    const size_t maxRun = (size_t(1) << runBits) - 1;
    int width = 0;
    size_t i = 0;
    while (i < values.size()) {
        // Differences wrap modulo 2^32, so a value far from the mean still fits in 32 bits. Adding
        // the mean back with the same wrap restores it.
        const int w = signedBits(s(u(values[i]) - u(mean)));
        size_t n = 1;
        while (i + n < values.size() && n < maxRun && signedBits(s(u(values[i + n]) - u(mean))) <= w) ++n;
        // The adjustment is relative to the previous run's width, which starts at 0, so runs can
        // only be read in order.
        writeAdjust(b, w - width, a);
        width = w;
        b.bits(n, runBits);
        for (size_t k = 0; k < n; ++k)
            if (w > 0) b.bits(u(values[i + k]) - u(mean), w);
        i += n;
    }
}

// Summed in 64 bits so that many large values do not overflow. The quotient rounds toward zero,
// and an empty list gives 0 rather than a division by zero.
int32_t meanOf(const Ints& values) {
    if (values.empty()) return 0;
    int64_t sum = 0;
    for (int32_t v : values) sum += v;
    return static_cast<int32_t>(sum / static_cast<int64_t>(values.size()));
}

} // namespace

// Fixed mode writes the minimum and maximum, then each value as an offset from the minimum.
// Variable mode writes the mean and both field widths, then runs of differences from the mean.
CodeText bitLength2CodeText(const Ints& values, BitLengthMode mode, int adjustBits, int runBits) {
    BitWriter b;
    if (mode == BitLengthMode::Fixed) {
        b.bit(0);
        int32_t lo = values.empty() ? 0 : *std::min_element(values.begin(), values.end());
        int32_t hi = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
        const int64_t range = int64_t(hi) - lo;
        // Offsets in this mode have at most 31 bits, so a wider spread cannot be stored; callers
        // have to use variable mode for it.
        if (range >= (int64_t(1) << 31)) throw std::invalid_argument("range too wide for layout-2 fixed mode");
        // The two bounds are stored in two's complement at their own smallest widths. A bound of 0
        // has width 0 and no bits after the width fields.
        const int minBits = signedBits(lo), maxBits = signedBits(hi);
        b.bits(u(minBits), 6);
        b.bits(u(maxBits), 6);
        if (minBits) b.bits(u(lo), minBits);
        if (maxBits) b.bits(u(hi), maxBits);
        const int k = fixedWidth2(range);
        for (int32_t v : values)
            if (k) b.bits(u(v) - u(lo), k);
        return codeTextOf(b);
    }
    // Both widths go into 3-bit header fields, which gives the upper limit of 7. The lower limit
    // of 2 is what lets writeAdjust finish, and a run field needs at least one bit to count to 1.
    if (adjustBits < 2 || adjustBits > 7 || runBits < 1 || runBits > 7)
        throw std::invalid_argument("adjustment and run widths");
    b.bit(1);
    const int32_t mean = meanOf(values);
    b.bits(u(mean), 32);
    b.bits(u(adjustBits), 3);
    b.bits(u(runBits), 3);
    writeRuns(b, values, mean, adjustBits, runBits);
    return codeTextOf(b);
}

// Writes the fewest 4-bit groups that sign-extend back to v, lowest group first, each followed by
// a bit telling whether another follows. 7 takes one group; 8 takes two (8, then 0), because a
// lone 8 would read back as -8.
void writeNibbleInt(BitWriter& b, int32_t v) {
    int n = 1;
    while (n < 8) {
        const int shift = 32 - 4 * n;
        if (s(u(v) << shift) >> shift == v) break;
        ++n;
    }
    for (int k = 0; k < n; ++k) {
        b.bits((u(v) >> (4 * k)) & 15u, 4);
        b.bit(k + 1 < n ? 1 : 0);
    }
}

// Same two modes as layout 2, but bounds and mean are nibble integers, and the run fields have a
// fixed width of 4 that is not written to the stream.
CodeText bitLength3CodeText(const Ints& values, BitLengthMode mode) {
    BitWriter b;
    if (mode == BitLengthMode::Fixed) {
        b.bit(0);
        int32_t lo = values.empty() ? 0 : *std::min_element(values.begin(), values.end());
        int32_t hi = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
        writeNibbleInt(b, lo);
        writeNibbleInt(b, hi);
        // The unsigned difference covers the full int32_t spread, so widths up to 32 work here and
        // no range check is needed.
        const int k = unsignedBits(u(hi) - u(lo));
        for (int32_t v : values)
            if (k) b.bits(u(v) - u(lo), k);
        return codeTextOf(b);
    }
    b.bit(1);
    const int32_t mean = meanOf(values);
    writeNibbleInt(b, mean);
    writeRuns(b, values, mean, 4, 4);
    return codeTextOf(b);
}

// ---------------------------------------------------------------------------
// Tables.

namespace {

// A negative width in a table means "not set" and selects the smallest width that fits the
// entries.
int pick(int given, int minimal) { return given >= 0 ? given : minimal; }

// An optional marks an unset minimum because any int32_t, negative ones included, can be a real
// one. An empty table gives 0.
template <class E>
int32_t minimumOf(const std::vector<E>& entries, const std::optional<int32_t>& given) {
    if (given) return *given;
    int32_t m = 0;
    bool first = true;
    for (const E& e : entries)
        if (first || e.value < m) {
            m = e.value;
            first = false;
        }
    return m;
}

template <class E>
int valueBitsOf(const std::vector<E>& entries, int32_t minimum) {
    int n = 0;
    for (const E& e : entries) n = std::max(n, unsignedBits(u(e.value) - u(minimum)));
    return n;
}

// A field of n bits; widths above 32 (malformed fixtures) get zeros in front.
void field(BitWriter& b, uint32_t v, int n) {
    // The field keeps its full declared width, so the fields after it stay where the header says
    // they are.
    for (; n > 32; --n) b.bit(0);
    b.bits(v, n);
}

// Only the first table carries a value width, a minimum and entry values; later tables store just
// symbols, counts and next contexts.
void writeTable1(BitWriter& b, const Table1& t, bool first) {
    int symbolBits = 0, occurrenceBits = 0, nextBits = 0;
    for (const Entry1& e : t.entries) {
        // Symbols are stored with 2 added, so the escape symbol -2 becomes 0 and the field can be
        // unsigned.
        symbolBits = std::max(symbolBits, unsignedBits(u(e.symbol + 2)));
        occurrenceBits = std::max(occurrenceBits, unsignedBits(e.occurrenceCount));
        nextBits = std::max(nextBits, unsignedBits(e.nextContext));
    }
    symbolBits = pick(t.symbolBits, symbolBits);
    occurrenceBits = pick(t.occurrenceBits, occurrenceBits);
    nextBits = pick(t.nextContextBits, nextBits);
    const int32_t minimum = first ? minimumOf(t.entries, t.minimumValue) : 0;
    const int valueBits = first ? pick(t.valueBits, valueBitsOf(t.entries, minimum)) : 0;
    // An explicit entryCount changes only the number in the header; the entries written below are
    // still those in the vector.
    b.bits(t.entryCount ? *t.entryCount : static_cast<uint32_t>(t.entries.size()), 32);
    b.bits(u(symbolBits), 6);
    b.bits(u(occurrenceBits), 6);
    if (first) b.bits(u(valueBits), 6);
    b.bits(u(nextBits), 6);
    if (first) b.bits(u(minimum), 32);
    for (const Entry1& e : t.entries) {
        field(b, u(e.symbol + 2), symbolBits);
        field(b, e.occurrenceCount, occurrenceBits);
        if (first) field(b, u(e.value) - u(minimum), valueBits);
        field(b, e.nextContext, nextBits);
    }
}

} // namespace

Bytes contexts1(const std::vector<Table1>& tables) {
    ByteWriter w;
    w.u8(static_cast<uint8_t>(tables.size()));
    // All tables share one bit stream without padding between them, so a table after the first may
    // start in the middle of a byte.
    BitWriter b;
    for (size_t i = 0; i < tables.size(); ++i) writeTable1(b, tables[i], i == 0);
    w.raw(b.toBytes());
    return w.bytes();
}

// Compared with the layout-1 table, the entry count has 16 bits instead of 32 and there is no
// next-context field.
Bytes context2(const Table2& t) {
    int symbolBits = 0, occurrenceBits = 0;
    for (const Entry2& e : t.entries) {
        symbolBits = std::max(symbolBits, unsignedBits(u(e.symbol + 2)));
        occurrenceBits = std::max(occurrenceBits, unsignedBits(e.occurrenceCount));
    }
    symbolBits = pick(t.symbolBits, symbolBits);
    occurrenceBits = pick(t.occurrenceBits, occurrenceBits);
    const int32_t minimum = minimumOf(t.entries, t.minimumValue);
    const int valueBits = pick(t.valueBits, valueBitsOf(t.entries, minimum));
    BitWriter b;
    b.bits(t.entryCount ? *t.entryCount : static_cast<uint32_t>(t.entries.size()), 16);
    b.bits(u(symbolBits), 6);
    b.bits(u(occurrenceBits), 6);
    b.bits(u(valueBits), 6);
    b.bits(u(minimum), 32);
    for (const Entry2& e : t.entries) {
        field(b, u(e.symbol + 2), symbolBits);
        field(b, e.occurrenceCount, occurrenceBits);
        field(b, u(e.value) - u(minimum), valueBits);
    }
    return b.toBytes();
}

// Entries carry a one-bit escape flag in place of a symbol, and the value width takes 7 header
// bits rather than 6.
Bytes context3(const Table3& t) {
    int occurrenceBits = 0;
    for (const Entry3& e : t.entries) occurrenceBits = std::max(occurrenceBits, unsignedBits(e.occurrenceCount));
    occurrenceBits = pick(t.occurrenceBits, occurrenceBits);
    const int32_t minimum = minimumOf(t.entries, t.minimumValue);
    const int valueBits = pick(t.valueBits, valueBitsOf(t.entries, minimum));
    BitWriter b;
    b.bits(t.entryCount ? *t.entryCount : static_cast<uint32_t>(t.entries.size()), 16);
    b.bits(u(occurrenceBits), 6);
    b.bits(u(valueBits), 7);
    b.bits(u(minimum), 32);
    for (const Entry3& e : t.entries) {
        b.bit(e.escape ? 1 : 0);
        field(b, e.occurrenceCount, occurrenceBits);
        field(b, u(e.value) - u(minimum), valueBits);
    }
    return b.toBytes();
}

// ---------------------------------------------------------------------------
// Huffman codes: leaves pushed in table order into a min-heap whose pushed
// node stops below an equal parent and whose sinking node passes equal
// children (right child only when strictly smaller); the first node popped
// of a pair answers to bit 1.

std::vector<HuffmanCode> huffmanCodes(const Table1& table) {
    // Leaves come first and in table order, so a leaf's node index is also its entry index. A node
    // with one < 0 is a leaf.
    struct Node {
        uint64_t count;
        int one = -1, zero = -1;
    };
    std::vector<Node> nodes;
    for (const Entry1& e : table.entries) nodes.push_back({e.occurrenceCount});
    std::vector<int> heap;
    auto cnt = [&](int i) { return nodes[static_cast<size_t>(i)].count; };
    auto push = [&](int n) {
        heap.push_back(n);
        size_t k = heap.size() - 1;
        while (k > 0 && cnt(heap[(k - 1) / 2]) > cnt(n)) {
            heap[k] = heap[(k - 1) / 2];
            k = (k - 1) / 2;
        }
        heap[k] = n;
    };
    auto pop = [&]() {
        const int top = heap[0];
        const int last = heap.back();
        heap.pop_back();
        // The last element was also the top, so there is nothing left to sift down.
        if (heap.empty()) return top;
        size_t k = 0, c = 1;
        while (c < heap.size()) {
            if (c + 1 < heap.size() && cnt(heap[c + 1]) < cnt(heap[c])) ++c;
            if (cnt(last) < cnt(heap[c])) break;
            heap[k] = heap[c];
            k = c;
            c = 2 * c + 1;
        }
        heap[k] = last;
        return top;
    };
    for (size_t i = 0; i < nodes.size(); ++i) push(static_cast<int>(i));
    // With counts 5, 2, 1, entries 2 and 1 are popped first and joined at 3, and that node is then
    // popped before entry 0. The codes become 0, 10 and 11 for entries 0, 1 and 2.
    while (heap.size() > 1) {
        const int a = pop();
        const int b = pop();
        nodes.push_back({cnt(a) + cnt(b), a, b});
        push(static_cast<int>(nodes.size() - 1));
    }
    std::vector<HuffmanCode> codes(table.entries.size());
    if (heap.empty()) return codes;
    // A single entry makes the root a leaf, so its code has length 0. An empty table returned
    // earlier because it has no root.
    std::vector<std::pair<int, HuffmanCode>> stack{{heap[0], HuffmanCode{}}};
    while (!stack.empty()) {
        auto [n, c] = stack.back();
        stack.pop_back();
        const Node& node = nodes[static_cast<size_t>(n)];
        if (node.one < 0) {
            codes[static_cast<size_t>(n)] = c;
            continue;
        }
        stack.push_back({node.one, HuffmanCode{(c.code << 1) | 1u, c.length + 1}});
        stack.push_back({node.zero, HuffmanCode{c.code << 1, c.length + 1}});
    }
    return codes;
}

// ---------------------------------------------------------------------------
// Arithmetic coder.

void ArithmeticEncoder::emit(int bit) {
    // Pending bits were put off while the interval straddled the middle. Once the next bit is
    // known, each of them must be its opposite.
    bits_.bit(bit);
    for (; pending_ > 0; --pending_) bits_.bit(!bit);
}

// Narrows the 16-bit interval low_..high_ (inclusive) to the share lowCount..highCount of total.
// The range can reach 65536, so highCount must stay below 65536 for the 32-bit product to hold.
void ArithmeticEncoder::encode(uint32_t lowCount, uint32_t highCount, uint32_t total) {
    const uint32_t range = high_ - low_ + 1;
    // high_ is updated first because both formulas need the old low_. From 0..0xFFFF, counts 1 to
    // 3 of 4 give 0x4000..0xBFFF.
    high_ = (low_ + range * highCount / total - 1) & 0xFFFF;
    low_ = (low_ + range * lowCount / total) & 0xFFFF;
    for (;;) {
        if ((high_ & 0x8000) == (low_ & 0x8000)) {
            emit(static_cast<int>(high_ >> 15));
        } else if ((low_ & 0x4000) && !(high_ & 0x4000)) {
            ++pending_;
            low_ &= 0x3FFF;
            high_ |= 0x4000;
        } else {
            break;
        }
        low_ = (low_ << 1) & 0xFFFF;
        high_ = ((high_ << 1) | 1) & 0xFFFF;
    }
}

CodeText ArithmeticEncoder::finish() {
    // Two bits settle the position: 01 if low_ is below 0x4000, otherwise 10. That quarter lies
    // wholly inside the interval left by encode(), so whatever bits follow cannot lead out of it.
    // Counting one more pending bit makes emit() write the second.
    ++pending_;
    emit(static_cast<int>((low_ >> 14) & 1));
    return codeTextOf(bits_);
}

namespace {

// Entry e owns the counts from c[e] up to c[e + 1], and the last element is the total. Counts 3,
// 1, 2 give 0, 3, 4, 6.
std::vector<uint32_t> cumulative(const Table1& t) {
    std::vector<uint32_t> c{0};
    for (const Entry1& e : t.entries) c.push_back(c.back() + e.occurrenceCount);
    return c;
}

} // namespace

// The entries are table indexes, not symbols or values. The walk starts in table 0, and an index
// outside the current table throws from at().
CodeText encodeHuffman1(const std::vector<Table1>& tables, const std::vector<int>& entries) {
    std::vector<std::vector<HuffmanCode>> codes;
    for (const Table1& t : tables) codes.push_back(huffmanCodes(t));
    BitWriter b;
    size_t table = 0;
    for (int e : entries) {
        const HuffmanCode& c = codes[table].at(static_cast<size_t>(e));
        b.bits(c.code, c.length);
        if (tables.size() > 1) {
            // A table that does not exist sends the walk back to table 0.
            table = tables[table].entries[static_cast<size_t>(e)].nextContext;
            if (table >= tables.size()) table = 0;
        }
    }
    return codeTextOf(b);
}

// After each entry nextContext directly selects the table for the next one, so it has to be below
// tables.size() even when there is only one table.
CodeText encodeArithmetic1(const std::vector<Table1>& tables, const std::vector<int>& entries) {
    std::vector<std::vector<uint32_t>> cums;
    for (const Table1& t : tables) cums.push_back(cumulative(t));
    ArithmeticEncoder enc;
    size_t table = 0;
    for (int e : entries) {
        const std::vector<uint32_t>& c = cums[table];
        enc.encode(c.at(static_cast<size_t>(e)), c.at(static_cast<size_t>(e) + 1), c.back());
        table = tables[table].entries[static_cast<size_t>(e)].nextContext;
    }
    return enc.finish();
}

// ---------------------------------------------------------------------------
// Raw packets.

Bytes rawPacket1(const Packet1& p) {
    // Which fields appear depends on the codec type: only 2 and 3 have contexts and an out-of-band
    // part, and only 1 to 3 have a bit length and value count. An explicit wordCount replaces the
    // real count in the header without changing the words written.
    ByteWriter w;
    w.u8(p.codecType);
    if (p.codecType == 2 || p.codecType == 3) {
        w.raw(p.contexts);
        w.i32(p.outOfBandCount);
        if (p.outOfBandCount > 0) w.raw(p.outOfBandPacket);
    }
    if (p.codecType >= 1 && p.codecType <= 3) {
        w.i32(p.codeTextLength);
        w.i32(p.valueCount);
    }
    if (p.symbolCount) w.i32(*p.symbolCount);
    w.i32(p.wordCount ? *p.wordCount : static_cast<int32_t>(p.codeText.size()));
    writeCodeText(w, p.codeText);
    return w.bytes();
}

// There is no word count here; a reader has to derive it from the bit length. The tail holds
// whatever a codec places after its code text.
Bytes rawPacket23(int32_t valueCount, uint8_t codecType, int32_t codeTextLength,
                  const std::vector<uint32_t>& words, const Bytes& tail) {
    ByteWriter w;
    w.i32(valueCount).u8(codecType).i32(codeTextLength);
    writeCodeText(w, words);
    w.raw(tail);
    return w.bytes();
}

// ---------------------------------------------------------------------------
// Whole packets.

Bytes nullPacket1(const Ints& values) {
    ByteWriter w;
    w.u8(0);
    std::vector<uint32_t> words(values.begin(), values.end());
    return withVec(w, words);
}

// In layouts 2 and 3 an empty sequence is just a zero count, with no codec byte after it.
Bytes emptyPacket23() {
    ByteWriter w;
    w.i32(0);
    return w.bytes();
}

Bytes nullPacket23(const Ints& values) {
    if (values.empty()) return emptyPacket23();
    std::vector<uint32_t> words(values.begin(), values.end());
    return rawPacket23(static_cast<int32_t>(values.size()), 0, static_cast<int32_t>(32 * values.size()), words);
}

// Layout 1 has no short form for an empty list, so that produces the full header with zero counts.
Bytes bitLengthPacket1(const Ints& values) {
    const CodeText t = bitLength1CodeText(values);
    Packet1 p;
    p.codecType = 1;
    p.codeTextLength = t.bitCount;
    p.valueCount = static_cast<int32_t>(values.size());
    p.codeText = t.words;
    return rawPacket1(p);
}

Bytes bitLengthPacket2(const Ints& values, BitLengthMode mode) {
    if (values.empty()) return emptyPacket23();
    const CodeText t = bitLength2CodeText(values, mode);
    return rawPacket23(static_cast<int32_t>(values.size()), 1, t.bitCount, t.words);
}

Bytes bitLengthPacket3(const Ints& values, BitLengthMode mode) {
    if (values.empty()) return emptyPacket23();
    const CodeText t = bitLength3CodeText(values, mode);
    return rawPacket23(static_cast<int32_t>(values.size()), 1, t.bitCount, t.words);
}

namespace {

// A table built from value statistics: kept values in ascending order, then
// (when any value escapes) the escape entry; counts scaled to maxTotal.
struct Model {
    // The escape entry has no key in index; hasEscape together with the last position identifies
    // it.
    std::vector<int32_t> values;  // entry values; escape entry last
    std::vector<uint32_t> counts;
    bool hasEscape = false;
    std::map<int32_t, size_t> index; // kept value -> entry
    Ints outOfBand;                  // escaped values in order
    std::vector<size_t> sequence;    // entry per value
};

Model buildModel(const Ints& values, const EntropyOptions& opt, bool scale) {
    std::map<int32_t, uint64_t> freq;
    for (int32_t v : values) ++freq[v];
    std::vector<std::pair<uint64_t, int32_t>> byCount;
    for (auto& [v, c] : freq) byCount.push_back({c, v});
    // Most frequent values come first. The sort is stable and the map was in ascending order, so
    // equal counts keep the smaller value ahead and the result is deterministic.
    std::stable_sort(byCount.begin(), byCount.end(), [](auto& a, auto& b) { return a.first > b.first; });
    std::vector<std::pair<int32_t, uint64_t>> kept;
    uint64_t escaped = 0;
    for (size_t i = 0; i < byCount.size(); ++i) {
        // One slot is held back for the escape entry. If only the last value is left and nothing
        // has escaped, it takes that slot itself: 7, 7, 7, 9 with escapeAtMost = 1 and room for
        // two entries keeps both 7 and 9.
        const bool keep = byCount[i].first > uint64_t(opt.escapeAtMost) && int(kept.size()) < opt.maxEntries - 1;
        if (keep || (i + 1 == byCount.size() && escaped == 0 && int(kept.size()) < opt.maxEntries))
            kept.push_back({byCount[i].second, byCount[i].first});
        else
            escaped += byCount[i].first;
    }
    std::sort(kept.begin(), kept.end());
    Model m;
    for (auto& [v, c] : kept) {
        m.index[v] = m.values.size();
        m.values.push_back(v);
        m.counts.push_back(static_cast<uint32_t>(std::min<uint64_t>(c, 0xFFFFFFFFu)));
    }
    if (escaped) {
        m.hasEscape = true;
        m.values.push_back(0);
        m.counts.push_back(static_cast<uint32_t>(std::min<uint64_t>(escaped, 0xFFFFFFFFu)));
    }
    if (scale) {
        uint64_t total = 0;
        for (uint32_t c : m.counts) total += c;
        // Rounding down could turn a rare entry's count into 0, which would leave it no share of
        // the coder's interval, so 1 is the floor. Counts 900, 100, 1 scaled to 100 become 89, 9,
        // 1.
        if (total > opt.maxTotal)
            for (uint32_t& c : m.counts) c = std::max<uint32_t>(1, static_cast<uint32_t>(uint64_t(c) * opt.maxTotal / total));
    }
    for (int32_t v : values) {
        auto it = m.index.find(v);
        if (it != m.index.end()) {
            m.sequence.push_back(it->second);
        } else {
            // An escaped value codes as the last entry, and the value itself joins outOfBand in
            // input order, so the n-th escape pairs with the n-th out-of-band value.
            m.sequence.push_back(m.values.size() - 1);
            m.outOfBand.push_back(v);
        }
    }
    return m;
}

bool isEscape(const Model& m, size_t entry) { return m.hasEscape && entry + 1 == m.values.size(); }

// The escape entry's value of 0 takes part in the table's minimum and value width. Kept values 100
// and 101 alone need 1 value bit, but 7 once an escape is present.
Table1 table1Of(const Model& m) {
    Table1 t;
    for (size_t i = 0; i < m.values.size(); ++i)
        t.entries.push_back({isEscape(m, i) ? -2 : int32_t(i), m.counts[i], m.values[i], 0});
    return t;
}

// Counts are scaled only for the arithmetic type; Huffman codes are built from the raw ones. The
// table written and the table coded from are the same object, which keeps the packet decodable.
Bytes entropyPacket1(uint8_t type, const Ints& values, const EntropyOptions& opt) {
    const Model m = buildModel(values, opt, type == 3);
    const Table1 t = table1Of(m);
    std::vector<int> seq(m.sequence.begin(), m.sequence.end());
    const CodeText code = type == 2 ? encodeHuffman1({t}, seq) : encodeArithmetic1({t}, seq);
    Packet1 p;
    p.codecType = type;
    p.contexts = contexts1({t});
    p.outOfBandCount = static_cast<int32_t>(m.outOfBand.size());
    if (!m.outOfBand.empty()) p.outOfBandPacket = packet(1, opt.outOfBandCodec, m.outOfBand);
    p.codeTextLength = code.bitCount;
    p.valueCount = static_cast<int32_t>(values.size());
    p.codeText = code.words;
    return rawPacket1(p);
}

// Works on the Model directly, so layouts 2 and 3 can share it although their table types differ.
CodeText encodeModel(const Model& m) {
    std::vector<uint32_t> cum{0};
    for (uint32_t c : m.counts) cum.push_back(cum.back() + c);
    ArithmeticEncoder enc;
    for (size_t e : m.sequence) enc.encode(cum[e], cum[e + 1], cum.back());
    return enc.finish();
}

} // namespace

Bytes huffmanPacket1(const Ints& values, const EntropyOptions& opt) { return entropyPacket1(2, values, opt); }
Bytes arithmeticPacket1(const Ints& values, const EntropyOptions& opt) { return entropyPacket1(3, values, opt); }

Bytes arithmeticPacket2(const Ints& values, const EntropyOptions& opt) {
    if (values.empty()) return emptyPacket23();
    const Model m = buildModel(values, opt, true);
    Table2 t;
    for (size_t i = 0; i < m.values.size(); ++i)
        t.entries.push_back({isEscape(m, i) ? -2 : int32_t(i), m.counts[i], m.values[i]});
    const CodeText code = encodeModel(m);
    ByteWriter tail;
    tail.raw(context2(t));
    // The out-of-band packet is written even when nothing escaped, as a bare zero count. Layout 3
    // leaves it out unless there is an escape entry.
    tail.raw(packet(2, opt.outOfBandCodec, m.outOfBand));
    return rawPacket23(static_cast<int32_t>(values.size()), 3, code.bitCount, code.words, tail.bytes());
}

Bytes arithmeticPacket3(const Ints& values, const EntropyOptions& opt) {
    if (values.empty()) return emptyPacket23();
    const Model m = buildModel(values, opt, true);
    Table3 t;
    for (size_t i = 0; i < m.values.size(); ++i) t.entries.push_back({isEscape(m, i), m.counts[i], m.values[i]});
    const CodeText code = encodeModel(m);
    ByteWriter tail;
    tail.raw(context3(t));
    if (m.hasEscape) tail.raw(packet(3, opt.outOfBandCodec, m.outOfBand));
    return rawPacket23(static_cast<int32_t>(values.size()), 3, code.bitCount, code.words, tail.bytes());
}

// Splits each offset from bias into a high part of chopBits and a low part of the remaining
// spanBits - chopBits. With bias 10, 2 chop bits and 5 span bits, 29 becomes 19 (10011), so high
// is 2 and low is 3.
Bytes chopperPacket(int layout, const Ints& values, uint8_t chopBits, uint8_t spanBits, int32_t bias,
                    Codec msbCodec, Codec lsbCodec) {
    const int shift = int(spanBits) - int(chopBits);
    if (chopBits == 0 || shift < 0 || shift >= 32) throw std::invalid_argument("chopper shift");
    Ints high, low;
    for (int32_t v : values) {
        const uint32_t d = u(v) - u(bias);
        high.push_back(s(uint32_t(uint64_t(d) >> shift)));
        low.push_back(s(d & uint32_t((uint64_t(1) << shift) - 1)));
    }
    ByteWriter w;
    w.i32(static_cast<int32_t>(values.size())).u8(4).u8(chopBits).i32(bias).u8(spanBits);
    w.raw(packet(layout, msbCodec, high));
    w.raw(packet(layout, lsbCodec, low));
    return w.bytes();
}

// A chop width of 0 means that no bias or span follows, just a complete replacement packet.
Bytes zeroChopPacket(int32_t valueCount, const Bytes& replacement) {
    ByteWriter w;
    w.i32(valueCount).u8(4).u8(0).raw(replacement);
    return w.bytes();
}

// Keeps the 16 most recently used values, newest first. A hit writes its position; a miss writes
// -1 and appends the value to windowValues. 5, 7, 5 gives offsets -1, -1, 1 and window values 5,
// 7. The outputs are cleared first, so neither may be the same vector as values.
void moveToFrontStreams(const Ints& values, Ints& windowValues, Ints& offsets) {
    windowValues.clear();
    offsets.clear();
    std::vector<int32_t> window;
    for (int32_t v : values) {
        auto it = std::find(window.begin(), window.end(), v);
        if (it != window.end()) {
            offsets.push_back(static_cast<int32_t>(it - window.begin()));
            window.erase(it);
        } else {
            offsets.push_back(-1);
            windowValues.push_back(v);
            // A full window drops its least recently used value, so that value counts as a miss
            // when it next appears.
            if (window.size() == 16) window.pop_back();
        }
        window.insert(window.begin(), v);
    }
}

Bytes moveToFrontPacket3(const Ints& values, Codec valueCodec, Codec offsetCodec) {
    if (values.empty()) return emptyPacket23();
    Ints windowValues, offsets;
    moveToFrontStreams(values, windowValues, offsets);
    ByteWriter w;
    w.i32(static_cast<int32_t>(values.size())).u8(5);
    w.raw(packet(3, valueCodec, windowValues));
    w.raw(packet(3, offsetCodec, offsets));
    return w.bytes();
}

Bytes packet(int layout, Codec codec, const Ints& values) {
    if (layout < 1 || layout > 3) throw std::invalid_argument("layout");
    if (layout == 1) {
        switch (codec) {
        case Codec::Null: return nullPacket1(values);
        case Codec::BitLength: return bitLengthPacket1(values);
        case Codec::Huffman: return huffmanPacket1(values);
        case Codec::Arithmetic: return arithmeticPacket1(values);
        default: throw std::invalid_argument("codec not in layout 1");
        }
    }
    // This comes before the codec is checked, so an empty list gives the empty packet even for a
    // codec these layouts reject.
    if (values.empty()) return emptyPacket23();
    switch (codec) {
    case Codec::Null: return nullPacket23(values);
    case Codec::BitLength: {
        Bytes variable = layout == 2 ? bitLengthPacket2(values, BitLengthMode::Variable)
                                     : bitLengthPacket3(values, BitLengthMode::Variable);
        const int64_t range = int64_t(*std::max_element(values.begin(), values.end())) -
                              *std::min_element(values.begin(), values.end());
        // Fixed mode in layout 2 would throw for this spread, so the variable form is returned
        // without trying it.
        if (layout == 2 && range >= (int64_t(1) << 31)) return variable;
        Bytes fixed = layout == 2 ? bitLengthPacket2(values, BitLengthMode::Fixed)
                                  : bitLengthPacket3(values, BitLengthMode::Fixed);
        // The smaller encoding wins, and fixed mode wins a tie.
        return fixed.size() <= variable.size() ? fixed : variable;
    }
    case Codec::Arithmetic: return layout == 2 ? arithmeticPacket2(values) : arithmeticPacket3(values);
    case Codec::Chopper: {
        const int32_t lo = *std::min_element(values.begin(), values.end());
        const int32_t hi = *std::max_element(values.begin(), values.end());
        // A span of at least 2 keeps the chop width at 1 or more, which chopperPacket requires
        // even when all values are equal. Values from 0 to 100 give span 7, chop width 3 and a
        // 4-bit low part.
        const int span = std::max(2, unsignedBits(u(hi) - u(lo)));
        return chopperPacket(layout, values, static_cast<uint8_t>(span / 2), static_cast<uint8_t>(span), lo);
    }
    case Codec::MoveToFront:
        if (layout == 3) return moveToFrontPacket3(values);
        throw std::invalid_argument("move-to-front is layout 3 only");
    case Codec::Huffman:
    default: throw std::invalid_argument("codec not in layouts 2 and 3");
    }
}

// Version 8 selects layout 1 and version 10 layout 3; every other number selects layout 2.
Bytes packetForVersion(int majorVersion, Codec codec, const Ints& values) {
    return packet(majorVersion == 8 ? 1 : majorVersion == 10 ? 3 : 2, codec, values);
}

} // namespace jt_test
