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

// What a decoded entry does: its 16-bit interval, and what it appends.
struct ArithmeticSymbol {
    uint32_t lowCount = 0;
    uint32_t highCount = 0;
    int32_t value = 0;
    int32_t action = 0;      // kValue, kOutOfBand or kNothing
    int32_t nextTable = -1;  // layout 1: the table after it; -1: none such
};
constexpr int32_t kValue = 0;
constexpr int32_t kOutOfBand = 1;
constexpr int32_t kNothing = 2;

// One table made ready for decoding, once per table: its total with the
// divider, the symbols, and how a scaled count finds its entry without
// walking the table. For tables with consecutive intervals from 0 (all that
// the context readers produce) the holder of a count is unique: a direct
// table by count answers it when the total is small against the symbols to
// decode, otherwise a binary search over the intervals' ends (the first end
// above the count). Any other table is searched as findEntry does.
template <class Entry>
class PreparedTable {
public:
    // A table the 16-bit coder cannot work with is not usable: decoding a
    // symbol with it fails.
    PreparedTable(const std::vector<Entry>& entries, int64_t symbols) : entries_(&entries) {
        usable_ = tableTotal(entries, total_);
        if (!usable_) return;
        byTotal_ = CountDivider(total_);
        symbols_.resize(entries.size());
        int64_t running = 0;
        bool consecutive = true;
        for (size_t k = 0; k < entries.size(); ++k) {
            const Entry& e = entries[k];
            ArithmeticSymbol& s = symbols_[k];
            s.lowCount = static_cast<uint32_t>(e.cumulativeCount) & 0xFFFFu;
            s.highCount = (s.lowCount + static_cast<uint32_t>(e.occurrenceCount)) & 0xFFFFu;
            s.value = e.value;
            if (e.cumulativeCount != running) consecutive = false;
            running += e.occurrenceCount;
        }
        if (!consecutive || running != int64_t(total_)) {
            mode_ = Search;
        } else if (total_ <= static_cast<uint32_t>(std::max<int64_t>(4096, 8 * symbols))) {
            mode_ = Direct;
            direct_.resize(total_);
            for (size_t k = 0; k < entries.size(); ++k) {
                const Entry& e = entries[k];
                std::fill_n(direct_.begin() + e.cumulativeCount, e.occurrenceCount, static_cast<int32_t>(k));
            }
        } else {
            mode_ = Ends;
            ends_.reserve(entries.size());
            for (const Entry& e : entries)
                ends_.push_back(static_cast<uint32_t>(e.cumulativeCount + e.occurrenceCount));
        }
    }

    bool usable() const { return usable_; }
    uint32_t total() const { return total_; }
    const CountDivider& byTotal() const { return byTotal_; }
    std::vector<ArithmeticSymbol>& symbols() { return symbols_; }

    // The symbol whose interval holds count, or null.
    const ArithmeticSymbol* find(uint32_t count) const {
        int64_t i;
        if (mode_ == Direct) {
            if (count >= direct_.size()) return nullptr;
            i = direct_[count];
        } else if (mode_ == Ends) {
            const auto it = std::upper_bound(ends_.begin(), ends_.end(), count);
            if (it == ends_.end()) return nullptr;
            i = it - ends_.begin();
        } else {
            i = findEntry(*entries_, count);
            if (i < 0) return nullptr;
        }
        return &symbols_[static_cast<size_t>(i)];
    }

private:
    enum Mode { Direct, Ends, Search };
    const std::vector<Entry>* entries_;
    bool usable_ = false;
    uint32_t total_ = 0;
    CountDivider byTotal_{1};
    Mode mode_ = Search;
    std::vector<ArithmeticSymbol> symbols_;
    std::vector<int32_t> direct_;
    std::vector<uint32_t> ends_;
};

// Decodes one symbol with a usable table; null when the interval has
// collapsed or the count falls in no interval.
template <class Entry>
inline const ArithmeticSymbol* nextSymbol(ArithmeticDecoder& d, const PreparedTable<Entry>& table) {
    if (!d.valid()) return nullptr;
    const ArithmeticSymbol* s = table.find(d.scaledCount(table.total()));
    if (!s) return nullptr;
    d.removeSymbol(s->lowCount, s->highCount, table.byTotal());
    return s;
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

    std::vector<PreparedTable<ProbabilityEntry1>> tables;
    tables.reserve(myContexts.size());
    const int64_t perTable = symbols / static_cast<int64_t>(myContexts.size());
    for (size_t t = 0; t < myContexts.size(); ++t) {
        tables.emplace_back(myContexts[t].entries, perTable);
        if (!tables.back().usable()) continue;
        std::vector<ArithmeticSymbol>& syms = tables.back().symbols();
        for (size_t k = 0; k < syms.size(); ++k) {
            const ProbabilityEntry1& e = myContexts[t].entries[k];
            // In table 0 an escape takes an out-of-band value; in the other
            // tables it only switches the table.
            syms[k].action = e.symbol != -2 ? kValue : t == 0 ? kOutOfBand : kNothing;
            const bool known = e.nextContext >= 0 && static_cast<size_t>(e.nextContext) < myContexts.size();
            syms[k].nextTable = known ? e.nextContext : -1;
        }
    }

    // The residuals go straight into the list's storage, sized for the value
    // count (at most the reserve bound) and grown by doubling should the
    // symbols yield more.
    const size_t reserveCap = static_cast<size_t>(limits::kMaxReserveBytes / int64_t(sizeof(int32_t)));
    const size_t valueCount = myValueCount < 0 ? 0 : static_cast<size_t>(myValueCount);
    const size_t base = out.size();
    resizeLarge(out, base + std::max<size_t>(16, std::min(valueCount, reserveCap)));
    AppendCursor<int32_t> values(out, base);

    ArithmeticDecoder d;
    d.start(myCodeText.data(), myCodeText.size());
    const PreparedTable<ProbabilityEntry1>* table = tables.data();
    const int32_t* oob = outOfBand.data();
    const size_t oobCount = outOfBand.size();
    size_t nextOutOfBand = 0;
    bool ok = true;
    for (int64_t s = 0; s < symbols; ++s) {
        if (!table->usable()) {
            ok = false;
            break;
        }
        const ArithmeticSymbol* e = nextSymbol(d, *table);
        if (!e || e->nextTable < 0) {
            ok = false;
            break;
        }
        if (e->action == kValue) {
            values.put(e->value);
        } else if (e->action == kOutOfBand) {
            if (nextOutOfBand >= oobCount) {
                ok = false;
                break;
            }
            values.put(oob[nextOutOfBand++]);
        }
        table = tables.data() + e->nextTable;
    }
    values.finish();
    return ok;
}

namespace {

// Layouts 2 and 3: myValueCount symbols against one table; an escape entry
// yields the next out-of-band value, any other entry its value.
template <class Entry, class IsEscape>
bool decodeSingleTable(const std::vector<Entry>& entries, int32_t totalCount,
                       const CodeWords& codeText, int32_t valueCount,
                       const EncodedDataHandle& outOfBandPacket, IsEscape isEscape,
                       std::vector<int32_t>& out) {
    std::vector<int32_t> outOfBand;
    if (!decodePacket(outOfBandPacket, outOfBand, Null)) return false;
    if (valueCount < 0) return false;
    resizeLarge(out, static_cast<size_t>(valueCount));
    if (out.empty()) return true;
    PreparedTable<Entry> table(entries, valueCount);
    if (!table.usable() || table.total() != static_cast<uint32_t>(totalCount)) return false;
    std::vector<ArithmeticSymbol>& syms = table.symbols();
    for (size_t k = 0; k < syms.size(); ++k) syms[k].action = isEscape(entries[k]) ? kOutOfBand : kValue;
    ArithmeticDecoder d;
    d.start(codeText.data(), codeText.size());
    const int32_t* oob = outOfBand.data();
    const size_t oobCount = outOfBand.size();
    size_t nextOutOfBand = 0;
    int32_t* dst = out.data();
    const size_t count = out.size();
    for (size_t i = 0; i < count; ++i) {
        const ArithmeticSymbol* e = nextSymbol(d, table);
        if (!e) return false;
        if (e->action == kOutOfBand) {
            if (nextOutOfBand >= oobCount) return false;
            dst[i] = oob[nextOutOfBand++];
        } else {
            dst[i] = e->value;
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
