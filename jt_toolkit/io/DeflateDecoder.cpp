#include "jt_toolkit/io/DeflateDecoder.h"

#include <cstring>

namespace jt_toolkit {

namespace {

using Entry = DeflateDecoder::Entry;

// Entry kinds (op). A literal is 0; a length or a distance carries its
// extra bits in the low four bits; a pointer its table's index bits.
constexpr uint8_t kLiteral = 0x00;
constexpr uint8_t kBase = 0x10;
constexpr uint8_t kEndOfBlock = 0x20;
constexpr uint8_t kInvalid = 0x40;
constexpr uint8_t kSubTable = 0x80;

// First-level index bits of the literal/length and distance tables. A code
// longer than that goes on in a second-level table of (longest - root)
// bits; codes of a complete set fill whole second-level tables, so there
// are at most half as many as codes.
constexpr unsigned kLiteralRoot = 10;
constexpr unsigned kDistanceRoot = 8;
constexpr unsigned kCodeLengthRoot = 7;
static_assert(kLiteralRoot <= 10 && kDistanceRoot <= 10 && kCodeLengthRoot <= 10, "root codes reverse by a ten-bit table");
constexpr size_t kLiteralEntries = (size_t(1) << kLiteralRoot) + 143 * (size_t(1) << (15 - kLiteralRoot));
constexpr size_t kDistanceEntries = (size_t(1) << kDistanceRoot) + 15 * (size_t(1) << (15 - kDistanceRoot));

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                        33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives its code-length code's lengths.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

enum class Kind { Literals, Distances, CodeLengths };

constexpr Entry entryFor(Kind kind, unsigned symbol, unsigned length) {
    const uint8_t bits = static_cast<uint8_t>(length);
    switch (kind) {
    case Kind::CodeLengths:
        return {static_cast<uint16_t>(symbol), bits, kLiteral};
    case Kind::Literals:
        if (symbol < 256) return {static_cast<uint16_t>(symbol), bits, kLiteral};
        if (symbol == 256) return {0, bits, kEndOfBlock};
        if (symbol < 286)
            return {kLengthBase[symbol - 257], bits, static_cast<uint8_t>(kBase | kLengthExtra[symbol - 257])};
        return {0, bits, kInvalid};
    case Kind::Distances:
        if (symbol < 30) return {kDistanceBase[symbol], bits, static_cast<uint8_t>(kBase | kDistanceExtra[symbol])};
        return {0, bits, kInvalid};
    }
    return {0, bits, kInvalid};
}

// Each symbol's entry without its code length.
struct SymbolEntries {
    Entry literals[288];
    Entry distances[32];
};
constexpr SymbolEntries makeSymbolEntries() {
    SymbolEntries t{};
    for (unsigned i = 0; i < 288; ++i) t.literals[i] = entryFor(Kind::Literals, i, 0);
    for (unsigned i = 0; i < 32; ++i) t.distances[i] = entryFor(Kind::Distances, i, 0);
    return t;
}
constexpr SymbolEntries kSymbolEntries = makeSymbolEntries();

template <Kind kind>
constexpr Entry symbolEntry(unsigned symbol, unsigned length) {
    Entry e{static_cast<uint16_t>(symbol), 0, kLiteral};
    if constexpr (kind == Kind::Literals) e = kSymbolEntries.literals[symbol];
    if constexpr (kind == Kind::Distances) e = kSymbolEntries.distances[symbol];
    e.bits = static_cast<uint8_t>(length);
    return e;
}

// Bytes with their bits in reverse order.
struct ReversedBytes {
    uint8_t r[256];
};
constexpr ReversedBytes makeReversedBytes() {
    ReversedBytes t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = 0;
        for (unsigned b = 0; b < 8; ++b)
            if (i & (1u << b)) v |= 0x80u >> b;
        t.r[i] = static_cast<uint8_t>(v);
    }
    return t;
}
constexpr ReversedBytes kReversedBytes = makeReversedBytes();

// The low `length` bits of code in reverse order: codes are stored first
// bit first, and tables are indexed by the bits as they arrive.
constexpr unsigned reversed(unsigned code, unsigned length) {
    const unsigned r16 = (unsigned(kReversedBytes.r[code & 0xFF]) << 8) | kReversedBytes.r[(code >> 8) & 0xFF];
    return r16 >> (16 - length);
}

// Ten-bit numbers with their bits in reverse order: a code of up to ten
// bits, shifted up to ten, reverses to its own reversed bits.
struct Reversed10 {
    uint16_t r[1024];
};
constexpr Reversed10 makeReversed10() {
    Reversed10 t{};
    for (unsigned i = 0; i < 1024; ++i) t.r[i] = static_cast<uint16_t>(reversed(i, 10));
    return t;
}
constexpr Reversed10 kReversed10 = makeReversed10();

// Copies n entries to the n after them: memcpy when run, a loop when the
// compiler builds the fixed tables.
constexpr void copyEntries(Entry* to, const Entry* from, size_t n) {
    if (!__builtin_is_constant_evaluated()) {
        std::memcpy(to, from, n * sizeof(Entry));
        return;
    }
    for (size_t i = 0; i < n; ++i) to[i] = from[i];
}

// Fills a decoding table for the canonical code given by lengths[0, n)
// (each 0 to 15). Sets zlib refuses fail: an over-subscribed set, an
// incomplete one (allowed only for a single code of one bit, and not for
// the code-length code) and, for the code-length code, one without codes.
// A set without codes decodes every symbol as a fault.
template <Kind kind>
constexpr bool buildTable(const uint8_t* lengths, unsigned n, unsigned root, Entry* table, size_t capacity) {
    // Two counts taken turn about, so that runs of one length do not wait
    // on their own stores.
    uint16_t count[16] = {0};
    uint16_t other[16] = {0};
    unsigned i = 0;
    for (; i + 1 < n; i += 2) {
        ++count[lengths[i]];
        ++other[lengths[i + 1]];
    }
    if (i < n) ++count[lengths[i]];
    for (unsigned len = 0; len < 16; ++len) count[len] = static_cast<uint16_t>(count[len] + other[len]);
    unsigned longest = 15;
    while (longest > 0 && count[longest] == 0) --longest;
    const size_t rootSize = size_t(1) << root;
    if (longest == 0) {
        if (kind == Kind::CodeLengths) return false;
        for (size_t i = 0; i < rootSize; ++i) table[i] = {0, 1, kInvalid};
        return true;
    }
    int left = 1;
    for (unsigned len = 1; len <= 15; ++len) {
        left = (left << 1) - count[len];
        if (left < 0) return false;
    }
    if (left > 0) {
        if (kind == Kind::CodeLengths || longest != 1) return false;
        for (size_t i = 0; i < rootSize; ++i) table[i] = {0, 1, kInvalid};
    }
    // Symbols by code length, in symbol order within a length; those
    // without a code go after the rest.
    uint16_t offset[16] = {0};
    for (unsigned len = 1; len < 15; ++len) offset[len + 1] = static_cast<uint16_t>(offset[len] + count[len]);
    offset[0] = static_cast<uint16_t>(offset[15] + count[15]);
    uint16_t sorted[288] = {0};
    for (i = 0; i < n; ++i) sorted[offset[lengths[i]]++] = static_cast<uint16_t>(i);

    const unsigned subBits = longest > root ? longest - root : 0;
    const size_t subSize = size_t(1) << subBits;
    size_t nextSub = rootSize;
    size_t currentSub = 0;
    unsigned currentPrefix = ~0u;
    unsigned code = 0; // canonical code, first bit highest
    unsigned at = 0;
    // A code of len bits is at its reversed bits and every 2^len entries
    // on: with the first 2^len entries right for the codes up to len bits,
    // their copy after them makes the first 2^(len+1) right for those.
    size_t filled = 1;
    for (unsigned len = 1; len <= longest; ++len, code <<= 1) {
        if (len <= root) {
            copyEntries(table + filled, table, filled);
            filled <<= 1;
            for (unsigned k = 0; k < count[len]; ++k, ++code)
                table[kReversed10.r[code << (10 - len)]] = symbolEntry<kind>(sorted[at++], len);
            continue;
        }
        for (unsigned k = 0; k < count[len]; ++k, ++code) {
            const Entry e = symbolEntry<kind>(sorted[at++], len);
            const unsigned rev = reversed(code, len);
            // Codes sharing their first root bits follow one another.
            const unsigned prefix = rev & static_cast<unsigned>(rootSize - 1);
            if (prefix != currentPrefix) {
                if (nextSub + subSize > capacity) return false;
                currentPrefix = prefix;
                currentSub = nextSub;
                nextSub += subSize;
                table[prefix] = {static_cast<uint16_t>(currentSub), static_cast<uint8_t>(root),
                                 static_cast<uint8_t>(kSubTable | subBits)};
            }
            for (size_t i = rev >> root; i < subSize; i += size_t(1) << (len - root)) table[currentSub + i] = e;
        }
    }
    for (; filled < rootSize; filled <<= 1) copyEntries(table + filled, table, filled);
    return true;
}

struct FixedTables {
    Entry literals[size_t(1) << kLiteralRoot];
    Entry distances[size_t(1) << kDistanceRoot];
};
constexpr FixedTables makeFixedTables() {
    FixedTables t{};
    uint8_t lengths[288] = {0};
    for (unsigned i = 0; i < 144; ++i) lengths[i] = 8;
    for (unsigned i = 144; i < 256; ++i) lengths[i] = 9;
    for (unsigned i = 256; i < 280; ++i) lengths[i] = 7;
    for (unsigned i = 280; i < 288; ++i) lengths[i] = 8;
    buildTable<Kind::Literals>(lengths, 288, kLiteralRoot, t.literals, size_t(1) << kLiteralRoot);
    for (unsigned i = 0; i < 32; ++i) lengths[i] = 5;
    buildTable<Kind::Distances>(lengths, 32, kDistanceRoot, t.distances, size_t(1) << kDistanceRoot);
    return t;
}
// The fixed codes' tables, built by the compiler.
constexpr FixedTables kFixedTables = makeFixedTables();

// Masks of the low n bits, n from 0 to 16.
constexpr uint32_t kMask[17] = {0x0,   0x1,   0x3,   0x7,    0xF,    0x1F,   0x3F,   0x7F,  0xFF,
                                0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};
constexpr uint64_t kRootMask = (uint64_t(1) << kLiteralRoot) - 1;
constexpr uint64_t kDistanceRootMask = (uint64_t(1) << kDistanceRoot) - 1;

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) v = __builtin_bswap64(v);
    return v;
}

// Input bits, first bit lowest. Bits above count are zero or the next
// input bits, so topping up may OR them in again. Past the end of the
// input the bits read are zero and over() tells that more were taken than
// there are.
struct Bits {
    const uint8_t* in;
    size_t size;
    size_t pos;   // next byte to load
    uint64_t buf;
    unsigned count;

    void start(const uint8_t* data, size_t n, uint64_t bitOffset) {
        in = data;
        size = n;
        pos = static_cast<size_t>(bitOffset >> 3);
        buf = 0;
        count = 0;
        topUp();
        drop(static_cast<unsigned>(bitOffset & 7));
    }
    uint64_t consumed() const { return static_cast<uint64_t>(pos) * 8 - count; }
    bool over() const { return consumed() > static_cast<uint64_t>(size) * 8; }
    bool has(unsigned n) const { return consumed() + n <= static_cast<uint64_t>(size) * 8; }
    bool canTopUpFast() const { return pos + 8 <= size; }
    // At least 56 bits; the caller knows eight bytes follow pos.
    void topUpFast() {
        buf |= load64(in + pos) << count;
        pos += (63 - count) >> 3;
        count |= 56;
    }
    // At least 56 bits.
    void topUp() {
        if (canTopUpFast()) {
            topUpFast();
            return;
        }
        // The last bytes, then zeros.
        uint8_t last[8] = {0};
        if (pos < size) std::memcpy(last, in + pos, size - pos);
        buf |= load64(last) << count;
        pos += (63 - count) >> 3;
        count |= 56;
    }
    unsigned peek(unsigned n) const { return static_cast<unsigned>(buf & kMask[n]); }
    void drop(unsigned n) {
        buf >>= n;
        count -= n;
    }
    unsigned take(unsigned n) {
        const unsigned v = peek(n);
        drop(n);
        return v;
    }
    // Drops a code of `code` bits and the n bits after it, which it
    // returns.
    unsigned takeAfter(unsigned code, unsigned n) {
        const unsigned v = static_cast<unsigned>((buf >> code) & kMask[n]);
        drop(code + n);
        return v;
    }
    // The four bytes from the next byte boundary on, the first lowest;
    // false when the input does not hold them yet.
    bool alignedWord(uint32_t& word) {
        toByte();
        if (!has(32)) return false;
        topUp();
        word = take(16);
        word |= take(16) << 16;
        return true;
    }
    void toByte() { drop(static_cast<unsigned>(consumed() & 7) ? 8 - static_cast<unsigned>(consumed() & 7) : 0); }
};

// The entry for the next code, its bits dropped; the caller topped up.
inline Entry decode(Bits& b, const Entry* table, unsigned root) {
    Entry e = table[b.buf & ((uint64_t(1) << root) - 1)];
    if (e.op & kSubTable)
        e = table[e.value + ((b.buf >> root) & kMask[e.op & 0x0F])];
    b.drop(e.bits);
    return e;
}

// A match of length bytes from distance back; writes may run up to seven
// bytes past its end.
inline uint8_t* copyMatchFast(uint8_t* out, size_t distance, size_t length) {
    const uint8_t* src = out - distance;
    uint8_t* const end = out + length;
    if (distance >= 8) {
        do {
            std::memcpy(out, src, 8);
            out += 8;
            src += 8;
        } while (out < end);
    } else if (distance == 1) {
        std::memset(out, *src, length);
    } else {
        // Eight bytes at a time, of which the first `distance` are the
        // match's: the rest are written again by the next step.
        do {
            uint64_t v;
            std::memcpy(&v, src, 8);
            std::memcpy(out, &v, 8);
            out += distance;
            src += distance;
        } while (out < end);
    }
    return end;
}

inline void copyMatchExact(uint8_t* out, size_t distance, size_t length) {
    const uint8_t* src = out - distance;
    for (size_t i = 0; i < length; ++i) out[i] = src[i];
}

// Output room the fast loop keeps: the longest match and the fast copy's
// overrun.
constexpr size_t kFastRoom = 258 + 8;

} // namespace

struct DeflateDecoder::DynamicTables {
    Entry literals[kLiteralEntries];
    Entry distances[kDistanceEntries];
};

DeflateDecoder::DeflateDecoder() = default;
DeflateDecoder::~DeflateDecoder() = default;

DeflateDecoder::Result DeflateDecoder::run(const uint8_t* in, size_t inSize, uint8_t* out, size_t room,
                                           size_t& produced) {
    uint8_t* const begin = out;
    uint8_t* const end = out + room;
    Bits b;
    b.start(in, inSize, bitOffset_);
    Result result = Result::Fail;

    if (pendingLength_ != 0) {
        const size_t n = pendingLength_ < room ? pendingLength_ : room;
        if (pendingDistance_ == 0) {
            if (n) *out++ = pendingLiteral_;
        } else {
            copyMatchExact(out, pendingDistance_, n);
            out += n;
        }
        pendingLength_ -= static_cast<uint32_t>(n);
    }

    for (;;) {
        if (pendingLength_ != 0) {
            result = Result::OutputFull;
            break;
        }
        if (state_ == State::Codes) {
            const Entry* const lit = literals_;
            const Entry* const dist = distances_;
            bool blockEnded = false;
            // Fast: eight input bytes to load and room for any match. A
            // top-up gives 56 bits or more: three literal codes, or one
            // length with its distance (48 bits at most).
            const size_t fastIn = inSize >= 8 ? inSize - 8 : 0;
            uint8_t* const fastOut = room >= kFastRoom ? end - kFastRoom : begin;
            // Where the output began, while the first 32 KB are made: no
            // match reaches before it. Later every distance is in reach.
            const uintptr_t origin =
                totalOut_ < kWindowBytes ? reinterpret_cast<uintptr_t>(begin) - static_cast<uintptr_t>(totalOut_) : 0;
            const bool fast = inSize >= 8 && room >= kFastRoom;
            while (fast && b.pos <= fastIn && out <= fastOut) {
                b.topUpFast();
                Entry e = lit[b.buf & kRootMask];
                if (e.op == kLiteral) {
                    b.drop(e.bits);
                    *out++ = static_cast<uint8_t>(e.value);
                    e = lit[b.buf & kRootMask];
                    if (e.op != kLiteral) continue;
                    b.drop(e.bits);
                    *out++ = static_cast<uint8_t>(e.value);
                    e = lit[b.buf & kRootMask];
                    if (e.op != kLiteral) continue;
                    b.drop(e.bits);
                    *out++ = static_cast<uint8_t>(e.value);
                    continue;
                }
                if (e.op & kSubTable) e = lit[e.value + ((b.buf >> kLiteralRoot) & kMask[e.op & 0x0F])];
                if (e.op & kBase) {
                    // The code and its extra bits dropped at once, the
                    // extra bits taken from the word before.
                    const size_t length = e.value + b.takeAfter(e.bits, e.op & 0x0F);
                    Entry d = dist[b.buf & kDistanceRootMask];
                    if (d.op & kSubTable) d = dist[d.value + ((b.buf >> kDistanceRoot) & kMask[d.op & 0x0F])];
                    if (!(d.op & kBase)) goto failed;
                    const size_t distance = d.value + b.takeAfter(d.bits, d.op & 0x0F);
                    if (reinterpret_cast<uintptr_t>(out) - distance < origin) goto failed;
                    out = copyMatchFast(out, distance, length);
                    continue;
                }
                b.drop(e.bits);
                if (e.op == kLiteral) {
                    *out++ = static_cast<uint8_t>(e.value);
                    continue;
                }
                if (e.op == kEndOfBlock) {
                    blockEnded = true;
                    break;
                }
                goto failed;
            }
            if (!blockEnded) {
                // One symbol at a time, each checked against the input's end.
                const Bits before = b;
                b.topUp();
                const Entry e = decode(b, lit, kLiteralRoot);
                if (b.over()) {
                    b = before;
                    result = Result::NeedInput;
                    break;
                }
                if (e.op == kLiteral) {
                    if (out == end) {
                        pendingLiteral_ = static_cast<uint8_t>(e.value);
                        pendingDistance_ = 0;
                        pendingLength_ = 1;
                    } else {
                        *out++ = static_cast<uint8_t>(e.value);
                    }
                    continue;
                }
                if (e.op & kBase) {
                    const size_t length = e.value + b.take(e.op & 0x0F);
                    const Entry d = decode(b, dist, kDistanceRoot);
                    const size_t distance = d.value + b.take(d.op & 0x0F);
                    if (b.over()) {
                        b = before;
                        result = Result::NeedInput;
                        break;
                    }
                    if (!(d.op & kBase) || reinterpret_cast<uintptr_t>(out) - distance < origin) goto failed;
                    const size_t n = length < static_cast<size_t>(end - out) ? length : static_cast<size_t>(end - out);
                    copyMatchExact(out, distance, n);
                    out += n;
                    if (n < length) {
                        pendingLength_ = static_cast<uint32_t>(length - n);
                        pendingDistance_ = static_cast<uint32_t>(distance);
                    }
                    continue;
                }
                if (e.op != kEndOfBlock) {
                    goto failed;
                }
            }
            state_ = lastBlock_ ? State::Trailer : State::BlockHeader;
            continue;
        }
        if (state_ == State::Stored) {
            const size_t at = static_cast<size_t>(b.consumed() >> 3);
            const size_t held = at < inSize ? inSize - at : 0;
            size_t n = storedLeft_;
            if (n > held) n = held;
            if (n > static_cast<size_t>(end - out)) n = static_cast<size_t>(end - out);
            std::memcpy(out, in + at, n);
            out += n;
            storedLeft_ -= static_cast<uint32_t>(n);
            b.start(in, inSize, static_cast<uint64_t>(at + n) << 3);
            if (storedLeft_ == 0) {
                state_ = lastBlock_ ? State::Trailer : State::BlockHeader;
                continue;
            }
            result = out == end ? Result::OutputFull : Result::NeedInput;
            break;
        }
        if (state_ == State::BlockHeader) {
            const Bits before = b;
            if (!b.has(3)) {
                result = Result::NeedInput;
                break;
            }
            b.topUp();
            lastBlock_ = b.take(1) != 0;
            const unsigned type = b.take(2);
            if (type == 0) {
                uint32_t word = 0;
                if (!b.alignedWord(word)) {
                    b = before;
                    result = Result::NeedInput;
                    break;
                }
                const unsigned length = word & 0xFFFFu;
                const unsigned complement = word >> 16;
                if (length != (~complement & 0xFFFFu)) goto failed;
                storedLeft_ = length;
                state_ = State::Stored;
                continue;
            }
            if (type == 1) {
                literals_ = kFixedTables.literals;
                distances_ = kFixedTables.distances;
                state_ = State::Codes;
                continue;
            }
            if (type == 3) goto failed;
            // Dynamic codes: counts, the code-length code, then the lengths.
            if (!b.has(14)) {
                b = before;
                result = Result::NeedInput;
                break;
            }
            b.topUp();
            const unsigned literalCount = b.take(5) + 257;
            const unsigned distanceCount = b.take(5) + 1;
            const unsigned codeLengthCount = b.take(4) + 4;
            if (literalCount > 286 || distanceCount > 30)
                goto failed;
            if (!b.has(3 * codeLengthCount)) {
                b = before;
                result = Result::NeedInput;
                break;
            }
            uint8_t codeLengthLengths[19] = {0};
            for (unsigned i = 0; i < codeLengthCount; ++i) {
                b.topUp();
                codeLengthLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(b.take(3));
            }
            Entry codeLengthTable[size_t(1) << kCodeLengthRoot];
            if (!buildTable<Kind::CodeLengths>(codeLengthLengths, 19, kCodeLengthRoot, codeLengthTable,
                            sizeof(codeLengthTable) / sizeof(Entry)))
                goto failed;
            uint8_t lengths[286 + 30];
            const unsigned total = literalCount + distanceCount;
            unsigned i = 0;
            // Bits past the input's end read as zeros; whether they were
            // needed is asked once, after the lengths or at a fault.
            bool bad = false;
            while (i < total) {
                if (b.count < 14) b.topUp(); // a code and its extra bits
                const Entry e = codeLengthTable[b.buf & kMask[kCodeLengthRoot]];
                b.drop(e.bits);
                if (e.value < 16) {
                    lengths[i++] = static_cast<uint8_t>(e.value);
                    continue;
                }
                unsigned repeat;
                uint8_t value = 0;
                if (e.value == 16) {
                    repeat = 3 + b.take(2);
                    if (i == 0) {
                        bad = true;
                        break;
                    }
                    value = lengths[i - 1];
                } else if (e.value == 17) {
                    repeat = 3 + b.take(3);
                } else {
                    repeat = 11 + b.take(7);
                }
                if (repeat > total - i) {
                    bad = true;
                    break;
                }
                for (const unsigned stop = i + repeat; i < stop; ++i) lengths[i] = value;
            }
            if (b.over()) {
                b = before;
                result = Result::NeedInput;
                break;
            }
            if (bad || lengths[256] == 0) goto failed;
            if (!dynamic_) dynamic_.reset(new DynamicTables);
            if (!buildTable<Kind::Literals>(lengths, literalCount, kLiteralRoot, dynamic_->literals, kLiteralEntries) ||
                !buildTable<Kind::Distances>(lengths + literalCount, distanceCount, kDistanceRoot,
                            dynamic_->distances, kDistanceEntries))
                goto failed;
            literals_ = dynamic_->literals;
            distances_ = dynamic_->distances;
            state_ = State::Codes;
            continue;
        }
        if (state_ == State::Header) {
            if (!b.has(16)) {
                result = Result::NeedInput;
                break;
            }
            const unsigned cmf = b.take(8);
            const unsigned flg = b.take(8);
            // Method 8 (deflate), a window of at most 32 KB, no preset
            // dictionary, and the check bits.
            if (((cmf << 8) | flg) % 31 != 0 || (cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (flg & 0x20))
                goto failed;
            state_ = State::BlockHeader;
            continue;
        }
        if (state_ == State::Trailer) {
            const Bits before = b;
            uint32_t word = 0;
            if (!b.alignedWord(word)) {
                b = before;
                result = Result::NeedInput;
                break;
            }
            trailer_ = __builtin_bswap32(word); // stored high byte first
            state_ = State::Done;
            result = Result::End;
            break;
        }
        // Done or Failed: nothing more.
        result = state_ == State::Done ? Result::End : Result::Fail;
        break;
    }
    if (false) {
    failed:
        state_ = State::Failed;
        result = Result::Fail;
    }
    produced = static_cast<size_t>(out - begin);
    totalOut_ += produced;
    bitOffset_ = b.consumed();
    return result;
}

} // namespace jt_toolkit
