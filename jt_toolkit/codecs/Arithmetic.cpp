// Arithmetic decoding of the three packet layouts: layout 1 with several
// tables and a switch of table after every symbol, layouts 2 and 3 with one.
#include "jt_toolkit/codecs/Arithmetic.h"
#include "jt_toolkit/io/LargeArrays.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "jt_toolkit/codecs/EncodedData.h"
#include "jt_toolkit/io/Limits.h"
#include "jt_toolkit/io/Workers.h"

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

// A direct-table entry, 8 bytes: the symbol's interval and index, and in
// layout 1 the table after the symbol as stored (-1 where it is negative or
// above 0x7FFF; the decoder checks it against the table count). The table
// keeps each entry's bytes as one 64-bit word, which the compiler fills
// several at a time whatever the fields.
template <class Entry>
struct CountEntryOf {
    uint16_t lowCount;
    uint16_t highCount;
    int32_t symbol;
    static CountEntryOf make(uint32_t low, uint32_t high, size_t k, const Entry&) {
        const CountEntryOf c{static_cast<uint16_t>(low), static_cast<uint16_t>(high), static_cast<int32_t>(k)};
        return c;
    }
};
template <>
struct CountEntryOf<ProbabilityEntry1> {
    uint16_t lowCount;
    uint16_t highCount;
    uint16_t symbol;
    int16_t next;
    static CountEntryOf make(uint32_t low, uint32_t high, size_t k, const ProbabilityEntry1& e) {
        const int16_t next = e.nextContext >= 0 && e.nextContext <= 0x7FFF ? static_cast<int16_t>(e.nextContext) : -1;
        return {static_cast<uint16_t>(low), static_cast<uint16_t>(high), static_cast<uint16_t>(k), next};
    }
};
static_assert(sizeof(CountEntryOf<ProbabilityEntry1>) == 8 && sizeof(CountEntryOf<ProbabilityEntry2>) == 8,
              "direct-table entries are kept as 64-bit words");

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
        // Consecutive intervals from 0 end at the total, so no count exceeds
        // it: the divider's short form holds for totals it covers.
        const bool fromZero = consecutive && running == int64_t(total_);
        bounded_ = fromZero && total_ <= BoundedCountDivider::kMaxDivisor;
        if (bounded_) byTotalBounded_ = BoundedCountDivider(total_);
        if (!fromZero) {
            mode_ = Search;
        } else if (total_ <= static_cast<uint32_t>(std::max<int64_t>(4096, 8 * symbols)) && entries.size() <= 0xFFFF) {
            mode_ = Direct;
            // The intervals are consecutive from 0 and end at the total, so
            // every count is filled once (over no zeros first). A layout 1
            // entry holds its symbol's index in 16 bits, hence the bound on
            // the entries (tables of real files have a few hundred).
            direct_.resize(total_);
            uint64_t* at = direct_.data();
            for (size_t k = 0; k < entries.size(); ++k) {
                const CountEntry c = CountEntry::make(symbols_[k].lowCount, symbols_[k].highCount, k, entries[k]);
                uint64_t pattern;
                std::memcpy(&pattern, &c, sizeof pattern);
                at = std::fill_n(at, entries[k].occurrenceCount, pattern);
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
    std::vector<ArithmeticSymbol>& symbols() { return symbols_; }

    using CountEntry = CountEntryOf<Entry>;
    // Whether counts are looked up in a direct table (of total() entries)
    // and intervals narrowed with the bounded divider.
    bool directBounded() const { return usable_ && mode_ == Direct && bounded_; }
    const uint64_t* directEntries() const { return direct_.data(); }
    const BoundedCountDivider& boundedDivider() const { return byTotalBounded_; }

    // Decodes one symbol: null when the interval has collapsed or the count
    // falls in no interval. A direct table entry carries the interval with
    // the symbol's index, so narrowing the interval does not wait for a
    // second load; the symbol itself is read only for what it appends.
    const ArithmeticSymbol* next(ArithmeticDecoder& d) const {
        if (!d.valid()) return nullptr;
        const uint32_t count = d.scaledCount(total_);
        if (mode_ == Direct) {
            if (count >= direct_.size()) return nullptr;
            CountEntry c;
            std::memcpy(&c, &direct_[count], sizeof c);
            if (bounded_)
                d.removeSymbol(c.lowCount, c.highCount, byTotalBounded_);
            else
                d.removeSymbol(c.lowCount, c.highCount, byTotal_);
            return &symbols_[static_cast<size_t>(c.symbol)];
        }
        const ArithmeticSymbol* s = find(count);
        if (!s) return nullptr;
        if (bounded_)
            d.removeSymbol(s->lowCount, s->highCount, byTotalBounded_);
        else
            d.removeSymbol(s->lowCount, s->highCount, byTotal_);
        return s;
    }

private:
    enum Mode { Direct, Ends, Search };

    // The symbol whose interval holds count, or null: by the intervals'
    // ends, or in the entries' own order.
    const ArithmeticSymbol* find(uint32_t count) const {
        int64_t i;
        if (mode_ == Ends) {
            const auto it = std::upper_bound(ends_.begin(), ends_.end(), count);
            if (it == ends_.end()) return nullptr;
            i = it - ends_.begin();
        } else {
            i = findEntry(*entries_, count);
            if (i < 0) return nullptr;
        }
        return &symbols_[static_cast<size_t>(i)];
    }

    const std::vector<Entry>* entries_;
    bool usable_ = false;
    uint32_t total_ = 0;
    CountDivider byTotal_{1};
    bool bounded_ = false;
    BoundedCountDivider byTotalBounded_{1};
    Mode mode_ = Search;
    std::vector<ArithmeticSymbol> symbols_;
    std::vector<uint64_t, UninitialisedAllocator<uint64_t>> direct_; // CountEntry patterns
    std::vector<uint32_t> ends_;
};

// A layout 1 arithmetic packet made ready to decode: Symbol Count symbols
// against several tables, each entry naming the table after it, or one
// table and one symbol per value. The symbols are taken one at a time, so
// that two packets can be decoded turn about.
class MultiTableRun {
public:
    // Decodes the out-of-band packet and prepares the tables; false when the
    // packet cannot decode.
    bool start(const EncodedDataHuffman& c, std::vector<int32_t>& out) {
        if (c.myOutOfBandCount > 0 && !decodePacket(c.myOutOfBandPacket, outOfBand_, Null)) return false;
        const bool switching = c.myContexts.size() > 1;
        const int64_t symbols = switching ? c.mySymbolCount : c.myValueCount;
        if (symbols <= 0) return true;
        if (c.myContexts.empty()) return false;
        tables_.reserve(c.myContexts.size());
        const int64_t perTable = symbols / static_cast<int64_t>(c.myContexts.size());
        for (size_t t = 0; t < c.myContexts.size(); ++t) {
            tables_.emplace_back(c.myContexts[t].entries, perTable);
            if (!tables_.back().usable()) continue;
            std::vector<ArithmeticSymbol>& syms = tables_.back().symbols();
            for (size_t k = 0; k < syms.size(); ++k) {
                const ProbabilityEntry1& e = c.myContexts[t].entries[k];
                // In table 0 an escape takes an out-of-band value; in the
                // other tables it only switches the table.
                syms[k].action = e.symbol != -2 ? kValue : t == 0 ? kOutOfBand : kNothing;
                const bool known = e.nextContext >= 0 && static_cast<size_t>(e.nextContext) < c.myContexts.size();
                syms[k].nextTable = known ? e.nextContext : -1;
            }
        }
        // The residuals go straight into the list's storage, sized for the
        // value count (at most the reserve bound) and grown by doubling
        // should the symbols yield more.
        const size_t reserveCap = static_cast<size_t>(limits::kMaxReserveBytes / int64_t(sizeof(int32_t)));
        const size_t valueCount = c.myValueCount < 0 ? 0 : static_cast<size_t>(c.myValueCount);
        const size_t base = out.size();
        resizeLarge(out, base + std::max<size_t>(16, std::min(valueCount, reserveCap)));
        values_.emplace(out, base);
        table_ = tables_.data();
        bool allDirect = true;
        for (const PreparedTable<ProbabilityEntry1>& t : tables_) allDirect = allDirect && t.directBounded();
        if (allDirect) {
            direct_.reserve(tables_.size());
            for (PreparedTable<ProbabilityEntry1>& t : tables_)
                direct_.push_back({t.directEntries(), t.total(), t.boundedDivider(), t.symbols().data()});
        }
        codeText_ = &c.myCodeText;
        count_ = static_cast<size_t>(symbols);
        return true;
    }

    size_t count() const { return count_; }
    void begin(ArithmeticDecoder& d) const {
        if (codeText_) d.start(codeText_->data(), codeText_->size());
    }
    // Symbol i, the symbols before it decoded with d: false when it does not
    // decode.
    bool step(ArithmeticDecoder& d, size_t) {
        if (!table_->usable()) return false;
        const ArithmeticSymbol* e = table_->next(d);
        if (!e || e->nextTable < 0) return false;
        if (e->action == kValue) {
            values_->put(e->value);
        } else if (e->action == kOutOfBand) {
            if (nextOutOfBand_ >= outOfBand_.size()) return false;
            values_->put(outOfBand_[nextOutOfBand_++]);
        }
        table_ = tables_.data() + e->nextTable;
        return true;
    }
    // Symbols i to the last.
    bool rest(ArithmeticDecoder& d, size_t i) {
        if (!direct_.empty()) return restDirect(d, i);
        for (; i < count_; ++i)
            if (!step(d, i)) return false;
        return true;
    }
    // rest() where every table is direct and bounded (tables of small
    // totals, as real files have): the coder, the cursor and each table's
    // hot fields are locals, a direct entry names the table after its
    // symbol, and nothing asks a table's kind. The same results and the same
    // stop as step() one symbol at a time.
    bool restDirect(ArithmeticDecoder& coder, size_t i) {
        ArithmeticDecoder d = coder;
        AppendCursor<int32_t> values = *values_;
        const uint16_t tableCount = static_cast<uint16_t>(direct_.size());
        const DirectTable* t = direct_.data() + (table_ - tables_.data());
        bool ok = true;
        for (; i < count_; ++i) {
            if (!d.valid()) {
                ok = false;
                break;
            }
            const uint32_t count = d.scaledCount(t->total);
            if (count >= t->total) {
                ok = false;
                break;
            }
            PreparedTable<ProbabilityEntry1>::CountEntry c;
            std::memcpy(&c, t->entries + count, sizeof c);
            d.removeSymbol(c.lowCount, c.highCount, t->byTotal);
            if (static_cast<uint16_t>(c.next) >= tableCount) {
                ok = false;
                break;
            }
            const ArithmeticSymbol& e = t->symbols[c.symbol];
            if (e.action == kValue) {
                values.put(e.value);
            } else if (e.action == kOutOfBand) {
                if (nextOutOfBand_ >= outOfBand_.size()) {
                    ok = false;
                    break;
                }
                values.put(outOfBand_[nextOutOfBand_++]);
            }
            t = direct_.data() + c.next;
        }
        coder = d;
        values_.emplace(values);
        table_ = tables_.data() + (t - direct_.data());
        return ok;
    }
    // Cuts the list to the values decoded, whether or not all were.
    void finish() {
        if (values_) values_->finish();
    }

private:
    std::vector<int32_t> outOfBand_;
    std::vector<PreparedTable<ProbabilityEntry1>> tables_;
    const PreparedTable<ProbabilityEntry1>* table_ = nullptr;
    // What restDirect reads of table t, when every table is direct and bounded.
    struct DirectTable {
        const uint64_t* entries;
        uint32_t total;
        BoundedCountDivider byTotal;
        const ArithmeticSymbol* symbols;
    };
    std::vector<DirectTable> direct_;
    std::optional<AppendCursor<int32_t>> values_;
    const CodeWords* codeText_ = nullptr;
    size_t count_ = 0;
    size_t nextOutOfBand_ = 0;
};

bool startRun(MultiTableRun& run, const EncodedDataHuffman& c, std::vector<int32_t>& out) {
    return run.start(c, out);
}

// A single-table run's state as locals, where its table is direct and
// bounded: step() without asking the table's kind, so that the coder's
// state stays in registers.
template <class Entry>
struct DirectSingleSteps {
    ArithmeticDecoder d;
    const uint64_t* entries;
    uint32_t total;
    BoundedCountDivider byTotal;
    const ArithmeticSymbol* symbols;
    const int32_t* outOfBand;
    size_t outOfBandCount;
    size_t nextOutOfBand;
    int32_t* dst;
    size_t count;

    bool step(size_t i) {
        if (!d.valid()) return false;
        const uint32_t n = d.scaledCount(total);
        if (n >= total) return false;
        CountEntryOf<Entry> c;
        std::memcpy(&c, entries + n, sizeof c);
        d.removeSymbol(c.lowCount, c.highCount, byTotal);
        const ArithmeticSymbol& e = symbols[c.symbol];
        if (e.action == kOutOfBand) {
            if (nextOutOfBand >= outOfBandCount) return false;
            dst[i] = outOfBand[nextOutOfBand++];
        } else {
            dst[i] = e.value;
        }
        return true;
    }
    bool rest(size_t i) {
        for (; i < count; ++i)
            if (!step(i)) return false;
        return true;
    }
};

// A layout 2 or 3 packet made ready to decode: myValueCount symbols against
// one table; an escape entry yields the next out-of-band value, any other
// entry its value. The values are taken one at a time, so that two packets
// can be decoded turn about.
template <class Entry>
class SingleTableRun {
public:
    // Decodes the out-of-band packet, sizes out for the values and prepares
    // the table; false when the packet cannot decode.
    template <class IsEscape>
    bool start(const std::vector<Entry>& entries, int32_t totalCount, const CodeWords& codeText,
               int32_t valueCount, const EncodedDataHandle& outOfBandPacket, IsEscape isEscape,
               std::vector<int32_t>& out) {
        if (!decodePacket(outOfBandPacket, outOfBand_, Null)) return false;
        if (valueCount < 0) return false;
        resizeLarge(out, static_cast<size_t>(valueCount));
        dst_ = out.data();
        count_ = out.size();
        if (count_ == 0) return true;
        table_.emplace(entries, valueCount);
        if (!table_->usable() || table_->total() != static_cast<uint32_t>(totalCount)) return false;
        std::vector<ArithmeticSymbol>& syms = table_->symbols();
        for (size_t k = 0; k < syms.size(); ++k) syms[k].action = isEscape(entries[k]) ? kOutOfBand : kValue;
        codeText_ = &codeText;
        return true;
    }

    size_t count() const { return count_; }
    void begin(ArithmeticDecoder& d) const {
        if (codeText_) d.start(codeText_->data(), codeText_->size());
    }
    // Value i, the values before it decoded with d: false when it does not
    // decode.
    bool step(ArithmeticDecoder& d, size_t i) {
        const ArithmeticSymbol* e = table_->next(d);
        if (!e) return false;
        if (e->action == kOutOfBand) {
            if (nextOutOfBand_ >= outOfBand_.size()) return false;
            dst_[i] = outOfBand_[nextOutOfBand_++];
        } else {
            dst_[i] = e->value;
        }
        return true;
    }
    // Values i to the last.
    bool rest(ArithmeticDecoder& d, size_t i) {
        if (direct()) {
            DirectSingleSteps<Entry> s = directSteps(d);
            const bool ok = s.rest(i);
            backFrom(s, d);
            return ok;
        }
        for (; i < count_; ++i)
            if (!step(d, i)) return false;
        return true;
    }
    void finish() {}

    // Whether the table is direct and bounded, so that directSteps can
    // stand in for step(); backFrom takes their state back.
    bool direct() const { return table_ && table_->directBounded(); }
    DirectSingleSteps<Entry> directSteps(const ArithmeticDecoder& d) {
        return {d,
                table_->directEntries(),
                table_->total(),
                table_->boundedDivider(),
                table_->symbols().data(),
                outOfBand_.data(),
                outOfBand_.size(),
                nextOutOfBand_,
                dst_,
                count_};
    }
    void backFrom(const DirectSingleSteps<Entry>& s, ArithmeticDecoder& d) {
        d = s.d;
        nextOutOfBand_ = s.nextOutOfBand;
    }

private:
    std::vector<int32_t> outOfBand_;
    std::optional<PreparedTable<Entry>> table_;
    const CodeWords* codeText_ = nullptr;
    int32_t* dst_ = nullptr;
    size_t count_ = 0;
    size_t nextOutOfBand_ = 0;
};

bool isEscape2(const ProbabilityEntry2& e) { return e.symbol == -2; }
bool isEscape3(const ProbabilityEntry3& e) { return e.escape; }

bool startRun(SingleTableRun<ProbabilityEntry2>& run, const EncodedDataArithmetic1& c, std::vector<int32_t>& out) {
    return run.start(c.myContext.entries, c.myContext.totalCount, c.myCodeText, c.myValueCount,
                     c.myOutOfBandPacket, isEscape2, out);
}
bool startRun(SingleTableRun<ProbabilityEntry3>& run, const EncodedDataArithmetic2& c, std::vector<int32_t>& out) {
    return run.start(c.myContext.entries, c.myContext.totalCount, c.myCodeText, c.myValueCount,
                     c.myOutOfBandPacket, isEscape3, out);
}

template <class Run, class Codec>
bool decodeRun(const Codec& codec, std::vector<int32_t>& out) {
    Run run;
    if (!startRun(run, codec, out)) return false;
    ArithmeticDecoder d;
    run.begin(d);
    const bool ok = run.rest(d, 0);
    run.finish();
    return ok;
}

// A run's steps with its own decoder, as alternate takes them.
template <class Run>
struct RunSteps {
    Run& run;
    ArithmeticDecoder& d;
    bool step(size_t i) { return run.step(d, i); }
    bool rest(size_t i) { return run.rest(d, i); }
};

// The symbols of a and b turn about, as many as both have, then the rest of
// each alone; b's only while a decodes (okB stays as it is when a fails).
template <class A, class B>
void alternate(A& a, size_t countA, bool& okA, B& b, size_t countB, bool& okB) {
    const size_t common = std::min(countA, countB);
    for (size_t i = 0; i < common; ++i) {
        if (!a.step(i)) {
            okA = false;
            return;
        }
        if (!b.step(i)) {
            okB = false;
            okA = a.rest(i + 1);
            return;
        }
    }
    okA = a.rest(common);
    okB = okA && b.rest(common);
}

// Two runs through alternate, symbol by symbol through step().
template <class Run>
void alternateBySteps(Run& runA, ArithmeticDecoder& da, bool& okA, Run& runB, ArithmeticDecoder& db, bool& okB) {
    RunSteps<Run> a{runA, da}, b{runB, db};
    alternate(a, runA.count(), okA, b, runB.count(), okB);
}

// Two runs through alternate: single-table runs through their direct steps
// where both have them, others through step().
template <class Run>
void alternateRuns(Run& runA, ArithmeticDecoder& da, bool& okA, Run& runB, ArithmeticDecoder& db, bool& okB) {
    alternateBySteps(runA, da, okA, runB, db, okB);
}

template <class Entry>
void alternateRuns(SingleTableRun<Entry>& runA, ArithmeticDecoder& da, bool& okA, SingleTableRun<Entry>& runB,
                   ArithmeticDecoder& db, bool& okB) {
    if (!runA.direct() || !runB.direct()) {
        alternateBySteps(runA, da, okA, runB, db, okB);
        return;
    }
    DirectSingleSteps<Entry> a = runA.directSteps(da), b = runB.directSteps(db);
    alternate(a, a.count, okA, b, b.count, okB);
    runA.backFrom(a, da);
    runB.backFrom(b, db);
}

// Two packets decoded turn about, value by value. Each symbol waits on the
// one before it in its own packet (a division, table loads, multiplies), so
// the other packet's steps fill the wait. b is only needed when a decodes.
template <class Run, class Codec>
void decodeTurnAbout(const Codec& a, std::vector<int32_t>& outA, bool& okA, const Codec& b,
                     std::vector<int32_t>& outB, CapturedStep& bStep) {
    Run runA, runB;
    okA = startRun(runA, a, outA);
    if (!okA) {
        runA.finish();
        return;
    }
    bStep.run([&] { return startRun(runB, b, outB); });
    ArithmeticDecoder da;
    runA.begin(da);
    if (bStep.error || !bStep.ok) {
        okA = runA.rest(da, 0);
        runA.finish();
        runB.finish();
        return;
    }
    ArithmeticDecoder db;
    runB.begin(db);
    bool okB = true;
    alternateRuns(runA, da, okA, runB, db, okB);
    runA.finish();
    runB.finish();
    bStep.ok = okB;
}

} // namespace

bool decodeArithmeticPair(const EncodedData& a, std::vector<int32_t>& outA, bool& okA, const EncodedData& b,
                          std::vector<int32_t>& outB, CapturedStep& bStep) {
    if (a.myCodecType != 3 || b.myCodecType != 3) return false;
    const auto* a0 = dynamic_cast<const EncodedDataHuffman*>(&a);
    const auto* b0 = dynamic_cast<const EncodedDataHuffman*>(&b);
    if (a0 && b0) {
        decodeTurnAbout<MultiTableRun>(*a0, outA, okA, *b0, outB, bStep);
        return true;
    }
    const auto* a1 = dynamic_cast<const EncodedDataArithmetic1*>(&a);
    const auto* b1 = dynamic_cast<const EncodedDataArithmetic1*>(&b);
    if (a1 && b1) {
        decodeTurnAbout<SingleTableRun<ProbabilityEntry2>>(*a1, outA, okA, *b1, outB, bStep);
        return true;
    }
    const auto* a2 = dynamic_cast<const EncodedDataArithmetic2*>(&a);
    const auto* b2 = dynamic_cast<const EncodedDataArithmetic2*>(&b);
    if (a2 && b2) {
        decodeTurnAbout<SingleTableRun<ProbabilityEntry3>>(*a2, outA, okA, *b2, outB, bStep);
        return true;
    }
    return false;
}

bool EncodedDataArithmetic1::decode(std::vector<int32_t>& out) const {
    return decodeRun<SingleTableRun<ProbabilityEntry2>>(*this, out);
}

bool EncodedDataArithmetic2::decode(std::vector<int32_t>& out) const {
    return decodeRun<SingleTableRun<ProbabilityEntry3>>(*this, out);
}

bool EncodedDataHuffman::decodeArithmetic(std::vector<int32_t>& out) const { return decodeRun<MultiTableRun>(*this, out); }

} // namespace jt_toolkit
