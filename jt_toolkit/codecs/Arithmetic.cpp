// Arithmetic decoding of the three packet layouts: layout 1 with several
// tables and a switch of table after every symbol, layouts 2 and 3 with one.
#include "jt_toolkit/codecs/Arithmetic.h"
#include "jt_toolkit/io/LargeArrays.h"

#include <algorithm>

#include "jt_toolkit/codecs/EncodedData.h"
#include "jt_toolkit/io/Limits.h"

namespace jt_toolkit {

void ArithmeticDecoder::start(const uint32_t* words, size_t wordCount) {
    words_ = words;
    wordCount_ = wordCount;
    const uint32_t first = wordCount > 0 ? words[0] : 0u;
    code = static_cast<uint16_t>(first >> 16);
    bitBuffer = first << 16;
    bitsLeft = 16;
    low = 0;
    high = 0xFFFF;
    nextWord_ = 1;
}

void ArithmeticDecoder::removeSymbol(uint32_t lowCount, uint32_t highCount, uint32_t scale) {
    lowCount &= 0xFFFFu;
    highCount &= 0xFFFFu;
    scale &= 0xFFFFu;
    const uint32_t range = uint32_t(high) - uint32_t(low) + 1u;
    high = static_cast<uint16_t>(uint32_t(low) + range * highCount / scale - 1u);
    low = static_cast<uint16_t>(uint32_t(low) + range * lowCount / scale);
    renormalise();
}

namespace {

// A table the 16-bit coder can work with: counts not negative, a total from
// 1 to 0xFFFF. Tables read by the context readers then have consecutive
// intervals starting at 0.
template <class Entry>
bool tableTotal(const std::vector<Entry>& entries, uint32_t& total) {
    int64_t sum = 0;
    for (const Entry& e : entries) {
        if (e.occurrenceCount < 0) return false;
        sum += e.occurrenceCount;
        if (sum > 0xFFFF) return false;
    }
    total = static_cast<uint32_t>(sum);
    return sum > 0;
}

// The entry whose interval holds count, or -1. Short tables are searched in
// order; longer ones check the first four, then bisect the rest.
template <class Entry>
int64_t findEntry(const std::vector<Entry>& entries, uint32_t count) {
    const int64_t c = count;
    const size_t n = entries.size();
    const size_t linear = n <= 8 ? n : 4;
    for (size_t i = 0; i < linear; ++i) {
        const Entry& e = entries[i];
        if (e.cumulativeCount <= c && c < int64_t(e.cumulativeCount) + e.occurrenceCount) return int64_t(i);
    }
    if (n <= 8) return -1;
    size_t lo = 4, hi = n; // [lo, hi)
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const Entry& e = entries[mid];
        if (c < e.cumulativeCount)
            hi = mid;
        else if (c >= int64_t(e.cumulativeCount) + e.occurrenceCount)
            lo = mid + 1;
        else
            return int64_t(mid);
    }
    return -1;
}

// Finds the entry for a scaled count without walking the table, built once
// per table. For tables with consecutive intervals from 0 (all that the
// context readers produce) the holder of a count is unique: a direct table
// by count answers it when the total is small against the symbols to decode,
// otherwise a binary search over the intervals' ends (the first end above
// the count). Any other table is searched as findEntry does.
template <class Entry>
class EntryLookup {
public:
    EntryLookup(const std::vector<Entry>& entries, uint32_t total, int64_t symbols) : entries_(entries) {
        int64_t running = 0;
        consecutive_ = true;
        for (const Entry& e : entries) {
            if (e.cumulativeCount != running) {
                consecutive_ = false;
                return;
            }
            running += e.occurrenceCount;
        }
        if (running != int64_t(total)) {
            consecutive_ = false;
            return;
        }
        if (total <= static_cast<uint32_t>(std::max<int64_t>(256, symbols))) {
            direct_.resize(total);
            for (size_t k = 0; k < entries.size(); ++k) {
                const Entry& e = entries[k];
                for (int32_t c = e.cumulativeCount; c < e.cumulativeCount + e.occurrenceCount; ++c)
                    direct_[static_cast<size_t>(c)] = static_cast<int32_t>(k);
            }
        } else {
            ends_.reserve(entries.size());
            for (const Entry& e : entries)
                ends_.push_back(static_cast<uint32_t>(e.cumulativeCount + e.occurrenceCount));
        }
    }

    int64_t find(uint32_t count) const {
        if (!consecutive_) return findEntry(entries_, count);
        if (!ends_.empty() || direct_.empty()) {
            const auto it = std::upper_bound(ends_.begin(), ends_.end(), count);
            return it == ends_.end() ? -1 : int64_t(it - ends_.begin());
        }
        return count < direct_.size() ? int64_t(direct_[count]) : -1;
    }

private:
    const std::vector<Entry>& entries_;
    bool consecutive_ = false;
    std::vector<int32_t> direct_;
    std::vector<uint32_t> ends_;
};

template <class Entry>
bool nextEntry(ArithmeticDecoder& d, const std::vector<Entry>& entries, const EntryLookup<Entry>& lookup,
               uint32_t total, const CountDivider& byTotal, const Entry*& found) {
    if (!d.valid()) return false;
    const int64_t i = lookup.find(d.scaledCount(total));
    if (i < 0) return false; // a count in no interval
    found = &entries[static_cast<size_t>(i)];
    const uint32_t lowCount = static_cast<uint32_t>(found->cumulativeCount) & 0xFFFFu;
    const uint32_t highCount = (lowCount + static_cast<uint32_t>(found->occurrenceCount)) & 0xFFFFu;
    d.removeSymbol(lowCount, highCount, byTotal);
    return true;
}

} // namespace

bool EncodedDataHuffman::decodeArithmetic(std::vector<int32_t>& out) const {
    std::vector<int32_t> outOfBand;
    if (myOutOfBandCount > 0 && !decodePacket(myOutOfBandPacket, outOfBand, Null)) return false;
    // Several tables: Symbol Count symbols. One table (no Symbol Count in the
    // packet): one symbol per value.
    const bool switching = myContexts.size() > 1;
    const int64_t symbols = switching ? mySymbolCount : myValueCount;
    if (symbols <= 0) return true;
    if (myContexts.empty()) return false;

    std::vector<uint32_t> totals(myContexts.size(), 0);
    std::vector<uint8_t> usable(myContexts.size(), 0);
    for (size_t t = 0; t < myContexts.size(); ++t) usable[t] = tableTotal(myContexts[t].entries, totals[t]);
    std::vector<EntryLookup<ProbabilityEntry1>> lookups;
    std::vector<CountDivider> dividers;
    lookups.reserve(myContexts.size());
    dividers.reserve(myContexts.size());
    for (size_t t = 0; t < myContexts.size(); ++t) dividers.emplace_back(usable[t] ? totals[t] : 1u);
    const int64_t perTable = symbols / static_cast<int64_t>(myContexts.size());
    for (size_t t = 0; t < myContexts.size(); ++t)
        lookups.emplace_back(myContexts[t].entries, usable[t] ? totals[t] : 0u, perTable);

    reserveBounded(out, myValueCount);
    ArithmeticDecoder d;
    d.start(myCodeText.data(), myCodeText.size());
    size_t table = 0;
    size_t nextOutOfBand = 0;
    for (int64_t s = 0; s < symbols; ++s) {
        if (!usable[table]) return false;
        const ProbabilityEntry1* e = nullptr;
        if (!nextEntry(d, myContexts[table].entries, lookups[table], totals[table], dividers[table], e))
            return false;
        if (e->symbol == -2) {
            // In table 0 an escape takes an out-of-band value; in the other
            // tables it only switches the table.
            if (table == 0) {
                if (nextOutOfBand >= outOfBand.size()) return false;
                out.push_back(outOfBand[nextOutOfBand++]);
            }
        } else {
            out.push_back(e->value);
        }
        if (e->nextContext < 0 || static_cast<size_t>(e->nextContext) >= myContexts.size()) return false;
        table = static_cast<size_t>(e->nextContext);
    }
    return true;
}

namespace {

// Layouts 2 and 3: myValueCount symbols against one table; an escape entry
// yields the next out-of-band value, any other entry its value.
template <class Entry, class IsEscape>
bool decodeSingleTable(const std::vector<Entry>& entries, int32_t totalCount,
                       const std::vector<uint32_t>& codeText, int32_t valueCount,
                       const EncodedDataHandle& outOfBandPacket, IsEscape isEscape,
                       std::vector<int32_t>& out) {
    std::vector<int32_t> outOfBand;
    if (!decodePacket(outOfBandPacket, outOfBand, Null)) return false;
    if (valueCount < 0) return false;
    reserveLarge(out, static_cast<size_t>(valueCount));
    out.assign(static_cast<size_t>(valueCount), 0);
    if (out.empty()) return true;
    uint32_t total = 0;
    if (!tableTotal(entries, total) || total != static_cast<uint32_t>(totalCount)) return false;
    const EntryLookup<Entry> lookup(entries, total, valueCount);
    const CountDivider byTotal(total);
    ArithmeticDecoder d;
    d.start(codeText.data(), codeText.size());
    size_t nextOutOfBand = 0;
    for (int32_t& v : out) {
        const Entry* e = nullptr;
        if (!nextEntry(d, entries, lookup, total, byTotal, e)) return false;
        if (isEscape(*e)) {
            if (nextOutOfBand >= outOfBand.size()) return false;
            v = outOfBand[nextOutOfBand++];
        } else {
            v = e->value;
        }
    }
    return true;
}

} // namespace

bool EncodedDataArithmetic1::decode(std::vector<int32_t>& out) const {
    return decodeSingleTable(myContext.entries, myContext.totalCount, myCodeText, myValueCount,
                             myOutOfBandPacket, [](const ProbabilityEntry2& e) { return e.symbol == -2; },
                             out);
}

bool EncodedDataArithmetic2::decode(std::vector<int32_t>& out) const {
    return decodeSingleTable(myContext.entries, myContext.totalCount, myCodeText, myValueCount,
                             myOutOfBandPacket, [](const ProbabilityEntry3& e) { return e.escape; }, out);
}

} // namespace jt_toolkit
