#include "jt_toolkit/codecs/ProbabilityContext.h"

#include <algorithm>
#include <utility>

#include "jt_toolkit/codecs/BitFieldReader.h"
#include "jt_toolkit/io/Limits.h"

namespace jt_toolkit {

namespace {

// Entries of no bits met so far in one table set; they cost no bytes, so they
// are paid like the values of a packet: at most limits::kMaxValuesPerByte
// per byte the reader can still deliver (one byte's worth at the end of the
// data), all tables of the set together, charged to the value budget of the
// segment, and never more than limits::kMaxContextEntries.
struct FreeEntries {
    int64_t taken = 0;
};

// Entry bits must be available (and the entries plausible) before the table
// is sized.
bool ensureEntries(BitFieldReader& bits, DataReader& reader, FreeEntries& free, int64_t entryCount,
                   int64_t bitsPerEntry) {
    if (entryCount < 0) return false;
    if (bitsPerEntry == 0) {
        const int64_t left = std::max<int64_t>(reader.bytesLeft(), 0) + 1;
        const int64_t total = free.taken + entryCount;
        if (total > limits::kMaxContextEntries || total > left * limits::kMaxValuesPerByte ||
            !limits::ValueBudget::charge(entryCount))
            return false;
        free.taken = total;
        return true;
    }
    if (entryCount > (int64_t(1) << 40) / bitsPerEntry) return false;
    return bits.ensureBits(entryCount * bitsPerEntry);
}

bool widthOk(uint32_t w) { return w <= 32; }

// One layout-1 table; the first carries Value Bits and the Minimum Value.
bool readTable1(BitFieldReader& bits, DataReader& reader, FreeEntries& free, bool first,
                ProbabilityContext1& table) {
    if (!bits.ensureBits(first ? 88 : 50)) return false;
    const uint32_t entryCount = bits.readBits(32);
    const uint32_t symbolBits = bits.readBits(6);
    const uint32_t occurrenceBits = bits.readBits(6);
    const uint32_t valueBits = first ? bits.readBits(6) : 0;
    const uint32_t nextContextBits = bits.readBits(6);
    const int32_t minimumValue = first ? bits.readSignedBits(32) : 0;
    if (!widthOk(symbolBits) || !widthOk(occurrenceBits) || !widthOk(valueBits) || !widthOk(nextContextBits))
        return false;
    const int64_t perEntry = int64_t(symbolBits) + occurrenceBits + valueBits + nextContextBits;
    if (!ensureEntries(bits, reader, free, entryCount, perEntry)) return false;
    table.entries.resize(entryCount);
    uint32_t cumulative = 0;
    for (ProbabilityEntry1& e : table.entries) {
        e.symbol = static_cast<int32_t>(bits.readBits(int(symbolBits)) - 2u);
        e.occurrenceCount = static_cast<int32_t>(bits.readBits(int(occurrenceBits)));
        e.cumulativeCount = static_cast<int32_t>(cumulative);
        cumulative += static_cast<uint32_t>(e.occurrenceCount);
        e.value = static_cast<int32_t>(static_cast<uint32_t>(minimumValue) + bits.readBits(int(valueBits)));
        e.nextContext = static_cast<int32_t>(bits.readBits(int(nextContextBits)));
    }
    return !bits.overrun();
}

// Tables 1 and on store no values: each of their entries stands for the value
// of the table-0 entry with the same symbol (the first such entry), or 0 when
// table 0 has none. Real JT 8 files rely on this: their position maps and
// coordinates use table-1 symbols whose table-0 values are not 0.
void valuesFromTable0(std::vector<ProbabilityContext1>& tables) {
    std::vector<std::pair<int32_t, int32_t>> bySymbol; // (symbol, value) of table 0
    bySymbol.reserve(tables[0].entries.size());
    for (const ProbabilityEntry1& e : tables[0].entries) bySymbol.emplace_back(e.symbol, e.value);
    std::stable_sort(bySymbol.begin(), bySymbol.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t t = 1; t < tables.size(); ++t)
        for (ProbabilityEntry1& e : tables[t].entries) {
            auto it = std::lower_bound(bySymbol.begin(), bySymbol.end(), e.symbol,
                                       [](const auto& a, int32_t s) { return a.first < s; });
            e.value = it != bySymbol.end() && it->first == e.symbol ? it->second : 0;
        }
}

} // namespace

bool readContexts1(DataReader& reader, std::vector<ProbabilityContext1>& out) {
    out.clear();
    uint8_t count = 0;
    if (!readValue(reader, count)) return false;
    if (count == 0) return true;
    out.resize(count);
    BitFieldReader bits(reader);
    FreeEntries free;
    for (size_t t = 0; t < out.size(); ++t)
        if (!readTable1(bits, reader, free, t == 0, out[t])) return false;
    if (out.size() > 1) valuesFromTable0(out);
    return true;
}

bool readContext2(DataReader& reader, ProbabilityContext2& out) {
    out.entries.clear();
    out.totalCount = 0;
    BitFieldReader bits(reader);
    FreeEntries free;
    if (!bits.ensureBits(66)) return false;
    const uint32_t entryCount = bits.readBits(16);
    const uint32_t symbolBits = bits.readBits(6);
    const uint32_t occurrenceBits = bits.readBits(6);
    const uint32_t valueBits = bits.readBits(6);
    const int32_t minimumValue = bits.readSignedBits(32);
    if (!widthOk(symbolBits) || !widthOk(occurrenceBits) || !widthOk(valueBits)) return false;
    if (!ensureEntries(bits, reader, free, entryCount, int64_t(symbolBits) + occurrenceBits + valueBits))
        return false;
    out.entries.resize(entryCount);
    uint32_t cumulative = 0;
    for (ProbabilityEntry2& e : out.entries) {
        e.symbol = static_cast<int32_t>(bits.readBits(int(symbolBits)) - 2u);
        e.occurrenceCount = static_cast<int32_t>(bits.readBits(int(occurrenceBits)));
        e.cumulativeCount = static_cast<int32_t>(cumulative);
        cumulative += static_cast<uint32_t>(e.occurrenceCount);
        e.value = static_cast<int32_t>(static_cast<uint32_t>(minimumValue) + bits.readBits(int(valueBits)));
    }
    out.totalCount = static_cast<int32_t>(cumulative);
    return !bits.overrun();
}

bool readContext3(DataReader& reader, ProbabilityContext3& out) {
    out.entries.clear();
    out.totalCount = 0;
    BitFieldReader bits(reader);
    FreeEntries free;
    if (!bits.ensureBits(61)) return false;
    const uint32_t entryCount = bits.readBits(16);
    const uint32_t occurrenceBits = bits.readBits(6);
    const uint32_t valueBits = bits.readBits(7);
    const int32_t minimumValue = bits.readSignedBits(32);
    if (!widthOk(occurrenceBits) || !widthOk(valueBits)) return false;
    if (!ensureEntries(bits, reader, free, entryCount, int64_t(occurrenceBits) + valueBits + 1)) return false;
    out.entries.resize(entryCount);
    uint32_t cumulative = 0;
    for (ProbabilityEntry3& e : out.entries) {
        e.escape = bits.readBits(1) != 0;
        e.occurrenceCount = static_cast<int32_t>(bits.readBits(int(occurrenceBits)));
        e.cumulativeCount = static_cast<int32_t>(cumulative);
        cumulative += static_cast<uint32_t>(e.occurrenceCount);
        // Unsigned, as in layouts 1 and 2: that is how real files hold it.
        e.value = static_cast<int32_t>(static_cast<uint32_t>(minimumValue) + bits.readBits(int(valueBits)));
    }
    out.totalCount = static_cast<int32_t>(cumulative);
    return !bits.overrun();
}

} // namespace jt_toolkit
